/*
 * Puts one user rule and one internal network setting into an in-memory preferences store,
 * installs the rule sources and checks what they answer before and after loading. The data is
 * stored before the install, and the sources hand it out only once their ensureLoaded has been
 * awaited. The process-wide slots are overridden for the length of the test.
 */
#include "controller/rule_source_install.h"

#include "config/rule_sources.h"
#include "platform/preferences.h"
#include "rules/internal_network_service.h"
#include "rules/user_rule_service.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

TEST(RuleSourceInstall, TheConfigurationReadsTheAccountServices)
{
    test::MemoryPreferences prefs;
    const ScopedOverride usePreferences(installedPreferences(), &prefs);
    // Both source slots start at null, so the non-null checks below can pass only if
    // installRuleSources filled them.
    const ScopedOverride clearLines(installedUserRuleLines(), static_cast<UserRuleLines *>(nullptr));
    const ScopedOverride clearNetwork(installedInternalNetworkSource(), static_cast<InternalNetworkSource *>(nullptr));
    const QList<UserRule> rules = {
        {1, "a.example", UserRuleMatch::suffix, UserRuleTarget::direct, true, 0, std::nullopt, 1},
    };
    ASSERT_TRUE(prefs.setString(kUserRulesKey, encodeUserRules(rules)));
    ASSERT_TRUE(prefs.setString(kInternalNetworkKey, R"({"cidrs":["10.0.0.0/8"]})"));

    installRuleSources();
    UserRuleLines *lines = installedUserRuleLines().current();
    InternalNetworkSource *network = installedInternalNetworkSource().current();
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(network, nullptr);
    // Nothing before the first load, then the stored account data.
    EXPECT_EQ(lines->lines(true).value(), QList<QString>());
    EXPECT_TRUE(test::runTask([&]() -> QCoro::Task<bool> {
        co_await lines->ensureLoaded();
        co_return co_await network->ensureLoaded();
    }()));
    EXPECT_EQ(lines->lines(true).value(), QList<QString>{"DOMAIN-SUFFIX,a.example,DIRECT"});
    EXPECT_EQ(network->settings().cidrs, QList<QString>{"10.0.0.0/8"});
}

} // namespace
