#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class QQuickView;

namespace bw {

// The catalogue texts for QML, as the singleton "L10n" of the Brindlewave
// module. A method call is not a binding dependency, so a binding that shows a
// text names `revision` as well and is evaluated again after every locale load:
//     text: L10n.revision, L10n.tr("dashboard")
class L10n final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY revisionChanged)
    Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)

public:
    explicit L10n(QObject *parent = nullptr);

    int revision() const;
    QString localeName() const;
    QStringList supportedLocales() const;

    // A plain message, or a lookup by text (the text shows itself when no catalogue has it).
    Q_INVOKABLE QString tr(const QString &key) const;
    // A message with a label or a count.
    Q_INVOKABLE QString text(const QString &key, const QVariant &argument) const;
    // Shows the locale the language setting ("", "en", "ja", "ru", "zh_CN") resolves to;
    // an empty setting follows the system's preferred languages.
    Q_INVOKABLE void applyLanguage(const QString &setting);

signals:
    void revisionChanged();

private:
    Q_DISABLE_COPY_MOVE(L10n)
};

// Registers the singleton "L10n" under the URI "Brindlewave" 1.0; each engine
// gets its own instance. Call before the first QML document is loaded; later
// calls do nothing.
void registerL10nQmlTypes();

// Makes the view's texts follow every later locale load: Qt's own translations
// are swapped (see followLocaleWithQtTranslations), qsTr bindings evaluated
// again, and standard dialog buttons made anew in the new language.
void followLocaleInView(QQuickView *view);

} // namespace bw
