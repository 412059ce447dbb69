// The stored configuration in the preferences store, and its debounced save
// from the live settings.

#include "shell/config_save_watch.h"
#include "models/state/debouncer.h"
#include "models/state/settings_providers.h"
#include "shell/config_preferences.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Puts in-memory stores and a fake clock under the preference functions. The member order matters:
// the overrides take the addresses of the stores above them and, being declared last, are undone
// before those stores are destroyed.
class ConfigPreferencesTest : public ::testing::Test
{
protected:
    // The debouncer is shared by the whole process. A save still pending must be cancelled while
    // the stores exist, or it could fire in a later test.
    void TearDown() override { debouncer().cancelAll(); }
    void store(const QString &key, const QString &text)
    {
        ASSERT_TRUE(m_prefs.setString(key, text));
        // The log is cleared so that write counts in a test leave out its own setup. A failed
        // ASSERT above leaves only this helper, not the calling test.
        m_prefs.clearWriteLog();
    }

    test::ScopedFakeClock m_clock;
    test::MemoryPreferences m_prefs;
    test::MemoryCredentialStore m_secrets;
    ScopedOverride<Preferences *> m_usePrefs{installedPreferences(), &m_prefs};
    ScopedOverride<CredentialStore *> m_useSecrets{installedCredentialStore(), &m_secrets};
};

TEST_F(ConfigPreferencesTest, EmptyStoreLoadsTheDefaults)
{
    EXPECT_FALSE(loadStoredConfigMap().has_value());
    // A missing map is not an error: it yields a complete Config filled with defaults.
    auto c = configFromJsonOrDefaults(loadStoredConfigMap());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->themeProps.primaryColor, 0xFFD8C0C3);
    EXPECT_EQ(c->patchClashConfig.mixedPort, 7890);
    EXPECT_EQ(readStoredConfigVersion(), 0);
    EXPECT_FALSE(readLegacyClashConfig().has_value());
}

TEST_F(ConfigPreferencesTest, OnlyAStoredObjectIsAMap)
{
    const struct
    {
        const char *text;
        bool isMap;
    } cases[] = {{"", false}, {"{not json", false}, {"[1,2]", false}, {"\"text\"", false},
                 {R"({"overrideDns":true})", true}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.text);
        // Both keys get the same text, so the two readers are held to the same rule. "[1,2]" and
        // "\"text\"" are valid JSON but no objects, and count as no map.
        store("config", QString::fromUtf8(tc.text));
        store("clash_config", QString::fromUtf8(tc.text));
        EXPECT_EQ(loadStoredConfigMap().has_value(), tc.isMap);
        EXPECT_EQ(readLegacyClashConfig().has_value(), tc.isMap);
    }
    // A "config" of another type than text is no map either.
    ASSERT_TRUE(m_prefs.setInt("config", 3));
    EXPECT_FALSE(loadStoredConfigMap().has_value());
}

