// The configured-mode header line with the capture behind it, and the
// core-invocation health summary.

#include "stats/diagnostic_header_lines.h"

#include "models/records/app_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
    EXPECT_EQ(invokeHealthEntryText(name, {{name, true}, {name, false}, {name, true}}),
              QStringLiteral("getProxies: 1/3 fail"));
    EXPECT_EQ(invokeHealthEntryText(name, {{name, true}, {name, true}}), QStringLiteral("getProxies: 0/2 fail"));
    EXPECT_EQ(invokeHealthEntryText(name, {}), QStringLiteral("getProxies: 0/0 fail"));
}

TEST(DiagnosticHeaderLines, ACaptureFailureLeavesOnlyThatFieldMissing)
{
    QStringList warnings;
    setAppLogListSink([&warnings](const Log &record) {
        if (record.logLevel == LogLevel::warning)
            warnings.append(record.payload);
    });
    const ConfiguredStateCapture tunFails = captureConfiguredState(
        {[] { return QStringLiteral("rule"); }, []() -> bool { throw std::runtime_error("settings unreadable"); }});
    const ConfiguredStateCapture modeFails = captureConfiguredState(
        {[]() -> QString { throw std::runtime_error("no mode"); }, [] { return true; }});
    setAppLogListSink({});

    EXPECT_EQ(tunFails, (ConfiguredStateCapture{QStringLiteral("rule"), std::nullopt}));
    EXPECT_EQ(configuredModeHeaderLines(tunFails), QStringList{"Client-Configured-Mode: rule (tun=unknown)"});
    EXPECT_EQ(modeFails, (ConfiguredStateCapture{std::nullopt, true}));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings.at(0).endsWith("[UploadBundleBuilder] capture tun failed: settings unreadable"));
    EXPECT_TRUE(warnings.at(1).endsWith("[UploadBundleBuilder] capture mode failed: no mode"));
}

TEST(DiagnosticHeaderLines, InvokeHealthSummaryGroupsByFirstAppearance)
{
    EXPECT_EQ(invokeHealthSummary({}), QStringLiteral("no events"));
    const QString a = QStringLiteral("getProxies");
    const QString b = QStringLiteral("changeProxy");
    EXPECT_EQ(invokeHealthSummary({{a, true}, {b, false}, {a, false}, {a, true}, {b, true}}),
              QStringLiteral("getProxies: 1/3 fail, changeProxy: 1/2 fail"));
}

} // namespace
