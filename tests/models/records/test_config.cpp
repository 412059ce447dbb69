// The stored app configuration: its defaults, the reading rules with their two
// tolerant fields, the writer's key order and nulls, and the WebDAV password.

#include "models/records/config.h"
#include "support/memory_credential_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;

// Lists keys in the order they were written, so the tests can compare the order as well as the
// set.
std::vector<std::string> configKeysOf(const Json &j)
{
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Puts an in-memory credential store in place of the installed one for each test, because reading
// and writing the WebDAV settings goes through it.
class ConfigTest : public ::testing::Test
{
protected:
    test::MemoryCredentialStore m_secrets;
    // Declared after the store it points to: members are destroyed in reverse order, so the
    // override ends while the store still exists.
    ScopedOverride<CredentialStore *> m_useSecrets{installedCredentialStore(), &m_secrets};
};

TEST_F(ConfigTest, NoStoredMapGivesTheDefaults)
{
    // nullopt stands for no stored configuration at all, which is a normal start and not an error.
    auto c = configFromJsonOrDefaults(std::nullopt);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->themeProps.primaryColor, 0xFFD8C0C3);
    EXPECT_EQ(c->patchClashConfig.mixedPort, 7890);
    EXPECT_EQ(*c, Config{});
    // Only the stored configuration's theme has a colour; the record has none.
    EXPECT_FALSE(ThemeProps{}.primaryColor.has_value());
    // The colour offered in the list is the same one the stored configuration starts with,
    // although the bare record selects none.
    EXPECT_EQ(ThemeProps{}.primaryColors.value(5), 0xFFD8C0C3);

    const NetworkProps n;
    ASSERT_EQ(n.bypassDomain.size(), 20);
    // Entries from the middle and the end are checked along with the count, so a reordered list is
    // noticed too.
    EXPECT_EQ(n.bypassDomain.value(5), "localhost");
    EXPECT_EQ(n.bypassDomain.value(13), "172.2*");
    EXPECT_EQ(n.bypassDomain.last(), "*.home.arpa");
}

// For a row with ok set to false the read must fail as a whole, so there is no record to look at
// and check stays empty.
struct ReadCase
{
    const char *name;
    const char *json;
    bool ok;
    std::function<void(const Config &)> check;
};

