// The client identity: the default user agent, the user's own, and the
// sanitising that keeps non-ASCII text out of the HTTP client.

#include "config/user_agent.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/scoped_package_info.h"

#include <gtest/gtest.h>

#include <QNetworkRequest>

namespace {

using namespace bw;

class UserAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The memory of texts already warned about outlives a single test, so it is cleared before
        // the warnings are counted.
        resetUserAgentWarningForTesting();
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    // The sink captures this fixture and must be gone before the fixture is.
    void TearDown() override { setAppLogListSink({}); }

    void setGlobalUa(std::optional<QString> ua)
    {
        ClashConfig config;
        config.globalUa = std::move(ua);
        container.set(patchClashConfigProvider, config);
    }

    // Keeps only the sanitising lines, so other log output does not disturb the counts.
    QStringList warnings() const { return logs.filter(QStringLiteral("[AppController] UA sanitised")); }

    test::ScopedPackageInfo package{PackageInfo{QStringLiteral("1.2.3"), {}, {}}};
    ProviderContainer container;
    QStringList logs;
};

TEST_F(UserAgentTest, TheDefaultNamesTheVersionAndStandsInForABlankSetting)
{
    const QString expected = QStringLiteral("Vornell/v1.2.3 clash-verge Platform/macos");
    EXPECT_EQ(defaultUserAgent(QStringLiteral("1.2.3")), expected);
    EXPECT_EQ(effectiveUserAgent(container), expected);
    // Spaces alone count as unset, so the default applies; a real value is trimmed.
    setGlobalUa(QStringLiteral("   "));
    EXPECT_EQ(effectiveUserAgent(container), expected);
    setGlobalUa(QStringLiteral(" mine/2 "));
    EXPECT_EQ(effectiveUserAgent(container), QStringLiteral("mine/2"));
}

TEST_F(UserAgentTest, NonAsciiGoesOutAsQuestionMarksWithOneWarningPerText)
{
    setGlobalUa(QStringLiteral("agent中/1"));
    QNetworkRequest request;
    applyClientIdentity(request, container);
    // One character gives one question mark, although it takes three bytes in UTF-8.
    EXPECT_EQ(request.header(QNetworkRequest::UserAgentHeader).toString(), QStringLiteral("agent?/1"));
    // The same text again must not log a second time.
    applyClientIdentity(request, container);
    ASSERT_EQ(warnings().size(), 1);
    // The warning quotes the text as it was before the replacement.
    EXPECT_TRUE(warnings().first().contains(QStringLiteral("raw=\"agent中/1\"")));

    // A tab is ASCII but a control character, so it is replaced too. As a new text it brings the
    // second warning.
    EXPECT_EQ(sanitizeUserAgent(QStringLiteral("tab\there")), QStringLiteral("tab?here"));
    EXPECT_EQ(warnings().size(), 2);
    EXPECT_EQ(sanitizeUserAgent(QStringLiteral("plain")), QStringLiteral("plain"));
    // A text that needs no replacement logs nothing, so the count stays at 2.
    EXPECT_EQ(warnings().size(), 2);
}

} // namespace
