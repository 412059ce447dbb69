#pragma once

// The model behind one row of the core and network settings: which field of
// which settings record it shows, the row's texts and control, and the edit,
// which stores a copy of the record with that one field replaced, read from
// the provider at the moment of the edit. The row watches only its field, so
// it changes with whoever writes it (another row, a card, a rollback).

#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace bw {

enum class CoreSettingRow {
    logLevel,
    keepAliveInterval,
    testUrl,
    mixedPort,
    hosts,
    ipv6,
    allowLan,
    unifiedDelay,
    appendSystemDns,
    findProcess,
    tcpConcurrent,
    geodataLoader,
    externalController,
    vpnEnable,
    tunEnable,
    vpnSystemProxy,
    systemProxy,
    autoSetSystemDns,
    tunStack,
    bypassDomain,
};

// The row's name as the screens know it ("logLevel", "tunStack", ...).
QString coreSettingRowName(CoreSettingRow row);
std::optional<CoreSettingRow> coreSettingRowNamed(const QString &name);

// The keep-alive check: a message, or empty when the text passes. Any whole
// number passes, 0 and negatives too.
QString checkIntervalText(const QString &text);
// The test URL check.
QString checkTestUrlText(const QString &text);

class CoreSettingItem final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    // "switch", "options", "input", "open" or "tap".
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString glyph READ glyph CONSTANT)
    Q_PROPERTY(bool mirrored READ mirrored CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Switch rows: what the switch shows, and whether it takes a change.
    Q_PROPERTY(bool checked READ checked NOTIFY changed)
    Q_PROPERTY(bool editable READ editable CONSTANT)
    // Options rows: the options' names in order and the current one.
    Q_PROPERTY(QStringList options READ options CONSTANT)
    Q_PROPERTY(QString option READ option NOTIFY changed)
    // Input rows: the text the dialog opens with, its reset value and suffix.
    Q_PROPERTY(QString inputValue READ inputValue NOTIFY changed)
    Q_PROPERTY(QString resetValue READ resetValue CONSTANT)
    Q_PROPERTY(QString suffix READ suffix CONSTANT)
    // Editor rows: the current list, or the map's entries as [{ key, value }].
    Q_PROPERTY(QVariant collection READ collection NOTIFY changed)
    // The LAN row: whether the LAN address card stands below it.
    Q_PROPERTY(bool showsLanCard READ showsLanCard NOTIFY changed)
    // The external-controller row: whether it offers to copy the secret.
    Q_PROPERTY(bool offersSecretCopy READ offersSecretCopy NOTIFY changed)

public:
    // `signedIn` is read once, here: a sign-in shows on the next build.
    CoreSettingItem(ProviderContainer &container, CoreSettingRow row, bool signedIn, QObject *parent = nullptr);

    CoreSettingRow row() const { return m_row; }
    QString name() const;
    QString kind() const;
    QString glyph() const;
    bool mirrored() const { return m_row == CoreSettingRow::hosts; }
    QString title() const;
    QString subtitle() const;
    bool checked() const;
    bool editable() const;
    QStringList options() const;
    QString option() const;
    QString inputValue() const;
    QString resetValue() const;
    QString suffix() const;
    QVariant collection() const;
    bool showsLanCard() const;
    bool offersSecretCopy() const;

    // A switch change; ignored on a row that takes none.
    Q_INVOKABLE void setChecked(bool on);
    // An option by name; an unknown name changes nothing.
    Q_INVOKABLE void choose(const QString &option);
    // The input row's check: a message, or empty when the text passes.
    Q_INVOKABLE QString validate(const QString &text) const;
    // Stores an input result; one that fails the check changes nothing.
    Q_INVOKABLE void submit(const QString &text);
    // Stores what the editor gave back: a list of texts for the bypass row,
    // entries [{ key, value }] (or [key, value] pairs) for the hosts row. An
    // undefined result changes nothing.
    Q_INVOKABLE void storeCollection(const QVariant &result);
    // Puts the controller's secret on the clipboard, only while it is offered.
    Q_INVOKABLE bool copySecret();

signals:
    void changed();

private:
    ProviderContainer &m_container;
    CoreSettingRow m_row;
    bool m_signedIn;
    Subscription m_subscription;
};

} // namespace bw
