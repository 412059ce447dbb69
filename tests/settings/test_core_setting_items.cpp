// The core and network settings rows over a real state container: the rows'
// texts and controls as one table, each switch writing only its field, the
// checks of the two text rows, the managed-mode row and the secret copy.

#include "config/controller_secret.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "platform/replaceable.h"
#include "settings/core_setting_item.h"

#include "support/memory_credential_store.h"
#include "support/recording_clipboard.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace bw {
namespace {

// A snapshot of the four settings records. Comparing it whole, instead of just the field a test
// expects to change, also catches a write that strays into another field or record.
struct Stored
{
    AppSettingProps app;
    NetworkProps network;
    VpnProps vpn;
    ClashConfig clash;

    // Reads the values as they are now; later changes in the container do not reach the snapshot.
    static Stored of(ProviderContainer &c)
    {
        return {c.read(appSettingProvider), c.read(networkSettingProvider), c.read(vpnSettingProvider),
                c.read(patchClashConfigProvider)};
    }
    bool operator==(const Stored &) const = default;
};

using Edit = std::function<void(Stored &, bool)>;

// What one settings row must show with default records and, for a switch, how its record must
// change.
struct RowCase
{
    CoreSettingRow row;
    const char *kind;
    const char *title;
    const char *subtitle; // with the default records
    bool glyph;
    // Left empty for rows that are not switches; the table test uses that to skip the writing
    // part.
    Edit edit; // switch rows: the one field the switch writes
};

// Built on the first call and shared afterwards, which is why it is handed out as a constant
// reference. The two "System proxy" rows have the same title and subtitle but write to different
// records, vpn and network, so just the row value tells them apart.
const std::vector<RowCase> &rowCases()
{
    static const std::vector<RowCase> all{
        {CoreSettingRow::logLevel, "options", "LogLevel", "error", true, {}},
        {CoreSettingRow::keepAliveInterval, "input", "Tcp keep alive interval", "30 Seconds", true, {}},
        {CoreSettingRow::testUrl, "input", "Test url", "https://www.gstatic.com/generate_204", true, {}},
        {CoreSettingRow::mixedPort, "tap", "Port", "7890", true, {}},
        {CoreSettingRow::hosts, "open", "Hosts", "Add Hosts", true, {}},
        {CoreSettingRow::ipv6, "switch", "IPv6", "When turned on it will be able to receive IPv6 traffic", true,
         [](Stored &s, bool v) { s.clash.ipv6 = v; }},
        {CoreSettingRow::allowLan, "switch", "AllowLan", "Allow access proxy through the LAN", true,
         [](Stored &s, bool v) { s.clash.allowLan = v; }},
        {CoreSettingRow::unifiedDelay, "switch", "Unified delay", "Remove extra delays such as handshaking", true,
         [](Stored &s, bool v) { s.clash.unifiedDelay = v; }},
        {CoreSettingRow::appendSystemDns, "switch", "Append System DNS",
         "Forcefully append system DNS to the configuration", true,
         [](Stored &s, bool v) { s.network.appendSystemDns = v; }},
        {CoreSettingRow::findProcess, "switch", "Find process", "There is a certain performance loss after opening",
         true, [](Stored &s, bool v) { s.clash.findProcessMode = v ? FindProcessMode::always : FindProcessMode::off; }},
        {CoreSettingRow::tcpConcurrent, "switch", "TCP concurrent", "Enabling it will allow TCP concurrency", true,
         [](Stored &s, bool v) { s.clash.tcpConcurrent = v; }},
        {CoreSettingRow::geodataLoader, "switch", "Geo Low Memory Mode", "Enabling will use the Geo low memory loader",
         true,
         [](Stored &s, bool v) {
             // The field is an enum, not a flag: on means memconservative, off means standard. The
             // row has to map both ways, since checked() is compared with the value after the
             // write.
             s.clash.geodataLoader = v ? GeodataLoader::memconservative : GeodataLoader::standard;
         }},
        {CoreSettingRow::externalController, "switch", "ExternalController",
         "Once enabled, the Clash kernel can be controlled on port 9090", true,
         [](Stored &s, bool v) {
             // Also an enum behind a switch; on stands for open and off for close.
             s.clash.externalController = v ? ExternalControllerStatus::open : ExternalControllerStatus::close;
         }},
        {CoreSettingRow::vpnEnable, "switch", "VPN", "Auto routes all system traffic through VpnService", false,
         [](Stored &s, bool v) { s.vpn.enable = v; }},
        {CoreSettingRow::tunEnable, "switch", "TUN", "only effective in administrator mode", false,
         [](Stored &s, bool v) { s.clash.tun.enable = v; }},
        {CoreSettingRow::vpnSystemProxy, "switch", "System proxy", "Attach HTTP proxy to VpnService", false,
         [](Stored &s, bool v) { s.vpn.systemProxy = v; }},
        {CoreSettingRow::systemProxy, "switch", "System proxy", "Attach HTTP proxy to VpnService", false,
         [](Stored &s, bool v) { s.network.systemProxy = v; }},
        {CoreSettingRow::autoSetSystemDns, "switch", "Auto set system DNS", "", false,
         [](Stored &s, bool v) { s.network.autoSetSystemDns = v; }},
        {CoreSettingRow::tunStack, "options", "Stack mode", "mixed", false, {}},
        {CoreSettingRow::bypassDomain, "open", "Bypass domain",
         "System proxy only; direct access for NAS, routers, and LAN services", false, {}},
    };
    return all;
}

TEST(CoreSettingItemTest, RowsTableTextsControlsAndTheOneFieldEachSwitchWrites)
{
    // Guards against a row dropped from the table; adding one means raising this number.
    ASSERT_EQ(rowCases().size(), 20u);
    for (const RowCase &c : rowCases()) {
        // A fresh container for each row, because the expected subtitles, such as "30 Seconds" or
        // "7890", hold for untouched defaults only.
        ProviderContainer container;
        // The last argument is false for a signed-out user; the managed-mode test below passes
        // true.
        CoreSettingItem item(container, c.row, false);
        const QString name = coreSettingRowName(c.row);
        // A row's name must lead back to the same row.
        EXPECT_EQ(coreSettingRowNamed(name), c.row) << name.toStdString();
        EXPECT_EQ(item.kind(), QLatin1String(c.kind)) << name.toStdString();
        EXPECT_EQ(item.title(), QString::fromUtf8(c.title)) << name.toStdString();
        EXPECT_EQ(item.subtitle(), QString::fromUtf8(c.subtitle)) << name.toStdString();
        EXPECT_EQ(!item.glyph().isEmpty(), c.glyph) << name.toStdString();
        if (!c.edit)
            continue;
        // Both values are worked out before the loop body first runs. A row that starts off gives
        // true, then false, so both passes are real changes and the row ends where it began.
        for (const bool value : {!item.checked(), item.checked()}) {
            // Made anew in each pass, so the count of one below belongs to this write alone.
            QSignalSpy changed(&item, &CoreSettingItem::changed);
            // Taken before the switch is set. The table's edit is applied to this copy, and the
            // real write must then produce the same four records.
            Stored expected = Stored::of(container);
            c.edit(expected, value);
            item.setChecked(value);
            EXPECT_TRUE(Stored::of(container) == expected) << name.toStdString() << " := " << value;
            EXPECT_EQ(item.checked(), value) << name.toStdString();
            EXPECT_EQ(changed.count(), 1) << name.toStdString();
        }
    }
}

TEST(CoreSettingItemTest, OptionRowsOfferTheirOrderAndStoreTheChoiceOnly)
{
    ProviderContainer c;
    CoreSettingItem level(c, CoreSettingRow::logLevel, false);
    CoreSettingItem stack(c, CoreSettingRow::tunStack, false);
    // The order matters as well as the content, as the list is compared element by element.
    EXPECT_EQ(level.options(), (QStringList{"debug", "info", "warning", "error", "silent"}));
    EXPECT_EQ(stack.options(), (QStringList{"gvisor", "system", "mixed"}));

    // Kept for the end of the test, where both choices are added to it by hand.
    const Stored before = Stored::of(c);
    level.choose(QStringLiteral("nonsense")); // what a dismissal would give: nothing
    EXPECT_TRUE(Stored::of(c) == before);

    level.choose(QStringLiteral("debug"));
    EXPECT_EQ(c.read(patchClashConfigProvider).logLevel, LogLevel::debug);
    EXPECT_EQ(level.subtitle(), QStringLiteral("debug"));
    EXPECT_EQ(level.option(), QStringLiteral("debug"));

    stack.choose(QStringLiteral("gvisor"));
    // Built from the first snapshot plus the two chosen values, so it also shows that choosing the
    // stack did not undo the log level or disturb other tun fields.
    Stored expected = before;
    expected.clash.logLevel = LogLevel::debug;
    expected.clash.tun.stack = TunStack::gvisor;
    EXPECT_TRUE(Stored::of(c) == expected) << "the stack goes into a copy of the tun section";
    EXPECT_EQ(stack.subtitle(), QStringLiteral("gvisor"));
}

TEST(CoreSettingItemTest, TextRowChecksAndWhatTheyStore)
{
    const struct
    {
        CoreSettingRow row;
        const char *text;
        const char *message;
    } checks[] = {
        {CoreSettingRow::keepAliveInterval, "", "Interval cannot be empty"},
        {CoreSettingRow::keepAliveInterval, "abc", "Interval must be a number"},
        {CoreSettingRow::keepAliveInterval, "4.5", "Interval must be a number"},
        {CoreSettingRow::keepAliveInterval, "45", ""},
        {CoreSettingRow::keepAliveInterval, "0", ""},
        {CoreSettingRow::keepAliveInterval, "-5", ""},
        {CoreSettingRow::keepAliveInterval, "+7", ""},
        {CoreSettingRow::testUrl, "", "Test url cannot be empty"},
        {CoreSettingRow::testUrl, "example.com/generate_204", "Test url must be a url"},
        {CoreSettingRow::testUrl, "http://127.0.0.1/ok", ""},
    };
    ProviderContainer c;
    for (const auto &k : checks) {
        CoreSettingItem item(c, k.row, false);
        EXPECT_EQ(item.validate(QString::fromLatin1(k.text)), QString::fromLatin1(k.message)) << k.text;
    }

    CoreSettingItem interval(c, CoreSettingRow::keepAliveInterval, false);
    CoreSettingItem url(c, CoreSettingRow::testUrl, false);
    // The number goes into the record, the subtitle adds the unit, and inputValue gives back the
    // bare number for editing.
    interval.submit(QStringLiteral("45"));
    EXPECT_EQ(c.read(patchClashConfigProvider).keepAliveInterval, 45);
    EXPECT_EQ(interval.subtitle(), QStringLiteral("45 Seconds"));
    EXPECT_EQ(interval.inputValue(), QStringLiteral("45"));
    // Zero and negative numbers are stored as typed, not clamped or replaced by the default.
    for (const char *kept : {"0", "-5"}) {
        interval.submit(QString::fromLatin1(kept));
        EXPECT_EQ(c.read(patchClashConfigProvider).keepAliveInterval, QByteArray(kept).toLongLong());
    }
    // submit runs the check itself, so a caller that skips validate cannot store bad text. The
    // record keeps -5, the last value of the loop above.
    interval.submit(QStringLiteral("letters"));
    EXPECT_EQ(c.read(patchClashConfigProvider).keepAliveInterval, -5) << "a failing text never reaches the record";
    // resetValue only supplies the default as text; nothing is stored until that text goes through
    // submit.
    interval.submit(interval.resetValue());
    EXPECT_EQ(c.read(patchClashConfigProvider).keepAliveInterval, 30);
    EXPECT_EQ(interval.subtitle(), QStringLiteral("30 Seconds"));

    // Refused for its missing scheme, so the default address is still in the record.
    url.submit(QStringLiteral("example.com/generate_204"));
    EXPECT_EQ(c.read(appSettingProvider).testUrl, defaultTestUrl());
    url.submit(QStringLiteral("http://127.0.0.1/ok"));
    EXPECT_EQ(url.subtitle(), QStringLiteral("http://127.0.0.1/ok"));
    url.submit(url.resetValue());
    EXPECT_EQ(c.read(appSettingProvider).testUrl, defaultTestUrl());
}

TEST(CoreSettingItemTest, EditorResultsReplaceTheCollectionWholeAndNothingKeepsIt)
{
    ProviderContainer c;
    CoreSettingItem hosts(c, CoreSettingRow::hosts, false);
    CoreSettingItem bypass(c, CoreSettingRow::bypassDomain, false);
    const Stored before = Stored::of(c);
    // An invalid variant means that the editor gave no result, so the stored collection stays.
    // That differs from an empty list, which is a result and clears it, as the end of this test
    // shows.
    hosts.storeCollection(QVariant());
    bypass.storeCollection(QVariant());
    EXPECT_TRUE(Stored::of(c) == before) << "an editor closed without a result";

    // Entered with nas.lan before a.lan on purpose: alphabetical order would turn them round, so
    // finding nas.lan first below proves that the order of entry is kept.
    hosts.storeCollection(QVariantList{QVariantMap{{"key", "nas.lan"}, {"value", "192.168.1.2"}},
                                       QVariantMap{{"key", "a.lan"}, {"value", "10.0.0.1"}}});
    const auto stored = c.read(patchClashConfigProvider).hosts;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("nas.lan")), QStringLiteral("192.168.1.2"));
    EXPECT_EQ(hosts.collection().toList().first().toMap().value("key"), QStringLiteral("nas.lan"));

    // Replaces the list as a whole; the former entries are not merged in.
    bypass.storeCollection(QVariantList{"*.lan", "10.*"});
    EXPECT_EQ(c.read(networkSettingProvider).bypassDomain, (QList<QString>{"*.lan", "10.*"}));
    bypass.storeCollection(QVariantList{});
    EXPECT_TRUE(c.read(networkSettingProvider).bypassDomain.isEmpty()) << "an emptied list is stored empty";
}