TEST_F(ConfigPreferencesTest, SaveWritesCompactTextWithoutThePassword)
{
    Config c;
    c.davProps = DAVProps{QStringLiteral("https://dav.example"), QStringLiteral("ana"), QStringLiteral("pw"),
                          QStringLiteral("backup.zip")};
    ASSERT_TRUE(saveConfigToPreferences(c));
    EXPECT_EQ(m_prefs.writtenKeys(), QStringList{"config"});
    const QString text = *m_prefs.getString("config");
    EXPECT_EQ(text, configToText(c));
    EXPECT_TRUE(text.startsWith(QLatin1String(R"({"currentProfileId":null,"overrideDns":false,)")));
    EXPECT_TRUE(text.contains(QLatin1String(R"("davProps":{"uri":"https://dav.example","user":"ana","fileName":"backup.zip"})")));
    // The closing quote narrows the search to a value that ends in pw, so the password is caught
    // even under another key.
    EXPECT_FALSE(text.contains(QLatin1String("pw\"")));
    EXPECT_EQ(m_secrets.read(davCredentialService("https://dav.example"), "ana"), "pw");

    auto back = configFromJsonOrDefaults(loadStoredConfigMap());
    ASSERT_TRUE(back.has_value());
    // The stored text lacks the password, so the two configs are equal only because loading
    // fetches it back from the credential store.
    EXPECT_EQ(*back, c);
}

TEST_F(ConfigPreferencesTest, MovedPasswordLeavesTheStoredText)
{
    const QString legacy = QStringLiteral(
        R"({"overrideDns":true,"davProps":{"uri":"https://dav.example","user":"ana","password":"pw","fileName":"b.zip"}})");
    store("config", legacy);
    // Not yet in the credential store: the stored text is the only copy.
    EXPECT_FALSE(dropMovedDavPassword());
    EXPECT_EQ(m_prefs.getString("config"), legacy);

    // The load is what moves the password into the credential store. Only after it may the copy in
    // the text be dropped, which is why the same call failed before and succeeds next.
    ASSERT_TRUE(configFromJsonOrDefaults(loadStoredConfigMap()).has_value());
    EXPECT_TRUE(dropMovedDavPassword());
    // Just the password member disappears. The remaining members keep their order and no defaults
    // are filled in, so the text is edited and not written anew from a Config.
    EXPECT_EQ(m_prefs.getString("config"),
              R"({"overrideDns":true,"davProps":{"uri":"https://dav.example","user":"ana","fileName":"b.zip"}})");
    auto c = configFromJsonOrDefaults(loadStoredConfigMap());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->davProps->password, "pw");
    m_prefs.clearWriteLog();
    // With no password left in the text the call still reports success, and it leaves the store
    // unwritten.
    EXPECT_TRUE(dropMovedDavPassword());
    EXPECT_EQ(m_prefs.writeCount(), 0);
}

TEST_F(ConfigPreferencesTest, RefusedWritesAreFailures)
{
    store("config", "{}");
    store("clash_config", "{}");
    // Refusal is switched on after the setup, because store() needs its own writes to succeed.
    m_prefs.refuseWrites(true);
    const IoResult saved = saveConfigToPreferences(Config{});
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, "prefs flush returned false");
    // A refused save must leave the earlier text as it was.
    EXPECT_EQ(m_prefs.getString("config"), "{}");
    EXPECT_FALSE(writeStoredConfigVersion(2));
    EXPECT_FALSE(clearClashConfig());
    EXPECT_TRUE(readLegacyClashConfig().has_value());

    m_prefs.refuseWrites(false);
    EXPECT_TRUE(writeStoredConfigVersion(2));
    EXPECT_EQ(readStoredConfigVersion(), 2);
    EXPECT_TRUE(clearClashConfig());
    EXPECT_FALSE(readLegacyClashConfig().has_value());
}

TEST_F(ConfigPreferencesTest, QuickChangesAreSavedOnce600msAfterTheLast)
{
    ProviderContainer container(buildConfigOverrides(Config{}));
    Subscription watch = saveConfigOnChange(container);

    updateNotifierValue(container, overrideDnsProvider, [](bool) { return std::optional<bool>(true); });
    m_clock->advance(300);
    updateNotifierValue(container, patchClashConfigProvider, [](const ClashConfig &c) {
        ClashConfig next = c;
        next.mixedPort = 7999;
        return std::optional<ClashConfig>(next);
    });
    // The second change at 300 ms restarts the 600 ms wait, so the save is due at 900. At 899
    // nothing has been written, and the next millisecond writes once. A wait counted from the
    // first change would have fired at 600.
    m_clock->advance(599);
    EXPECT_EQ(m_prefs.writeCount(), 0);
    m_clock->advance(1);
    ASSERT_EQ(m_prefs.writtenKeys(), QStringList{"config"});
    auto saved = configFromJsonOrDefaults(loadStoredConfigMap());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->overrideDns);
    EXPECT_EQ(saved->patchClashConfig.mixedPort, 7999);

    // An update that keeps the value is no change and saves nothing.
    updateNotifierValue(container, appSettingProvider, [](const AppSettingProps &a) { return std::optional(a); });
    // Returning nullopt declines the update, while the line above hands back an equal value.
    // Neither may start the save timer.
    updateNotifierValue(container, themeSettingProvider, [](const ThemeProps &) { return std::nullopt; });
    m_clock->advance(5000);
    // The write log was not cleared, so the 1 is the save from before.
    EXPECT_EQ(m_prefs.writeCount(), 1);
}

TEST_F(ConfigPreferencesTest, RefusedDebouncedSaveStoresNothingAndTheNextChangeRetries)
{
    ProviderContainer container(buildConfigOverrides(Config{}));
    Subscription watch = saveConfigOnChange(container);
    m_prefs.refuseWrites(true);
    container.set(overrideDnsProvider, true);
    m_clock->advance(600);
    EXPECT_EQ(m_prefs.refusedWriteCount(), 1);
    EXPECT_FALSE(m_prefs.contains("config"));
    // The failed save does not roll back the live setting. The change stays in the container,
    // where the next save can pick it up.
    EXPECT_TRUE(container.read(overrideDnsProvider));

    m_prefs.refuseWrites(false);
    // overrideDns is not touched again. It reaches the store because a save writes the whole
    // configuration, not just the setting that changed.
    container.set(currentProfileIdProvider, std::optional<qint64>(42));
    m_clock->advance(600);
    auto saved = configFromJsonOrDefaults(loadStoredConfigMap());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->overrideDns);
    EXPECT_EQ(saved->currentProfileId, 42);
}

TEST_F(ConfigPreferencesTest, SeedsAndUnseededDefaults)
{
    Config stored;
    stored.currentProfileId = 7;
    stored.windowProps.width = 900.0;
    ProviderContainer seeded(buildConfigOverrides(stored));
    // configProvider puts the settings together again, so equality shows that the seeds reached
    // their providers. The profile id 7 and the width 900 were set so that a lost seed would not
    // pass for a default.
    EXPECT_EQ(seeded.read(configProvider), stored);

    ProviderContainer bare;
    // Without seeds the theme has no primary color, whereas the defaults loaded from an empty
    // store give 0xFFD8C0C3. The port is 7890 either way.
    EXPECT_FALSE(bare.read(themeSettingProvider).primaryColor.has_value());
    EXPECT_FALSE(bare.read(currentProfileIdProvider).has_value());
    EXPECT_EQ(bare.read(windowSettingProvider), WindowProps{});
    EXPECT_EQ(bare.read(patchClashConfigProvider).mixedPort, 7890);
}

} // namespace
