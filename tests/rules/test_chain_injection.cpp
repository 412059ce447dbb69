#include "rules/chain_injection.h"

#include "platform/preferences.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(ChainInjection, AFailedInjectionKeepsThePreviousConfigOnlyWhileTheChainIsOnAndOneIsStored)
{
    struct Row
    {
        bool enabled;
        bool fallback;
        bool message;
    };
    const QList<Row> rows = {{false, true, false}, {true, true, true}, {true, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.enabled << row.fallback);
        int asked = 0;
        const std::optional<QString> message = chainInjectionFailureMessage(row.enabled, [&] {
            ++asked;
            return row.fallback;
        });
        EXPECT_EQ(message.has_value(), row.message);
        if (message)
            EXPECT_TRUE(message->contains(QStringLiteral("已保留上一份配置")));
        // With the chain off the stored configuration is not even looked at.
        EXPECT_EQ(asked, row.enabled ? 1 : 0);
    }
}

TEST(ChainInjection, TheSnifferFlagsAreStored)
{
    test::MemoryPreferences prefs;
    const ScopedOverride use(installedPreferences(), static_cast<Preferences *>(&prefs));
    saveSnifferRemoteEnabled(true);
    saveSnifferOverrideDestination(false);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSnifferRemoteEnabledKey)), true);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSnifferOverrideDestinationKey)), false);
}

} // namespace
