// The process listing and the rival-app match, pure and against the ps
// stand-in.

#include "models/records/app_log.h"
#include "standins/test_macos_fixture.h"
#include "system_proxy/rival_apps.h"

#include <algorithm>

using namespace bw;
using namespace bw::test;

namespace {

TEST(RivalApps, ListingsMatchTheTableOncePerProductAndNeverUs)
{
    struct Row
    {
        const char *name;
        QString psOutput;
        QStringList products;
    };
    const Row rows[] = {
        {"a header and the full path of ClashX",
         QStringLiteral("COMMAND\n/Applications/ClashX.app/Contents/MacOS/ClashX\n/usr/sbin/cfprefsd\n"),
         {QStringLiteral("ClashX")}},
        {"our own client family is never a rival",
         QStringLiteral("/Applications/Brindlewave.app/Contents/MacOS/vornellcore\nVornell\nVornellHelperService\n"), {}},
        {"one product per process, the first table row wins, sorted and distinct",
         QStringLiteral("  /opt/bin/xray  \n\n/usr/local/bin/clash\nmihomo\n/Applications/Clash Verge.app/Contents/MacOS/clash-verge\n/x/Surge\nwg\n"),
         {QStringLiteral("Clash Verge"), QStringLiteral("Mihomo / Clash core"), QStringLiteral("Surge"),
          QStringLiteral("V2Ray / Xray"), QStringLiteral("WireGuard")}},
        {"names match exactly, not by part", QStringLiteral("clashx-helper\nxray2\nmy-openvpn\n"), {}},
        {"garbage reads as no rival", QStringLiteral("\x01\x02///\n\r\n/\n\xff\xfe"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(matchRivalApps(parsePsCommands(row.psOutput)), row.products);
    }
    EXPECT_EQ(parsePsCommands(QStringLiteral("Command\n/a/B c\n\nd/\n")), QStringList({QStringLiteral("b c")}));
}

TEST(RivalApps, SquashForLogFlattensAndCuts)
{
    EXPECT_EQ(squashForLog(QStringLiteral("  ps: bad\r\nflag\n ")), QStringLiteral("ps: bad flag"));
    const QString longText(250, QLatin1Char('x'));
    EXPECT_EQ(squashForLog(longText), QString(200, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(squashForLog(QString(200, QLatin1Char('y'))), QString(200, QLatin1Char('y')));
}

class ProcessListingTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        setAppLogListSink([this](const Log &l) { m_lines.append(l.payload); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        MacosToolsTest::TearDown();
    }
    bool logged(const QString &part) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &l) { return l.contains(part); });
    }
    QStringList m_lines;
};

TEST_F(ProcessListingTest, PsListsTheRunningRivals)
{
    set("/processes", Json::array({{{"pid", 812}, {"comm", "/Applications/ClashX.app/Contents/MacOS/ClashX"}},
                                   {{"pid", 901}, {"comm", "/Applications/Brindlewave.app/Contents/MacOS/vornellcore"}}}));
    const RunningProcesses listing = runTask(listRunningProcesses());
    EXPECT_TRUE(listing.ok);
    EXPECT_TRUE(listing.names.contains(QStringLiteral("clashx")));
    EXPECT_EQ(runTask(detectRunningConflicts()), QStringList({QStringLiteral("ClashX")}));
}

TEST_F(ProcessListingTest, AFailingPsGivesNothingAndSaysWhy)
{
    struct Row
    {
        const char *name;
        Json fault;
        QString warning;
    };
    const std::string noisy = "ps: first line\nsecond line " + std::string(300, 'z');
    const Row rows[] = {
        {"a non-zero exit", {{"tool", "ps"}, {"exit", 1}, {"stderr", noisy}},
         QStringLiteral("[proxy-conflict] ps exit=1 stderr=ps: first line second line ") + QString(173, QLatin1Char('z')) +
             QStringLiteral("… — returning empty (ok=false)")},
        {"a hang", {{"tool", "ps"}, {"hang", true}},
         QStringLiteral("[proxy-conflict] process enumeration timed out (2000ms; tasklist/ps wedged?)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        set("/processes", Json::array({{{"pid", 812}, {"comm", "ClashX"}}}));
        addFault(row.fault);
        m_lines.clear();
        const RunningProcesses listing = runTask(listRunningProcesses());
        EXPECT_FALSE(listing.ok);
        EXPECT_TRUE(listing.names.isEmpty());
        EXPECT_TRUE(logged(row.warning)) << m_lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(runTask(detectRunningConflicts()).isEmpty());
    }
}

} // namespace
