#pragma once

// The QML side of the tools page and the pages it opens: the singleton
// "ToolPages" makes each page's model over the home page's state, owned by
// the page item, and runs the DNS page's reset.

#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace bw {

class ToolPages final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // home is the HomeViewModel; null when it is not one.
    Q_INVOKABLE QObject *tools(QObject *home, QObject *owner) const;
    Q_INVOKABLE QObject *switches(QObject *home, QObject *owner) const;
    Q_INVOKABLE QObject *language(QObject *home, QObject *owner) const;
    Q_INVOKABLE QObject *hotKeys(QObject *home, QObject *owner) const;
    Q_INVOKABLE QObject *providers(QObject *home, QObject *owner) const;
    // The advanced menu's global added rules and the scripts page.
    Q_INVOKABLE QObject *globalAddedRules(QObject *home, QObject *owner) const;
    Q_INVOKABLE QObject *scripts(QObject *home, QObject *owner) const;
    // The ports form, read from the settings now.
    Q_INVOKABLE QObject *portForm(QObject *home, QObject *owner) const;
    // One core or network settings row by its name ("logLevel", "tunStack",
    // ...); null for an unknown name. Whether a user is signed in is read
    // now, once.
    Q_INVOKABLE QObject *coreSetting(QObject *home, const QString &row, QObject *owner) const;
    // The list and key/value editors' models.
    Q_INVOKABLE QObject *editors(QObject *home, QObject *owner) const;
    // The current mixed port as text; empty without a home.
    Q_INVOKABLE QString mixedPort(QObject *home) const;
    // The DNS page's rows.
    Q_INVOKABLE QObject *dns(QObject *home, QObject *owner) const;
    // The editors the DNS rows open; owned by the engine, freed with their page.
    Q_INVOKABLE QObject *listEditor(QObject *home, const QStringList &items) const;
    // entries: [{ key, value }] in the map's order.
    Q_INVOKABLE QObject *keyValueEditor(QObject *home, const QVariantList &entries) const;
    // One resources page row by geo label or key ("GEOIP", "mmdb", ...);
    // null for any other name.
    Q_INVOKABLE QObject *geoData(QObject *home, const QString &name, QObject *owner) const;
    // Asks first; `done` (a function) gets whether the reset was made.
    Q_INVOKABLE void resetDns(QObject *home, const QJSValue &done) const;
};

// The tools page's dialogs reach their actions through the singleton
// "ToolActions".
class ToolActions final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The log number dialog's copy; the notice follows only while the dialog lives.
    Q_INVOKABLE void copyLogNumber(const QString &number, QObject *dialog) const;
};

// Registers the models and the singleton under "Brindlewave" 1.0; later
// calls do nothing.
void registerToolPagesQmlTypes();

} // namespace bw
