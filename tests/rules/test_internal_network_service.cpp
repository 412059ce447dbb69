/*
 * Checks adding, removing and loading internal network ranges and domain suffixes against
 * preferences held in memory. The fixture puts m_prefs in place of the installed store before a
 * test body runs, so service calls read and write it, and the tests can inspect the stored text or
 * count writes. Service calls are coroutines, and runTask brings one to its result before the next
 * starts.
 */
#include "rules/internal_network_service.h"

#include "platform/preferences.h"
#include "rules/user_rule_service.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

class InternalNetworkServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { m_usePreferences.emplace(installedPreferences(), &m_prefs); }
    void TearDown() override { m_usePreferences.reset(); }

    test::MemoryPreferences m_prefs;
    // Optional so that SetUp and TearDown choose when the override starts and ends; it ends while
    // m_prefs still exists.
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    InternalNetworkService m_service;
};

TEST_F(InternalNetworkServiceTest, CidrCapAppliesAgainAfterARemoval)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(test::runTask(m_service.addInternalCidr(QStringLiteral("10.%1.0.0/16").arg(i))));
    EXPECT_FALSE(test::runTask(m_service.addInternalCidr("172.16.0.0/12")));
    // Trimmed, this is the range added for i = 1, so it is a duplicate as well as one too many.
    EXPECT_FALSE(test::runTask(m_service.addInternalCidr(" 10.1.0.0/16 ")));
    EXPECT_TRUE(test::runTask(m_service.removeInternalCidr("10.3.0.0/16")));
    EXPECT_TRUE(test::runTask(m_service.addInternalCidr("172.16.0.0/12")));
    EXPECT_EQ(decodeInternalNetwork(*m_prefs.getString(kInternalNetworkKey)).cidrs.size(), 64);
}

TEST_F(InternalNetworkServiceTest, SuffixesCompareWithoutCaseAndMissingRemovalsWriteNothing)
{
    EXPECT_TRUE(test::runTask(m_service.addInternalDomainSuffix("Corp.Example ")));
    EXPECT_EQ(m_service.settings().domainSuffixes, QList<QString>{"corp.example"});
    EXPECT_FALSE(test::runTask(m_service.addInternalDomainSuffix("CORP.example")));
    m_prefs.clearWriteLog();
    EXPECT_FALSE(test::runTask(m_service.removeInternalDomainSuffix("other.example")));
    EXPECT_FALSE(test::runTask(m_service.removeInternalCidr("10.0.0.0/8")));
    EXPECT_EQ(m_prefs.writeCount(), 0);
    EXPECT_TRUE(test::runTask(m_service.removeInternalDomainSuffix(" CORP.EXAMPLE")));
    EXPECT_TRUE(m_service.settings().domainSuffixes.isEmpty());
}

TEST_F(InternalNetworkServiceTest, LoadReadsDefaultsAndHonoursAPendingSwitch)
{
    ASSERT_TRUE(m_prefs.setString(kInternalNetworkKey, R"({"cidrs":["10.0.0.0/8"]})"));
    // The setter loads the stored text first; otherwise the range written just above would be
    // missing from the settings.
    test::runTask(m_service.setInternalNetworkUseSystemDns(true));
    EXPECT_EQ(m_service.settings().cidrs, QList<QString>{"10.0.0.0/8"});
    EXPECT_TRUE(m_service.settings().useSystemDns);
    EXPECT_EQ(decodeInternalNetwork("[1]"), InternalNetworkSettings{});

    ASSERT_TRUE(m_prefs.setString(kScopeSwitchPendingKey, "x"));
    InternalNetworkService guarded;
    test::runTask(guarded.setInternalNetworkUseSystemDns(true));
    EXPECT_TRUE(guarded.isLoaded());
    EXPECT_EQ(guarded.settings(), InternalNetworkSettings{});
}

} // namespace