TEST(CoreSettingItemTest, SignedInTheControllerRowIsOffDisabledAndIgnoresTaps)
{
    ProviderContainer c;
    // Opens the controller in the record before the row exists. The row must then show off because
    // of managed mode, not because the record says so. The callback returns a full copy with one
    // field changed, leaving the others as they were.
    updateNotifierValue(c, patchClashConfigProvider, [](const ClashConfig &old) {
        ClashConfig next = old;
        next.externalController = ExternalControllerStatus::open;
        return std::optional<ClashConfig>(next);
    });
    CoreSettingItem row(c, CoreSettingRow::externalController, true);
    EXPECT_EQ(row.subtitle(), QStringLiteral("托管模式下不可用"));
    EXPECT_FALSE(row.checked());
    EXPECT_FALSE(row.editable());
    EXPECT_FALSE(row.offersSecretCopy());
    // Both values are tried. Here the record says open while the row shows off, so
    // setChecked(false) would close the controller if the row passed it on.
    const Stored before = Stored::of(c);
    row.setChecked(false);
    row.setChecked(true);
    EXPECT_TRUE(Stored::of(c) == before);
}

TEST(CoreSettingItemTest, TheSecretGoesToTheClipboardOnlyWhileTheOpenControllerIsOffered)
{
    test::MemoryCredentialStore store;
    // Declared after the store it points to, so the override ends before the store is destroyed.
    // The clipboard below follows the same order.
    const ScopedOverride<CredentialStore *> useStore(installedCredentialStore(), &store);
    // The controller's secret is reached through a global function, so it is reset once the memory
    // store is in place, keeping this test apart from others.
    resetControllerSecret();
    test::RecordingClipboard board;
    const ScopedOverride<Clipboard *> useBoard(installedClipboard(), &board);

    ProviderContainer c;
    CoreSettingItem row(c, CoreSettingRow::externalController, false);
    EXPECT_FALSE(row.offersSecretCopy());
    // The refusal shows twice: copySecret returns false and the clipboard has received no text.
    EXPECT_FALSE(row.copySecret()) << "closed: nothing to copy";
    EXPECT_TRUE(board.texts.isEmpty());

    QSignalSpy changed(&row, &CoreSettingItem::changed);
    // Opening the controller is what makes the copy available, and it must be announced by a
    // single changed signal.
    row.setChecked(true);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(row.offersSecretCopy());
    ASSERT_TRUE(row.copySecret());
    const QString secret = controllerSecret().secret();
    // An empty secret could equal an empty copied text, so it is ruled out before the comparison.
    ASSERT_FALSE(secret.isEmpty());
    EXPECT_EQ(board.texts, QStringList{secret});
    // The secret may reach the clipboard but none of the texts that the row offers for display.
    for (const QString &shown : {row.title(), row.subtitle(), row.inputValue(), row.collection().toString()})
        EXPECT_FALSE(shown.contains(secret));
    // Done while the memory store is still installed, as the overrides end with the scope.
    resetControllerSecret();
}

