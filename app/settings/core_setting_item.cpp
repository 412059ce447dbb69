/*
 * Presents one core setting as a row that a user interface can show and edit. A constant table
 * gives each row its name, control kind, icon, optional switch and the settings record that holds
 * its value. Reads go to the provider container at the time of the call, and the constructor
 * subscribes to the row's single field so that the changed signal tells the view to read again.
 * Writes go back to the same container as edited copies of the record, after the row has checked
 * that the input fits. The item itself keeps no copy of the value.
 */
#include "settings/core_setting_item.h"

#include "config/controller_secret.h"
#include "l10n/message_lookup.h"
#include "models/state/settings_providers.h"
#include "models/state/settings_switches.h"
#include "models/values/url_text.h"
#include "platform/clipboard.h"

#include <array>

namespace bw {
namespace {

// Names the settings record that holds a row's value. The constructor uses it to choose the
// provider to listen to, so a wrong entry would leave the row without updates when its value
// changes.
enum class RecordOf { clash, network, vpn, app };

// The fixed facts of one row. In the table below toggle is filled exactly for the rows of kind
// "switch"; reading, watching and writing test toggle, not the kind text.
struct RowInfo
{
    CoreSettingRow row;
    const char *name;
    RecordOf record;
    const char *kind;
    // A codepoint of the "Material Icons" font scripts/setup installs
    // (feedback, timer, timeline, network_ping, view_list, water, device_hub,
    // compress, dns, polymer, double_arrow, memory, api); 0: none.
    char16_t glyph;
    std::optional<SettingsSwitch> toggle;
};

// The position of an entry must equal the numeric value of its CoreSettingRow, because infoOf
// indexes the table with it. A new row therefore needs its entry at the matching place and a new
// array size, besides its cases in the title, the subtitle and, without a switch, the field
// readers.
const std::array<RowInfo, 20> kRows{{
    {CoreSettingRow::logLevel, "logLevel", RecordOf::clash, "options", 0xe87f, {}},
    {CoreSettingRow::keepAliveInterval, "keepAliveInterval", RecordOf::clash, "input", 0xe425, {}},
    {CoreSettingRow::testUrl, "testUrl", RecordOf::app, "input", 0xe922, {}},
    {CoreSettingRow::mixedPort, "mixedPort", RecordOf::clash, "tap", 0xebca, {}},
    {CoreSettingRow::hosts, "hosts", RecordOf::clash, "open", 0xe8ef, {}},
    {CoreSettingRow::ipv6, "ipv6", RecordOf::clash, "switch", 0xf084, SettingsSwitch::ipv6},
    {CoreSettingRow::allowLan, "allowLan", RecordOf::clash, "switch", 0xe335, SettingsSwitch::allowLan},
    {CoreSettingRow::unifiedDelay, "unifiedDelay", RecordOf::clash, "switch", 0xe94d, SettingsSwitch::unifiedDelay},
    {CoreSettingRow::appendSystemDns, "appendSystemDns", RecordOf::network, "switch", 0xe875,
     SettingsSwitch::appendSystemDns},
    {CoreSettingRow::findProcess, "findProcess", RecordOf::clash, "switch", 0xe8ab, SettingsSwitch::findProcess},
    {CoreSettingRow::tcpConcurrent, "tcpConcurrent", RecordOf::clash, "switch", 0xea50, SettingsSwitch::tcpConcurrent},
    {CoreSettingRow::geodataLoader, "geodataLoader", RecordOf::clash, "switch", 0xe322, SettingsSwitch::geodataLoader},
    {CoreSettingRow::externalController, "externalController", RecordOf::clash, "switch", 0xf1b7,
     SettingsSwitch::externalController},
    {CoreSettingRow::vpnEnable, "vpnEnable", RecordOf::vpn, "switch", 0, SettingsSwitch::vpnEnable},
    {CoreSettingRow::tunEnable, "tunEnable", RecordOf::clash, "switch", 0, SettingsSwitch::tun},
    {CoreSettingRow::vpnSystemProxy, "vpnSystemProxy", RecordOf::vpn, "switch", 0, SettingsSwitch::vpnSystemProxy},
    {CoreSettingRow::systemProxy, "systemProxy", RecordOf::network, "switch", 0, SettingsSwitch::systemProxy},
    {CoreSettingRow::autoSetSystemDns, "autoSetSystemDns", RecordOf::network, "switch", 0,
     SettingsSwitch::autoSetSystemDns},
    {CoreSettingRow::tunStack, "tunStack", RecordOf::clash, "options", 0, {}},
    {CoreSettingRow::bypassDomain, "bypassDomain", RecordOf::network, "open", 0, {}},
}};

const RowInfo &infoOf(CoreSettingRow row)
{
    // The index is not range checked, so the row has to be one that has an entry in the table.
    return kRows[static_cast<std::size_t>(row)];
}

// The position of a word is the numeric value of its LogLevel: clashField casts the level to an
// index and choose casts the index back. Reordering the words would show and store the wrong
// level.
const QStringList kLogLevels{QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
                             QStringLiteral("error"), QStringLiteral("silent")};
// The same pairing holds here between the position and the numeric value of TunStack.
const QStringList kStacks{QStringLiteral("gvisor"), QStringLiteral("system"), QStringLiteral("mixed")};

QString catalogueText(const char *key)
{
    return currentLocalizedTexts().text(QString::fromLatin1(key));
}

QVariantList hostEntries(const OrderedMap<QString, QString> &hosts)
{
    // The entries keep the map's own order and have the key and value form that storeCollection
    // reads back.
    QVariantList out;
    for (auto it = hosts.begin(); it != hosts.end(); ++it)
        out.append(QVariantMap{{QStringLiteral("key"), it.key()}, {QStringLiteral("value"), it.value()}});
    return out;
}

// The one field the row shows, as a value the watch compares.
QVariant clashField(CoreSettingRow row, const ClashConfig &c)
{
    // Rows with a switch are answered by the callers before they get here, so only plain fields
    // have a case; another row gives an invalid variant.
    switch (row) {
    case CoreSettingRow::logLevel:
        // value() returns empty text for an index outside the list, where operator[] would require
        // a valid one.
        return kLogLevels.value(int(c.logLevel));
    case CoreSettingRow::keepAliveInterval:
        return QVariant::fromValue(c.keepAliveInterval);
    case CoreSettingRow::mixedPort:
        return QVariant::fromValue(c.mixedPort);
    case CoreSettingRow::hosts:
        return hostEntries(c.hosts);
    case CoreSettingRow::tunStack:
        return kStacks.value(int(c.tun.stack));
    default:
        return QVariant();
    }
}

QVariant fieldNow(ProviderContainer &container, CoreSettingRow row)
{
    const RowInfo &info = infoOf(row);
    // The switch test comes first because switch rows are spread over several records and
    // readSettingsSwitch finds the value from the switch alone. The rows left over are then read
    // from the record that holds them.
    if (info.toggle)
        return readSettingsSwitch(container, *info.toggle);
    switch (row) {
    case CoreSettingRow::testUrl:
        return container.read(appSettingProvider).testUrl;
    case CoreSettingRow::bypassDomain:
        return QStringList(container.read(networkSettingProvider).bypassDomain);
    default:
        return clashField(row, container.read(patchClashConfigProvider));
    }
}

template <class T>
Subscription watchField(ProviderContainer &container, const StateProvider<T> &provider, CoreSettingRow row,
                        QObject *owner, std::function<QVariant(const T &)> field)
{
    (void)row;
    // Selecting the field first narrows the watch: an edit to another field of the same record
    // leaves the selected value equal and need not refresh this row. The owner is held as a bare
    // pointer, so the subscription must not outlive it.
    return container.listen(provider.select(std::move(field)),
                            [owner](const QVariant &, const QVariant &) {
                                // The signal is reached by its name because only a QObject is
                                // known here. Renaming changed would still compile but would stop
                                // the updates at run time. The direct connection emits it within
                                // this call, not from the event loop.
                                QMetaObject::invokeMethod(owner, "changed", Qt::DirectConnection);
                            });
}

void updateClash(ProviderContainer &container, const std::function<void(ClashConfig &)> &edit)
{
    updateNotifierValue(container, patchClashConfigProvider, [&edit](const ClashConfig &old) {
        // The edit works on a copy, so the old record stays intact for comparison with the new
        // one.
        ClashConfig next = old;
        edit(next);
        return std::optional<ClashConfig>(std::move(next));
    });
}

// Spaces around the number are accepted, so " 30 " gives 30, while "30s" and "1.5" fail. A null
// out only asks whether the text is a number, and on failure out is left untouched.
bool readsAsWholeNumber(const QString &text, qint64 *out)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok && out)
        *out = value;
    return ok;
}

} // namespace

