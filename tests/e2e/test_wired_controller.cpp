// The seams the app controller, the subscription and the observers reach
// through, as the shipped app connects them, driven through the screens: the
// chain proxy page's save re-applies and the core runs the chain, an apply
// that finds the profile gone fetches it from the service again, and an
// account the service reports expired is refused before any start.
#include "road_steps.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

const QString kClashConfig = QStringLiteral("/client-api/v1/subscription/clash-config");
const QString kExitGroup = QStringLiteral("🏠 自定义出口");
const QString kEntryGroup = QStringLiteral("🚪 链式入口");
const QString kChainOnNotice = QStringLiteral("已启用：主代理列表多出「🏠 自定义出口」组，自行选择即可");

class WiredController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
        // The stand-in core notes every document it is given.
        appliedLog = QDir(road.rootPath()).filePath(QStringLiteral("core-applied.jsonl"));
        qputenv("BRINDLEWAVE_CORE_APPLIED_LOG", appliedLog.toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("BRINDLEWAVE_CORE_APPLIED_LOG");
        qunsetenv("BRINDLEWAVE_CORE_CAPS");
    }

    // What the core was given, oldest first.
    QList<QJsonObject> applied() const
    {
        QList<QJsonObject> documents;
        QFile file(appliedLog);
        if (!file.open(QIODevice::ReadOnly))
            return documents;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                documents.append(QJsonDocument::fromJson(line).object());
        return documents;
    }

    // The seams the run reached without their owner, outside the subsystems
    // not built yet.
    QStringList unexpectedPlaceholders() const { return bw::e2e::unexpectedPlaceholders(road.placeholdersReached()); }

    Road road;
    QString appliedLog;
};

// The exit node of that port as the core runs it (dialled through the chain's
// entry group) and the exit group leading to it; false while either is missing.
bool runsChainExit(const QJsonObject &document, int port)
{
    const QJsonArray proxies = document.value(QStringLiteral("proxies")).toArray();
    const bool exit = std::any_of(proxies.begin(), proxies.end(), [port](const QJsonValue &v) {
        const QJsonObject p = v.toObject();
        return p.value(QStringLiteral("type")).toString() == QLatin1String("socks5") &&
               p.value(QStringLiteral("server")).toString() == QLatin1String("127.0.0.1") &&
               p.value(QStringLiteral("port")).toInt() == port &&
               p.value(QStringLiteral("dialer-proxy")).toString() == kEntryGroup;
    });
    const QJsonArray groups = document.value(QStringLiteral("proxy-groups")).toArray();
    const bool group = std::any_of(groups.begin(), groups.end(), [](const QJsonValue &v) {
        return v.toObject().value(QStringLiteral("name")).toString() == kExitGroup;
    });
    return exit && group;
}