TEST(CoreSettingItemTest, RowsFollowTheirOwnFieldOnly)
{
    ProviderContainer c;
    // Two items for the same row, as when a page and a sheet show it at once, next to two rows for
    // other fields of the same ClashConfig.
    CoreSettingItem network(c, CoreSettingRow::tunEnable, false);
    CoreSettingItem sheet(c, CoreSettingRow::tunEnable, false);
    CoreSettingItem lan(c, CoreSettingRow::allowLan, false);
    CoreSettingItem interval(c, CoreSettingRow::keepAliveInterval, false);
    QSignalSpy sheetChanged(&sheet, &CoreSettingItem::changed);
    QSignalSpy lanChanged(&lan, &CoreSettingItem::changed);

    // Written through one item and observed through the other, so the second has to follow the
    // container and not a state of its own.
    network.setChecked(true);
    EXPECT_TRUE(sheet.checked()) << "two rows of one field stay in step";
    EXPECT_EQ(sheetChanged.count(), 1);
    // The tun switch replaced the whole record that also holds allowLan. A row must therefore
    // compare its own field, or it would signal a change here.
    EXPECT_EQ(lanChanged.count(), 0) << "another field of the same record";

    // The LAN card follows the switch in both directions.
    EXPECT_FALSE(lan.showsLanCard());
    lan.setChecked(true);
    EXPECT_TRUE(lan.showsLanCard());
    lan.setChecked(false);
    EXPECT_FALSE(lan.showsLanCard());

    // Quick edits of two fields of one record both survive.
    interval.submit(QStringLiteral("12"));
    // This item was created before the interval was set to 12. Its write has to start from the
    // record as it is now; a copy kept since its creation would bring the old interval back.
    network.setChecked(false);
    EXPECT_EQ(c.read(patchClashConfigProvider).keepAliveInterval, 12);
    EXPECT_FALSE(c.read(patchClashConfigProvider).tun.enable);
}