QString coreSettingRowName(CoreSettingRow row)
{
    return QString::fromLatin1(infoOf(row).name);
}

std::optional<CoreSettingRow> coreSettingRowNamed(const QString &name)
{
    // The comparison is exact and case-sensitive; "Hosts" finds nothing, as the name in the table
    // is "hosts".
    for (const RowInfo &info : kRows)
        if (name == QLatin1String(info.name))
            return info.row;
    return std::nullopt;
}

QString checkIntervalText(const QString &text)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    const QString label = texts.text(QStringLiteral("interval"));
    // Only text of length zero gets the empty message. A single space passes this test, fails as a
    // number and gets the number message instead. An empty result means the text is accepted.
    if (text.isEmpty())
        return texts.text(QStringLiteral("emptyTip"), label);
    if (!readsAsWholeNumber(text, nullptr))
        return texts.text(QStringLiteral("numberTip"), label);
    return QString();
}

QString checkTestUrlText(const QString &text)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    const QString label = texts.text(QStringLiteral("testUrl"));
    if (text.isEmpty())
        return texts.text(QStringLiteral("emptyTip"), label);
    // Empty text has been answered above, so this message is kept for text that was entered but is
    // not a URL.
    if (!isUrl(text))
        return texts.text(QStringLiteral("urlTip"), label);
    return QString();
}