TEST_F(ConfigTest, ReadingRules)
{
    // One unknown card makes the whole list fall back to these defaults; the known networkSpeed
    // beside it is not kept.
    const QList<DashboardWidget> defaultWidgets{DashboardWidget::tunButton, DashboardWidget::vpnButton,
                                                DashboardWidget::outboundMode};
    const ReadCase cases[] = {
        {"fraction of the profile id dropped", R"({"currentProfileId": 12.9})", true,
         [](const Config &c) { EXPECT_EQ(c.currentProfileId, 12); }},
        {"null override switch is off", R"({"overrideDns": null, "currentProfileId": null})", true,
         [](const Config &c) {
             // A null switch means off, while a null profile id means that none is chosen. A text
             // in place of the switch is an error.
             EXPECT_FALSE(c.overrideDns);
             EXPECT_FALSE(c.currentProfileId.has_value());
         }},
        {"text override switch", R"({"overrideDns": "x"})", false, nullptr},
        {"unknown dashboard card", R"({"appSettingProps": {"dashboardWidgets": ["networkSpeed", "clock"]}})", true,
         [&](const Config &c) { EXPECT_EQ(c.appSettingProps.dashboardWidgets, defaultWidgets); }},
        {"known dashboard cards", R"({"appSettingProps": {"dashboardWidgets": ["memoryInfo", "networkSpeed"]}})",
         true,
         [](const Config &c) {
             // The cards keep the order in which they were stored.
             EXPECT_EQ(c.appSettingProps.dashboardWidgets,
                       (QList<DashboardWidget>{DashboardWidget::memoryInfo, DashboardWidget::networkSpeed}));
         }},
        {"dashboard cards as one text", R"({"appSettingProps": {"dashboardWidgets": "tunButton"}})", false, nullptr},
        {"unknown theme mode gives the stored theme",
         R"({"themeProps": {"themeMode": "sepia", "pureBlack": true}})", true,
         [](const Config &c) { EXPECT_EQ(c.themeProps, storedConfigThemeDefault()); }},
        {"readable theme keeps its absent colour", R"({"themeProps": {"themeMode": "dark", "primaryColors": [4.5]}})",
         true,
         [](const Config &c) {
             // The stored theme's default colour is used only when the theme is missing or
             // unreadable. A readable theme without a colour really has none. The listed colour
             // 4.5 loses its fraction and becomes 4.
             EXPECT_EQ(c.themeProps.themeMode, ThemeMode::dark);
             EXPECT_FALSE(c.themeProps.primaryColor.has_value());
             EXPECT_EQ(c.themeProps.primaryColors, QList<qint64>{4});
         }},
        {"theme as a number", R"({"themeProps": 5})", false, nullptr},
        {"unknown restore strategy", R"({"appSettingProps": {"restoreStrategy": "merge"}})", false, nullptr},
        {"empty app settings", R"({"appSettingProps": {}})", true,
         [](const Config &c) {
             // An empty section is filled from the defaults, whereas a list in its place fails the
             // read.
             EXPECT_EQ(c.appSettingProps, AppSettingProps{});
             EXPECT_TRUE(c.appSettingProps.showTrayTitle);
         }},
        {"app settings as a list", R"({"appSettingProps": []})", false, nullptr},
        {"hot key without action", R"({"hotKeyActions": [{"key": 4}]})", false, nullptr},
        {"modifier named twice", R"({"hotKeyActions": [{"action": "tun", "key": 7.2, "modifiers": ["meta", "meta"]}]})",
         true,
         [](const Config &c) {
             // A fatal check inside a lambda leaves only the lambda, which is enough here to
             // protect the indexing below.
             ASSERT_EQ(c.hotKeyActions.size(), 1);
             EXPECT_EQ(c.hotKeyActions[0].key, 7);
             // Modifiers form a set, so naming meta twice counts once. An unknown or null modifier
             // fails the whole read and is not skipped.
             EXPECT_EQ(c.hotKeyActions[0].modifiers, QSet<KeyboardModifier>{KeyboardModifier::meta});
         }},
        {"unknown modifier", R"({"hotKeyActions": [{"action": "tun", "modifiers": ["hyper"]}]})", false, nullptr},
        {"null modifier", R"({"hotKeyActions": [{"action": "tun", "modifiers": [null]}]})", false, nullptr},
        {"WebDAV target without user", R"({"davProps": {"uri": "https://dav.example"}})", false, nullptr},
        {"bypass list with a number", R"({"networkProps": {"bypassDomain": ["a", 1]}})", false, nullptr},
        {"access control as a text", R"({"vpnProps": {"accessControlProps": "on"}})", false, nullptr},
        {"whole-number window size", R"({"windowProps": {"width": 800, "top": null}})", true,
         [](const Config &c) {
             // A whole number is accepted for a field that holds a fraction, so the 800 in the
             // text reads as 800.0.
             EXPECT_EQ(c.windowProps.width, 800.0);
             EXPECT_FALSE(c.windowProps.top.has_value());
         }},
        {"core settings with a wrong port type", R"({"patchClashConfig": {"mixed-port": "7890"}})", false, nullptr},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = configFromJson(Json::parse(tc.json));
        // The error text is fetched only when there is no value, since error() may not be called
        // on a successful result. Being fatal, the check also guards the dereference below.
        ASSERT_EQ(c.has_value(), tc.ok) << (c ? std::string() : c.error().text().toStdString());
        if (tc.ok && tc.check)
            tc.check(*c);
    }
}

// Sets values away from the defaults across the sections, so a field that the writer or the reader
// forgets would come back as its default and break the comparison.
Config nonDefaultConfig()
{
    Config c;
    // Too large for 32 bits, so narrowing the id anywhere on the way would show.
    c.currentProfileId = 1234567890123;
    c.overrideDns = true;
    HotKeyAction hk;
    hk.action = HotAction::mode;
    hk.key = 65;
    hk.modifiers = {KeyboardModifier::shift, KeyboardModifier::alt};
    c.hotKeyActions = {hk};
    c.appSettingProps.locale = QStringLiteral("ja");
    c.appSettingProps.restoreStrategy = RestoreStrategy::override;
    c.davProps = DAVProps{QStringLiteral("https://dav.example/remote"), QStringLiteral("ana"),
                          QStringLiteral("s3cret"), QStringLiteral("b.zip")};
    c.networkProps.routeMode = RouteMode::bypassPrivate;
    c.vpnProps.accessControlProps.acceptList = {QStringLiteral("com.example.app")};
    // Differs from the default configuration, which has a colour: the null must be written and
    // read back as no colour.
    c.themeProps.primaryColor = std::nullopt;
    c.themeProps.schemeVariant = SchemeVariant::fruitSalad;
    c.themeProps.textScale.scale = 1.25;
    c.proxiesStyleProps.cardType = ProxyCardType::min;
    // Mixes a fraction, whole values and an absent side, so that each survives the round trip.
    c.windowProps = WindowProps{1024.5, 700.0, 10.0, std::nullopt};
    c.patchClashConfig.mixedPort = 7899;
    return c;
}

TEST_F(ConfigTest, WritesEveryKeyInOrderWithNulls)
{
    const QString text = configToText(Config{});
    // The text is compact: one line, and no space after the colons.
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1String(": ")));

    const Json j = Json::parse(text.toStdString());
    EXPECT_EQ(configKeysOf(j), (std::vector<std::string>{"currentProfileId", "overrideDns", "hotKeyActions",
                                                   "appSettingProps", "davProps", "networkProps", "vpnProps",
                                                   "themeProps", "proxiesStyleProps", "windowProps",
                                                   "patchClashConfig"}));
    EXPECT_TRUE(j["currentProfileId"].is_null());
    EXPECT_TRUE(j["davProps"].is_null());
    EXPECT_TRUE(j["appSettingProps"]["locale"].is_null());
    // Unset settings such as locale are written as null and still count, so the number of keys
    // does not depend on the values.
    EXPECT_EQ(configKeysOf(j["appSettingProps"]).size(), 19u);
    EXPECT_EQ(j["appSettingProps"]["dashboardWidgets"], Json::parse(R"(["tunButton","vpnButton","outboundMode"])"));
    EXPECT_EQ(configKeysOf(j["windowProps"]), (std::vector<std::string>{"width", "height", "top", "left"}));
    // Compared as text because the parsed numbers 0 and 0.0 would be equal; the sizes must be
    // written with their decimal point.
    EXPECT_TRUE(text.contains(QLatin1String(R"("windowProps":{"width":0.0,"height":0.0,"top":null,"left":null})")));
    EXPECT_EQ(j["themeProps"]["primaryColor"], 0xFFD8C0C3);
    EXPECT_EQ(j["themeProps"]["themeMode"], "light");
    EXPECT_EQ(j["themeProps"]["schemeVariant"], "content");
    EXPECT_EQ(j["patchClashConfig"]["mixed-port"], 7890);

    const Json full = configToJson(nonDefaultConfig());
    // The password is set in the record but has no key in the output.
    EXPECT_EQ(configKeysOf(full["davProps"]), (std::vector<std::string>{"uri", "user", "fileName"}));
    // The modifiers were given as shift, alt. A QSet has no fixed order, so the writer has to
    // impose one for the text to stay the same between runs.
    EXPECT_EQ(full["hotKeyActions"][0]["modifiers"], Json::parse(R"(["alt","shift"])"));
}

