#pragma once

// The failure app's side in C++: what the failure page shows and what its
// actions do. Mounted once, in place of the normal root view.

#include "shell/startup_failure.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <optional>

class QQuickView;
#include <QUrl>

namespace bw {

class StartupFailureModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QStringList causes READ causes CONSTANT)
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    // One map per action: "action" (its number) and "label".
    Q_PROPERTY(QVariantList actions READ actions CONSTANT)
    Q_PROPERTY(QString stageText READ stageText CONSTANT)
    Q_PROPERTY(QString stepName READ stepName CONSTANT)
    Q_PROPERTY(QString kindName READ kindName CONSTANT)
    Q_PROPERTY(QString diagnosticText READ diagnosticText CONSTANT)
    Q_PROPERTY(bool hasDataDirectory READ hasDataDirectory CONSTANT)

public:
    // Without a failure the model builds one for the step unknown.
    StartupFailureModel(const StartupError &error, const QString &stackTrace, std::optional<StartupFailure> failure,
                        std::optional<QString> dataDirectory, QObject *parent = nullptr);

    QString title() const { return m_failure.title; }
    QString text() const { return m_failure.text; }
    QStringList causes() const { return m_failure.causes; }
    QStringList steps() const { return m_failure.steps; }
    QVariantList actions() const;
    QString stageText() const;
    QString stepName() const;
    QString kindName() const;
    QString diagnosticText() const { return m_failure.diagnosticText; }
    bool hasDataDirectory() const { return m_dataDirectory.has_value() && !m_dataDirectory->isEmpty(); }
    const StartupFailure &failure() const { return m_failure; }

    // Runs the action; the notice to show, empty for none.
    Q_INVOKABLE QString trigger(int action);

private:
    StartupFailure m_failure;
    std::optional<QString> m_dataDirectory;
};

// The failure app in the build's QML module.
QUrl failureAppSource();

// Replaces the view's content with the failure app and shows the window.
// False when the page does not load.
bool mountStartupFailureApp(QQuickView &view, StartupFailureModel *model, const QUrl &source = failureAppSource());

} // namespace bw

namespace bw {

// The failure path of the start-up: the console lines, the report (not
// waited for) and the failure app over the view. The step stays where the
// start-up failed.
QCoro::Task<> runStartupFailurePath(QQuickView &view, StartupError error, QString stackTrace);

} // namespace bw