CoreSettingItem::CoreSettingItem(ProviderContainer &container, CoreSettingRow row, bool signedIn, QObject *parent)
    : QObject(parent), m_container(container), m_row(row), m_signedIn(signedIn)
{
    const RowInfo &info = infoOf(row);
    // One subscription is enough, since a row shows a field of a single record. The lambdas
    // capture the row by value, because they run after the constructor has returned.
    switch (info.record) {
    case RecordOf::clash:
        m_subscription = watchField<ClashConfig>(container, patchClashConfigProvider, row, this,
                                                 [row](const ClashConfig &c) -> QVariant {
                                                     const RowInfo &i = infoOf(row);
                                                     // Switch rows watch the switch's value in the record
                                                     // handed in. clashSwitchValue may have no answer for
                                                     // a switch, and false then stands in so that the
                                                     // watch still compares a plain boolean.
                                                     if (i.toggle)
                                                         return clashSwitchValue(c, *i.toggle).value_or(false);
                                                     return clashField(row, c);
                                                 });
        break;
    case RecordOf::network:
        m_subscription = watchField<NetworkProps>(container, networkSettingProvider, row, this,
                                                  [row](const NetworkProps &n) -> QVariant {
                                                      switch (row) {
                                                      case CoreSettingRow::appendSystemDns:
                                                          return n.appendSystemDns;
                                                      case CoreSettingRow::systemProxy:
                                                          return n.systemProxy;
                                                      case CoreSettingRow::autoSetSystemDns:
                                                          return n.autoSetSystemDns;
                                                      // The table has four network rows; with three
                                                      // handled above, only bypassDomain is left.
                                                      default:
                                                          return QStringList(n.bypassDomain);
                                                      }
                                                  });
        break;
    case RecordOf::vpn:
        m_subscription = watchField<VpnProps>(container, vpnSettingProvider, row, this,
                                              [row](const VpnProps &v) -> QVariant {
                                                  // Only vpnEnable and vpnSystemProxy belong to this
                                                  // record, so one comparison tells them apart.
                                                  return row == CoreSettingRow::vpnEnable ? v.enable : v.systemProxy;
                                              });
        break;
    case RecordOf::app:
        m_subscription = watchField<AppSettingProps>(container, appSettingProvider, row, this,
                                                     [](const AppSettingProps &a) -> QVariant { return a.testUrl; });
        break;
    }
}

