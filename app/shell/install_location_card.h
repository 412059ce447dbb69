#pragma once

// What the install-location card shows and does. The card exists only while
// the install gate says so; it follows the gate and asks for a fresh location
// check when it is made.

#include "models/records/enums_shell.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct InstallLocationCardHooks
{
    // Default: checkBadInstallLocation.
    std::function<QCoro::Task<void>()> checkLocation;
    // Default: launchRelocation.
    std::function<QCoro::Task<void>()> move;
    // Default: openApplicationsFolder.
    std::function<QCoro::Task<void>()> openApplicationsFolder;
};

// The failed view's title, text and whether it offers "重试".
struct InstallCardFailure
{
    QString title;
    QString text;
    bool retry = false;
};
InstallCardFailure installCardFailure(std::optional<RelocateOutcome> outcome);

class InstallLocationCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "idle", "moving" or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)

public:
    explicit InstallLocationCardModel(QObject *parent = nullptr);
    InstallLocationCardModel(InstallLocationCardHooks hooks, QObject *parent = nullptr);
    ~InstallLocationCardModel() override;

    bool shown() const;
    QString phase() const;
    QString title() const;
    QString text() const;
    bool canRetry() const;
    bool expanded() const { return m_expanded; }

    // Follows the gate and asks for a location check; the card calls it once.
    Q_INVOKABLE void start();
    // Stops following the gate.
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void move();
    Q_INVOKABLE void openApplicationsFolder();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleOptions();
    Q_INVOKABLE void continueHere();

signals:
    void changed();

private:
    InstallLocationCardHooks m_hooks;
    QMetaObject::Connection m_gate;
    bool m_expanded = false;
};

} // namespace bw