TEST_F(ConfigTest, WrittenConfigReadsBackEqual)
{
    const Config c = nonDefaultConfig();
    // The written form leaves the password out and the reader takes it from the credential store.
    // Without this step it would come back empty and the comparison below would fail.
    ASSERT_TRUE(keepDavPassword(*c.davProps));
    auto back = configFromJson(configToJson(c));
    ASSERT_TRUE(back.has_value()) << back.error().text().toStdString();
    EXPECT_EQ(*back, c);

    // The one change a round trip makes: a TUN device without a name gets the product's.
    Config unnamed;
    // An empty name does not survive reading: the tun section is present, so its device is filled
    // in.
    unnamed.patchClashConfig.tun.device = QString();
    auto named = configFromJson(configToJson(unnamed));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->patchClashConfig.tun.device, "Brindlewave");
}

TEST_F(ConfigTest, StoredPasswordMovesToTheCredentialStore)
{
    // A stored map that holds the password itself. Reading it must put the password into the
    // credential store as well as into the record.
    const char *legacy =
        R"({"davProps": {"uri": "https://dav.example", "user": "ana", "password": "pw1"}})";
    auto c = configFromJson(Json::parse(legacy));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->davProps->password, "pw1");
    // No file name was given, so the default is filled in.
    EXPECT_EQ(c->davProps->fileName, "backup.zip");
    // The entry is found by a service name made from the address, together with the user name, so
    // both are needed to look it up.
    EXPECT_EQ(m_secrets.read(davCredentialService("https://dav.example"), "ana"), "pw1");
    // Neither the stored text nor the readable description may reveal the password; the
    // description shows asterisks in its place.
    EXPECT_FALSE(configToText(*c).contains(QLatin1String("pw1")));
    EXPECT_FALSE(toText(*c).contains(QLatin1String("pw1")));
    EXPECT_TRUE(toText(*c).contains(QLatin1String("password: ***")));

    // Read back without it, the password comes from the store; an unknown target has none.
    auto again = configFromJson(configToJson(*c));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->davProps->password, "pw1");
    // Same user but another address, which shows that a password is not shared between targets.
    auto other = configFromJson(Json::parse(R"({"davProps": {"uri": "https://other", "user": "ana"}})"));
    ASSERT_TRUE(other.has_value());
    // A target without a stored password is still read successfully, with an empty text for it.
    EXPECT_EQ(other->davProps->password, "");

    // A password that is not a text fails the whole read and is not treated as missing.
    EXPECT_FALSE(configFromJson(Json::parse(R"({"davProps": {"uri": "u", "user": "a", "password": 5}})")));
}

} // namespace