QString CoreSettingItem::name() const
{
    return coreSettingRowName(m_row);
}

QString CoreSettingItem::kind() const
{
    return QString::fromLatin1(infoOf(m_row).kind);
}

QString CoreSettingItem::glyph() const
{
    const char16_t code = infoOf(m_row).glyph;
    // Code 0 has to become empty text, because a string made from it would hold one null character
    // and not count as empty. Other codes fit in a single UTF-16 unit and give one character.
    return code ? QString(QChar(code)) : QString();
}

QString CoreSettingItem::title() const
{
    // The titles are looked up at each call, so they follow the catalogue that is current then.
    // The two system proxy rows share one label, although they write different switches.
    switch (m_row) {
    case CoreSettingRow::logLevel: return catalogueText("logLevel");
    case CoreSettingRow::keepAliveInterval: return catalogueText("keepAliveIntervalDesc");
    case CoreSettingRow::testUrl: return catalogueText("testUrl");
    case CoreSettingRow::mixedPort: return catalogueText("port");
    case CoreSettingRow::hosts: return QStringLiteral("Hosts");
    case CoreSettingRow::ipv6: return QStringLiteral("IPv6");
    case CoreSettingRow::allowLan: return catalogueText("allowLan");
    case CoreSettingRow::unifiedDelay: return catalogueText("unifiedDelay");
    case CoreSettingRow::appendSystemDns: return catalogueText("appendSystemDns");
    case CoreSettingRow::findProcess: return catalogueText("findProcessMode");
    case CoreSettingRow::tcpConcurrent: return catalogueText("tcpConcurrent");
    case CoreSettingRow::geodataLoader: return catalogueText("geodataLoader");
    case CoreSettingRow::externalController: return catalogueText("externalController");
    case CoreSettingRow::vpnEnable: return QStringLiteral("VPN");
    case CoreSettingRow::tunEnable: return catalogueText("tun");
    case CoreSettingRow::vpnSystemProxy:
    case CoreSettingRow::systemProxy: return catalogueText("systemProxy");
    case CoreSettingRow::autoSetSystemDns: return catalogueText("autoSetSystemDns");
    case CoreSettingRow::tunStack: return catalogueText("stackMode");
    case CoreSettingRow::bypassDomain: return catalogueText("bypassDomain");
    }
    return QString();
}

QString CoreSettingItem::subtitle() const
{
    // Some rows show their present value here and the others a fixed description. An interval of
    // 30, for instance, becomes "30" followed by a space and the catalogue's word for seconds.
    switch (m_row) {
    case CoreSettingRow::logLevel:
    case CoreSettingRow::tunStack:
    case CoreSettingRow::testUrl: return fieldNow(m_container, m_row).toString();
    case CoreSettingRow::keepAliveInterval:
        return fieldNow(m_container, m_row).toString() + u' ' + catalogueText("seconds");
    case CoreSettingRow::mixedPort: return fieldNow(m_container, m_row).toString();
    case CoreSettingRow::hosts: return catalogueText("hostsDesc");
    case CoreSettingRow::ipv6: return catalogueText("ipv6Desc");
    case CoreSettingRow::allowLan: return catalogueText("allowLanDesc");
    case CoreSettingRow::unifiedDelay: return catalogueText("unifiedDelayDesc");
    case CoreSettingRow::appendSystemDns: return catalogueText("appendSystemDnsTip");
    case CoreSettingRow::findProcess: return catalogueText("findProcessModeDesc");
    case CoreSettingRow::tcpConcurrent: return catalogueText("tcpConcurrentDesc");
    case CoreSettingRow::geodataLoader: return catalogueText("geodataLoaderDesc");
    case CoreSettingRow::externalController:
        // While signed in, the row explains why it is locked in place of its description; editable
        // applies the same condition.
        return m_signedIn ? QStringLiteral("托管模式下不可用") : catalogueText("externalControllerDesc");
    case CoreSettingRow::vpnEnable: return catalogueText("vpnEnableDesc");
    case CoreSettingRow::tunEnable: return catalogueText("tunDesc");
    case CoreSettingRow::vpnSystemProxy:
    case CoreSettingRow::systemProxy: return catalogueText("systemProxyDesc");
    case CoreSettingRow::autoSetSystemDns: return QString();
    case CoreSettingRow::bypassDomain: return catalogueText("bypassDomainDesc");
    }
    return QString();
}