// The sealed documents of the account's profiles (not their raw copies).
QStringList profileDocuments(const Road &r)
{
    QStringList found;
    QDirIterator it(QDir(r.rootPath()).filePath(QStringLiteral("data")), {QStringLiteral("*.bin")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/profiles/")) && !path.endsWith(QStringLiteral(".raw.bin")))
            found.append(path);
    }
    return found;
}

QString textOf(const Road &r, const char *name)
{
    return r.shownText(QString::fromLatin1(name));
}

// The chain page takes a new action: the one before it has ended.
bool chainPageFree(const Road &r)
{
    QQuickItem *save = r.item(QStringLiteral("chainProxySave"));
    return save && save->isVisible() && save->isEnabled();
}

// Types a one-line exit node into the chain page's editor and saves it; waits
// for the save to end (the saved card shows the node's address). The page
// takes one action at a time, so it first waits for the one before to end.
QCoro::Task<bool> saveExitNode(Road &r, int port, QStringList &failures)
{
    const QString node = QStringLiteral("{name: home, type: socks5, server: 127.0.0.1, port: %1, udp: true}").arg(port);
    if (!co_await Road::until([&r] { return chainPageFree(r); }, 30s) || !r.type(QStringLiteral("exitNodePasteEditor"), node) ||
        !r.click(QStringLiteral("chainProxySave"))) {
        failures.append(QStringLiteral("the exit node could not be entered on the chain page"));
        co_return false;
    }
    const auto savedAddress = [&r] {
        QQuickItem *row = r.item(QStringLiteral("savedExitNodeAddress"));
        return row && row->isVisible() ? row->property("value").toString() : QString();
    };
    if (!co_await Road::until([&] { return savedAddress().endsWith(QStringLiteral(":%1").arg(port)); }, 20s)) {
        failures.append(QStringLiteral("the saved exit node never showed port %1; shown: ").arg(port) +
                        r.visibleNames().join(' '));
        co_return false;
    }
    co_return true;
}

TEST_F(WiredController, TheChainPageReachesTheCoreAndAMissingProfileIsFetchedAgain)
{
    // A core without the sealed ready slot: every apply reads the stored
    // profile, so the one after its loss finds nothing.
    qputenv("BRINDLEWAVE_CORE_CAPS", R"({"handoff":[2]})");
    QStringList failures;
    QStringList snacks;
    int fetchesBeforeHeal = -1;
    int fetchesAfterHeal = -1;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto noteSnacks = [&] {
            const QString shown = textOf(r, "appSnackBarText");
            if (!shown.isEmpty() && (snacks.isEmpty() || snacks.last() != shown))
                snacks.append(shown);
        };
        if (!co_await bw::e2e::signInAsDemo(r, failures)) {
            Road::requestQuit();
            co_return;
        }
        // The account's profile is applied and sealed on disk.
        if (!co_await Road::until([&] { return !applied().isEmpty() && !profileDocuments(r).isEmpty(); }, 60s))
            failures.append(QStringLiteral("the account's profile never reached the core"));

        // The profile's sealed document goes missing; connecting fetches it
        // from the service again instead of failing the apply, and the core
        // is given the fetched profile.
        fetchesBeforeHeal = int(r.serviceRequests(kClashConfig).size());
        const qsizetype appliedBeforeHeal = applied().size();
        for (const QString &path : profileDocuments(r))
            QFile::remove(path);
        if (!co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s) ||
            !r.click(QStringLiteral("connectButton")))
            failures.append(QStringLiteral("the connect button could not be pressed"));
        co_await Road::until([&] { return r.serviceRequests(kClashConfig).size() > fetchesBeforeHeal; }, 30s);
        fetchesAfterHeal = int(r.serviceRequests(kClashConfig).size());
        if (!co_await Road::until([&] { return applied().size() > appliedBeforeHeal; }, 30s))
            failures.append(QStringLiteral("the fetched profile never reached the core"));

        // The chain page: a node saved while the chain is off is only
        // stored; switching it on re-applies, and so does the next save.
        if (!r.click(QStringLiteral("railItem_tools")) ||
            !co_await Road::until([&] { return r.settled(QStringLiteral("toolsRow_chainProxy")); }, 20s) ||
            !r.click(QStringLiteral("toolsRow_chainProxy")) ||
            !co_await Road::until([&] { return r.settled(QStringLiteral("exitNodePasteEditor")); }, 20s)) {
            failures.append(QStringLiteral("the chain proxy page never opened; shown: ") + r.visibleNames().join(' '));
        } else if (co_await saveExitNode(r, 1080, failures)) {
            if (!r.click(QStringLiteral("chainProxySwitch")) ||
                !co_await Road::until([&] { return r.settled(QStringLiteral("chainProxyDialogYes")); }, 10s) ||
                !r.click(QStringLiteral("chainProxyDialogYes")))
                failures.append(QStringLiteral("the chain could not be switched on"));
            if (!co_await Road::until([&] {
                    noteSnacks();
                    return !applied().isEmpty() && runsChainExit(applied().last(), 1080);
                }, 30s))
                failures.append(QStringLiteral("switching the chain on never gave the core the exit node"));
            // Its re-apply may have queued behind another apply; the notice
            // still tells what that apply did.
            if (!co_await Road::until([&] {
                    noteSnacks();
                    return chainPageFree(r) && snacks.contains(kChainOnNotice);
                }, 30s))
                failures.append(QStringLiteral("switching the chain on never said it was applied; shown: ") +
                                snacks.join(QStringLiteral(" | ")));
            if (co_await saveExitNode(r, 1081, failures) && !co_await Road::until([&] {
                    noteSnacks();
                    return runsChainExit(applied().last(), 1081);
                }, 30s))
                failures.append(QStringLiteral("saving a new exit node never gave it to the core"));
            co_await Road::until([&] {
                noteSnacks();
                return snacks.contains(QStringLiteral("已保存，并已立即应用最新配置"));
            }, 20s);
        }
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_GT(fetchesAfterHeal, fetchesBeforeHeal) << "the self-healing fetch never reached the service";
    EXPECT_FALSE(log.contains(QStringLiteral("线路配置更新失败"))) << log.right(3000).toStdString();
    EXPECT_TRUE(snacks.contains(QStringLiteral("已保存，并已立即应用最新配置"))) << snacks.join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("applyProfile(force=true) — nobody attached")));
    EXPECT_TRUE(unexpectedPlaceholders().isEmpty()) << unexpectedPlaceholders().join(' ').toStdString();
    EXPECT_TRUE(road.filesHolding("proxies:").isEmpty()) << road.filesHolding("proxies:").join(' ').toStdString();
}

TEST_F(WiredController, AnExpiredAccountIsShownItsBlockInsteadOfStarting)
{
    ASSERT_TRUE(road.serviceControl(
        "POST", "/accounts", R"({"email":"demo@brindlewave.test","status":"expired","has_bought":true})"));
    QStringList failures;
    QString blockText;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            // The first press may land while the profile is still applied.
            for (int attempt = 0; attempt < 3 && blockText.isEmpty(); ++attempt) {
                co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s);
                r.click(QStringLiteral("connectButton"));
                if (co_await Road::until([&r] { return r.settled(QStringLiteral("accountBlockedText")); }, 10s))
                    blockText = textOf(r, "accountBlockedText");
            }
            if (blockText.isEmpty())
                failures.append(QStringLiteral("connect never showed the account's block; shown: ") +
                                r.visibleNames().join(' '));
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(blockText.toStdString(), "套餐已到期，请续费后继续使用。");
    EXPECT_FALSE(road.machineState(QStringLiteral("/network/services")).contains(QByteArray::number(road.mixedPort())))
        << "the system proxy was pointed at the core";
}

} // namespace
