// The configured-mode header line and the core-invocation health summary.

#include "stats/diagnostic_header_lines.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(DiagnosticHeaderLines, ConfiguredMode)
{
    struct Case
    {
        std::optional<QString> mode;
        std::optional<bool> tun;
        const char *line;
    };
    // An absent value is printed as "unknown", separately for each of the two fields, so a missing
    // mode does not hide a known tun state.
    const Case cases[] = {
        {QStringLiteral("rule"), false, "Client-Configured-Mode: rule (tun=false)"},
        {QStringLiteral("global"), true, "Client-Configured-Mode: global (tun=true)"},
        {std::nullopt, true, "Client-Configured-Mode: unknown (tun=true)"},
        {std::nullopt, std::nullopt, "Client-Configured-Mode: unknown (tun=unknown)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(configuredModeHeaderLines(c.mode, c.tun), QStringList{QString::fromLatin1(c.line)});
}

TEST(DiagnosticHeaderLines, InvokeHealthEntryCountsFailures)
{
    const QString name = QStringLiteral("getProxies");
    // The flag in each pair means success, so the single false entry is the one failure among 3
    // calls.
    EXPECT_EQ(invokeHealthEntryText(name, {{name, true}, {name, false}, {name, true}}),
              QStringLiteral("getProxies: 1/3 fail"));
    EXPECT_EQ(invokeHealthEntryText(name, {{name, true}, {name, true}}), QStringLiteral("getProxies: 0/2 fail"));
    // Without events the entry still reads 0/0, while the summary of an empty list is "no events".
    EXPECT_EQ(invokeHealthEntryText(name, {}), QStringLiteral("getProxies: 0/0 fail"));
}

TEST(DiagnosticHeaderLines, InvokeHealthSummaryGroupsByFirstAppearance)
{
    EXPECT_EQ(invokeHealthSummary({}), QStringLiteral("no events"));
    const QString a = QStringLiteral("getProxies");
    const QString b = QStringLiteral("changeProxy");
    // Events of the two names are interleaved, yet each name gets one entry, placed where it was
    // first seen. getProxies has true, false, true, thus 1/3; changeProxy has false, true, thus
    // 1/2.
    EXPECT_EQ(invokeHealthSummary({{a, true}, {b, false}, {a, false}, {a, true}, {b, true}}),
              QStringLiteral("getProxies: 1/3 fail, changeProxy: 1/2 fail"));
}

} // namespace