bool CoreSettingItem::checked() const
{
    const RowInfo &info = infoOf(m_row);
    // A locked row shows as off whatever the stored switch says. The stored value is not touched,
    // so it appears again once the row is editable.
    if (!info.toggle || !editable())
        return false;
    return readSettingsSwitch(m_container, *info.toggle);
}

bool CoreSettingItem::editable() const
{
    // This single condition locks the external controller row while signed in. Both checked and
    // setChecked rely on it, so what is shown and what can be written stay in step.
    return !(m_row == CoreSettingRow::externalController && m_signedIn);
}

QStringList CoreSettingItem::options() const
{
    if (m_row == CoreSettingRow::logLevel)
        return kLogLevels;
    if (m_row == CoreSettingRow::tunStack)
        return kStacks;
    return {};
}

QString CoreSettingItem::option() const
{
    // A row without a list of options has no chosen option. For the two rows that have one, the
    // value is one of the words from options, so a view can match it by text.
    return options().isEmpty() ? QString() : fieldNow(m_container, m_row).toString();
}

QString CoreSettingItem::inputValue() const
{
    // This depends on the kind text in the table, which is "input" for the keep-alive interval and
    // the test URL. A further input row would also need its branches in validate and submit.
    return kind() == QLatin1String("input") ? fieldNow(m_container, m_row).toString() : QString();
}

QString CoreSettingItem::resetValue() const
{
    // Only the text for a reset is returned; nothing is stored until it is passed to submit.
    if (m_row == CoreSettingRow::keepAliveInterval)
        return QStringLiteral("30");
    if (m_row == CoreSettingRow::testUrl)
        return defaultTestUrl();
    return QString();
}

QString CoreSettingItem::suffix() const
{
    return m_row == CoreSettingRow::keepAliveInterval ? catalogueText("seconds") : QString();
}

QVariant CoreSettingItem::collection() const
{
    // The value has the form storeCollection accepts: key and value maps for hosts, a list of
    // texts for bypassDomain. Other rows give an invalid variant, which storeCollection ignores.
    if (m_row == CoreSettingRow::hosts || m_row == CoreSettingRow::bypassDomain)
        return fieldNow(m_container, m_row);
    return QVariant();
}

bool CoreSettingItem::showsLanCard() const
{
    return m_row == CoreSettingRow::allowLan && readSettingsSwitch(m_container, SettingsSwitch::allowLan);
}

bool CoreSettingItem::offersSecretCopy() const
{
    // The secret is offered only while the controller is switched on and the user is not signed
    // in. copySecret asks here again, so calling it directly does not get around these conditions.
    return m_row == CoreSettingRow::externalController && !m_signedIn &&
           readSettingsSwitch(m_container, SettingsSwitch::externalController);
}

void CoreSettingItem::setChecked(bool on)
{
    const RowInfo &info = infoOf(m_row);
    // The lock is tested here as well as in the display, so a call that arrives for a locked row
    // changes nothing.
    if (info.toggle && editable())
        writeSettingsSwitch(m_container, *info.toggle, on);
}