TEST(CoreSettingItemTest, OnlyThePushedFieldsChangeTheCoreUpdate)
{
    ProviderContainer c;
    // Counts how often the derived parameters change, not how often the settings are written; the
    // first group below writes four times and must leave it at 0.
    int updates = 0;
    const Subscription watch =
        c.listen(updateParamsProvider, [&updates](const UpdateParams &, const UpdateParams &) { ++updates; });
    // Makes a row for a moment's use. The writes go to the container, so they outlast the row,
    // which is destroyed at the end of the statement.
    const auto item = [&c](CoreSettingRow row) { return std::make_unique<CoreSettingItem>(c, row, false); };

    item(CoreSettingRow::keepAliveInterval)->submit(QStringLiteral("99"));
    // A host may also come as a two-element list, key then value, instead of a map. The explicit
    // QVariant keeps the pair as one entry of the outer list.
    item(CoreSettingRow::hosts)->storeCollection(QVariantList{QVariant(QVariantList{"a.lan", "10.0.0.1"})});
    item(CoreSettingRow::geodataLoader)->setChecked(true);
    item(CoreSettingRow::appendSystemDns)->setChecked(true);
    EXPECT_EQ(updates, 0) << "fields that wait for the next apply";
    EXPECT_EQ(c.read(patchClashConfigProvider).hosts.value(QStringLiteral("a.lan")), QStringLiteral("10.0.0.1"));

    for (const CoreSettingRow row :
         {CoreSettingRow::ipv6, CoreSettingRow::allowLan, CoreSettingRow::unifiedDelay, CoreSettingRow::findProcess,
          CoreSettingRow::tcpConcurrent, CoreSettingRow::externalController, CoreSettingRow::tunEnable}) {
        // Compared with the count just before the write, so a wrong number for one row does not
        // make the following rows fail too.
        const int seen = updates;
        // Held in a variable because the row is read first and then set to the opposite, which
        // makes the write a real change whatever the default.
        const auto row_ = item(row);
        row_->setChecked(!row_->checked());
        // Exactly one more: none would mean that the field is not pushed, and two that a single
        // switch updates the core twice.
        EXPECT_EQ(updates, seen + 1) << coreSettingRowName(row).toStdString();
    }
    // Both choices differ from the defaults, "error" and "mixed"; choosing a default again would
    // leave the parameters unchanged and give nothing to count.
    for (const auto &[row, option] : {std::pair{CoreSettingRow::logLevel, "debug"},
                                      std::pair{CoreSettingRow::tunStack, "gvisor"}}) {
        const int seen = updates;
        item(row)->choose(QString::fromLatin1(option));
        EXPECT_EQ(updates, seen + 1) << option;
    }
}

} // namespace
} // namespace bw