void CoreSettingItem::choose(const QString &option)
{
    if (m_row == CoreSettingRow::logLevel) {
        const int index = kLogLevels.indexOf(option);
        // An unknown word gives index -1 and is ignored, since casting it would store a level that
        // does not exist. "warning" gives index 2 and is stored as LogLevel(2).
        if (index >= 0)
            updateClash(m_container, [index](ClashConfig &c) { c.logLevel = LogLevel(index); });
    } else if (m_row == CoreSettingRow::tunStack) {
        const int index = kStacks.indexOf(option);
        if (index >= 0)
            updateClash(m_container, [index](ClashConfig &c) { c.tun.stack = TunStack(index); });
    }
}

QString CoreSettingItem::validate(const QString &text) const
{
    // Empty text means accepted, and it is also the answer for rows that have no check of their
    // own.
    if (m_row == CoreSettingRow::keepAliveInterval)
        return checkIntervalText(text);
    if (m_row == CoreSettingRow::testUrl)
        return checkTestUrlText(text);
    return QString();
}

void CoreSettingItem::submit(const QString &text)
{
    // The text is checked again here, so a view that skips validate cannot store a bad value. A
    // refused text is dropped silently; the message comes only from validate.
    if (!validate(text).isEmpty())
        return;
    if (m_row == CoreSettingRow::keepAliveInterval) {
        qint64 seconds = 0;
        // validate gives a message, not the number, so the text is parsed a second time. The
        // number is what gets stored: " 45 " is kept as 45.
        if (readsAsWholeNumber(text, &seconds))
            updateClash(m_container, [seconds](ClashConfig &c) { c.keepAliveInterval = seconds; });
    } else if (m_row == CoreSettingRow::testUrl) {
        m_container.update(appSettingProvider, [&text](const AppSettingProps &old) {
            AppSettingProps next = old;
            // Unlike the interval, the address is stored exactly as it was entered.
            next.testUrl = text;
            return next;
        });
    }
}

void CoreSettingItem::storeCollection(const QVariant &result)
{
    // An invalid or null result changes nothing, so an editor closed without an answer leaves the
    // stored collection alone. A valid empty list is a real answer and replaces the collection
    // with an empty one.
    if (!result.isValid() || result.isNull())
        return;
    if (m_row == CoreSettingRow::bypassDomain) {
        // A fresh list: nothing of the editor's own value is kept.
        QList<QString> fresh;
        for (const QVariant &entry : result.toList())
            fresh.append(entry.toString());
        m_container.update(networkSettingProvider, [&fresh](const NetworkProps &old) {
            NetworkProps next = old;
            next.bypassDomain = fresh;
            return next;
        });
    } else if (m_row == CoreSettingRow::hosts) {
        // The map is filled completely before the single update below, so listeners see the old
        // hosts or the new ones but never a half-built set.
        OrderedMap<QString, QString> hosts;
        for (const QVariant &entry : result.toList()) {
            // An entry may be a key and value map or a list of two. canConvert is also true for
            // types that merely convert to a map, so the type id limits this branch to real maps.
            if (entry.canConvert<QVariantMap>() && entry.typeId() == QMetaType::QVariantMap) {
                const QVariantMap map = entry.toMap();
                hosts.insert(map.value(QStringLiteral("key")).toString(),
                             map.value(QStringLiteral("value")).toString());
            } else {
                const QVariantList pair = entry.toList();
                // A list of another length cannot be read as a host and its address, so that entry
                // is left out and the rest are still stored.
                if (pair.size() == 2)
                    hosts.insert(pair[0].toString(), pair[1].toString());
            }
        }
        updateClash(m_container, [&hosts](ClashConfig &c) { c.hosts = hosts; });
    }
}

bool CoreSettingItem::copySecret()
{
    if (!offersSecretCopy())
        return false;
    // The secret is fetched only at the moment of copying and is not kept in the item. The result
    // is the clipboard's own answer, so false can mean either that nothing was offered or that the
    // copy failed.
    return clipboard().setText(controllerSecret().secret());
}

} // namespace bw
