// The policy refresh against the stand-in service in process, on a fake
// clock: which announcements fetch, the single flight, the cool-down after a
// failed fetch, the documents that are not installed, the stored records and
// their order, the boot's restore and the sign-out.

#include "failover/policy_refresh_coordinator.h"

#include "account/secure_storage.h"
#include "account/stand_in_session_fixture.h"
#include "api/api_domain_catalog.h"
#include "api/meta_side_effects.h"
#include "core/core_client.h"
#include "core/core_ipc_client.h"
#include "failover/prefs_write_seam.h"
#include "failover/region_failover_manager.h"
#include "platform/state/provider_container.h"
#include "support/service_request_log.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;
using test::ServiceClient;
using test::waitUntil;

const QString kPolicyPath = QString::fromLatin1(kFailoverPolicyPath);

class PolicyRefreshTest : public test::StandInSessionTest<test::StandInSessionCore>
{
protected:
    void SetUp() override
    {
        StandInSessionTest::SetUp();
        signIn();
        ASSERT_EQ(runTask(auth().init()), AuthInitResult::authenticated);
        ASSERT_TRUE(auth().currentUser().value());
        userId = auth().currentUser().value()->id;
        coordinator = makeCoordinator();
    }

    void TearDown() override
    {
        setFailoverPrefsWriteRunner({});
        coordinator.reset();
        StandInSessionTest::TearDown();
    }

    void signIn()
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().postJson(
            QStringLiteral("/client-api/v1/auth/login"),
            Json{{"email", service::kDefaultDemoEmail}, {"password", service::kDefaultDemoPassword}},
            ApiPostOptions{false}));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kAccessTokenKey),
                                          fromStd((*reply.data)["access_token"].get<std::string>())));
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kRefreshTokenKey),
                                          fromStd((*reply.data)["refresh_token"].get<std::string>())));
    }

    std::shared_ptr<PolicyRefreshCoordinator> makeCoordinator()
    {
        auto made = std::make_shared<PolicyRefreshCoordinator>(
            nullptr, [this](const FailoverPolicyDocument &document) { installed.append(document); });
        made->setUserId(userId);
        made->setBuildCode(100);
        return made;
    }

    qsizetype policyGets() const { return test::serviceRequestLog(service->requestLogPath(), kPolicyPath).size(); }

    void announce(qint64 revision) { runTask(coordinator->receiveRevision(revision)); }

    void control(const QString &method, const QString &target, const Json &body = Json())
    {
        const auto reply = ServiceClient::plain(service->controlPort(), method, target,
                                                body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    qint64 servedRevision()
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().getJson(kPolicyPath));
        return (*reply.data)["policy_revision"].get<qint64>();
    }

    std::optional<QString> stored(const char *key) const { return prefs.getString(QString::fromLatin1(key)); }
    std::optional<qint64> storedInt(const char *key) const { return prefs.getInt(QString::fromLatin1(key)); }

    QStringList coordinatorLines() const
    {
        QStringList out;
        for (const Log &l : logs)
            if (l.payload.contains(QStringLiteral("[PolicyRefreshCoordinator]")) ||
                l.payload.contains(QStringLiteral("[secure-storage]")))
                out.append(l.payload);
        return out;
    }
    bool loggedLine(const QString &part) const { return coordinatorLines().join(u'\n').contains(part); }

    qint64 userId = 0;
    std::shared_ptr<PolicyRefreshCoordinator> coordinator;
    QList<FailoverPolicyDocument> installed;
};

TEST_F(PolicyRefreshTest, OnlyANewerAnnouncementFetchesAndARunningFetchAbsorbsTheOthers)
{
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kFailoverPolicyRevisionKey), 7));
    announce(7);
    announce(3);
    EXPECT_EQ(policyGets(), 0);

    // Two announcements while the first fetch waits for its reply.
    QCoro::Task<> first = coordinator->receiveRevision(8);
    EXPECT_TRUE(coordinator->inFlight());
    QCoro::Task<> second = coordinator->receiveRevision(8);
    QCoro::Task<> third = coordinator->receiveRevision(9);
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_EQ(policyGets(), 1);
    ASSERT_EQ(installed.size(), 1);
    EXPECT_FALSE(coordinator->inFlight());

    // The served document is older than the announcement: it is what is
    // installed and stored, and the same announcement fetches again.
    const qint64 served = installed[0].policyRevision;
    EXPECT_LT(served, 8);
    EXPECT_EQ(coordinator->revision(), served);
    EXPECT_EQ(storedInt(kFailoverPolicyRevisionKey), served);
    EXPECT_TRUE(loggedLine(QStringLiteral("policy revision %1 applied (target=8, killSwitch=false, globalPause=false, lines=")
                               .arg(served)));
    announce(served);
    EXPECT_EQ(policyGets(), 1);
    announce(8);
    EXPECT_EQ(policyGets(), 2);
}

TEST_F(PolicyRefreshTest, EachControlFaultCoolsDownAMinuteAndKeepsTheLastDocument)
{
    struct Case
    {
        const char *name;
        Json rule;
    };
    const QList<Case> cases{
        {"service code", {{"action", "code"}, {"code", 5001}, {"message", "busy"}}},
        {"dropped connection", {{"action", "drop"}}},
        {"malformed JSON", {{"action", "malformed_json"}}},
        {"data that is no object", {{"action", "code"}, {"code", 0}, {"data", Json::array({1, 2})}}},
        {"data that is text", {{"action", "code"}, {"code", 0}, {"data", "policy"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        coordinator = makeCoordinator();
        installed.clear();
        announce(1000);
        ASSERT_EQ(installed.size(), 1);
        const std::optional<QString> snapshot = stored(kFailoverPolicySnapshotKey);
        ASSERT_TRUE(snapshot);
        const qint64 before = policyGets();

        Json rule = c.rule;
        rule["path"] = toStd(kPolicyPath);
        script(rule);
        logs.clear();
        announce(1001);
        control(QStringLiteral("DELETE"), QStringLiteral("/faults"));
        EXPECT_TRUE(loggedLine(QStringLiteral("fetch failed code=")));
        EXPECT_TRUE(loggedLine(QStringLiteral("; cooling down 60s")));
        EXPECT_EQ(installed.size(), 1);
        EXPECT_EQ(stored(kFailoverPolicySnapshotKey), snapshot);
        ASSERT_TRUE(coordinator->cooldownUntilMs());
        const qint64 afterFault = policyGets();
        EXPECT_GT(afterFault, before);

        // Announcements inside the minute send nothing; the first after it fetches.
        fakeClock.advance(*coordinator->cooldownUntilMs() - fakeClock.monotonicMs() - 1);
        announce(1002);
        EXPECT_EQ(policyGets(), afterFault);
        fakeClock.advance(1);
        announce(1002);
        EXPECT_EQ(policyGets(), afterFault + 1);
        EXPECT_EQ(installed.size(), 2);
        EXPECT_FALSE(coordinator->cooldownUntilMs());
    }
}

TEST_F(PolicyRefreshTest, ANewerSchemaKeepsTheSnapshotAndTheInstalledDocument)
{
    announce(1000);
    ASSERT_EQ(installed.size(), 1);
    const std::optional<QString> snapshot = stored(kFailoverPolicySnapshotKey);
    const std::optional<qint64> revision = storedInt(kFailoverPolicyRevisionKey);

    control(QStringLiteral("POST"), QStringLiteral("/failover-policy"), Json{{"schema_version", 2}});
    announce(1000);
    EXPECT_EQ(installed.size(), 1);
    EXPECT_EQ(stored(kFailoverPolicySnapshotKey), snapshot);
    EXPECT_EQ(storedInt(kFailoverPolicyRevisionKey), revision);
    EXPECT_TRUE(coordinator->cooldownUntilMs());
    EXPECT_TRUE(loggedLine(QStringLiteral("; keeping old snapshot, user must upgrade client")));
}

TEST_F(PolicyRefreshTest, AnotherUsersDocumentClearsTheRecordsAndInstallsTheDefault)
{
    announce(1000);
    ASSERT_EQ(installed.size(), 1);
    coordinator->setUserId(userId + 1);
    announce(2000);
    ASSERT_EQ(installed.size(), 2);
    EXPECT_EQ(installed[1], defaultFailoverPolicyDocument());
    EXPECT_EQ(stored(kFailoverPolicySnapshotKey), QStringLiteral("{}"));
    EXPECT_EQ(storedInt(kFailoverPolicyRevisionKey), 0);
    EXPECT_EQ(storedInt(kFailoverPolicyFetchedAtKey), 0);
    EXPECT_EQ(stored(kFailoverPolicyScopeKey), QStringLiteral("{}"));
    EXPECT_FALSE(coordinator->revision());
    EXPECT_FALSE(coordinator->cooldownUntilMs());
    EXPECT_TRUE(loggedLine(QStringLiteral("; clearing account-level cache")));
    // No cool-down: the next announcement asks again.
    const qint64 sent = policyGets();
    announce(2001);
    EXPECT_EQ(policyGets(), sent + 1);
}

TEST_F(PolicyRefreshTest, TheRecordsAreWrittenInOrderAndARefusedIntegerInstallsNothing)
{
    prefs.clearWriteLog();
    announce(1000);
    ASSERT_EQ(installed.size(), 1);
    QStringList policyWrites;
    for (const QString &key : prefs.writtenKeys())
        if (key.startsWith(QStringLiteral("client_failover_")))
            policyWrites.append(key);
    EXPECT_EQ(policyWrites, (QStringList{QString::fromLatin1(kFailoverPolicySnapshotKey),
                                         QString::fromLatin1(kFailoverPolicyRevisionKey),
                                         QString::fromLatin1(kFailoverPolicyFetchedAtKey),
                                         QString::fromLatin1(kFailoverPolicyScopeKey),
                                         QString::fromLatin1(kFailoverSchemaVersionKey),
                                         QString::fromLatin1(kFailoverMinSupportedBuildKey)}));
    const Json scope = Json::parse(toStd(*stored(kFailoverPolicyScopeKey)));
    EXPECT_EQ(scope["user_id"], userId);
    EXPECT_EQ(loadFailoverPolicySnapshot(*stored(kFailoverPolicySnapshotKey), 100)->policyRevision,
              installed[0].policyRevision);

    // A refused snapshot or scope write still installs; the scope's is logged.
    prefs.refuseWritesTo({QString::fromLatin1(kFailoverPolicySnapshotKey), QString::fromLatin1(kFailoverPolicyScopeKey)});
    control(QStringLiteral("POST"), QStringLiteral("/failover-policy"), Json{{"kill_switch", true}});
    announce(1001);
    ASSERT_EQ(installed.size(), 2);
    EXPECT_TRUE(installed[1].killSwitch);
    EXPECT_TRUE(loggedLine(QStringLiteral("[secure-storage] saveFailoverPolicyScope persist failed: ")));

    // A refused integer ends the fetch before the install and reaches the caller.
    for (const char *key : {kFailoverPolicyRevisionKey, kFailoverPolicyFetchedAtKey, kFailoverSchemaVersionKey,
                            kFailoverMinSupportedBuildKey}) {
        SCOPED_TRACE(key);
        prefs.refuseWritesTo({QString::fromLatin1(key)});
        const qint64 before = policyGets();
        control(QStringLiteral("POST"), QStringLiteral("/failover-policy"), Json{{"global_pause", true}});
        const std::optional<qint64> revisionBefore = coordinator->revision();
        const std::exception_ptr failure =
            runTask(test::caughtFailureOf(coordinator->refreshPolicySingleFlight(5000))).error;
        ASSERT_TRUE(failure);
        EXPECT_TRUE(exceptionText(failure).contains(QStringLiteral("prefs flush returned false")));
        EXPECT_EQ(policyGets(), before + 1);
        EXPECT_EQ(installed.size(), 2);
        EXPECT_EQ(coordinator->revision(), revisionBefore);
        // The announcement path logs it and swallows it.
        logs.clear();
        announce(6000);
        EXPECT_TRUE(loggedLine(QStringLiteral("onRevisionReceived failed: ")));
        EXPECT_EQ(installed.size(), 2);
    }
}

TEST_F(PolicyRefreshTest, TheBootRestoresOrClearsTheStoredSnapshotWithItsReason)
{
    announce(1000);
    ASSERT_EQ(installed.size(), 1);
    const QString fetched = *stored(kFailoverPolicySnapshotKey);
    const QString otherUsers = [&] {
        Json j = Json::parse(toStd(fetched));
        j["scope"]["user_id"] = userId + 1;
        return fromStd(j.dump());
    }();

    struct Case
    {
        const char *name;
        std::optional<QString> snapshot;
        QString reason;
        bool restores;
        bool clears;
    };
    const QList<Case> cases{
        {"absent", std::nullopt, QStringLiteral("cold_cache"), false, false},
        {"cleared", QStringLiteral("{}"), QStringLiteral("post_restore_refresh"), true, false},
        {"fetched", fetched, QStringLiteral("post_restore_refresh"), true, false},
        {"not JSON", QStringLiteral("{\"policy_revision\":"), QStringLiteral("cache_corrupted"), false, true},
        {"newer schema", QStringLiteral("{\"schema_version\":3}"), QStringLiteral("cache_corrupted"), false, true},
        {"another user's", otherUsers, QStringLiteral("scope_mismatch"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        coordinator = makeCoordinator();
        installed.clear();
        ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kFailoverPolicyRevisionKey), 4));
        if (c.snapshot)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kFailoverPolicySnapshotKey), *c.snapshot));
        else
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kFailoverPolicySnapshotKey)));
        logs.clear();
        runTask(coordinator->startPolicyRefresh());

        EXPECT_EQ(installed.size(), c.restores ? 1 : 0);
        if (c.restores) {
            EXPECT_EQ(coordinator->revision(), 4);
            if (c.snapshot == QStringLiteral("{}"))
                EXPECT_EQ(installed[0].global, defaultFailoverPolicyDocument().global);
        }
        if (c.clears) {
            EXPECT_EQ(stored(kFailoverPolicySnapshotKey), QStringLiteral("{}"));
            EXPECT_EQ(storedInt(kFailoverPolicyRevisionKey), 0);
            EXPECT_FALSE(coordinator->revision());
        }
        if (c.reason == QStringLiteral("scope_mismatch"))
            EXPECT_TRUE(loggedLine(QStringLiteral("Cached snapshot user_id=%1 != current=%2; clearing.")
                                       .arg(userId + 1)
                                       .arg(userId)));

        // The proactive fetch comes 3 s later with the reason, and fetches.
        const qint64 before = policyGets();
        fakeClock.advance(kPolicyRefreshSoonDelayMs);
        const QString line = QStringLiteral("[PolicyRefreshCoordinator] proactive fetch (reason=%1)").arg(c.reason);
        ASSERT_TRUE(waitUntil([&] { return loggedLine(line); }));
        ASSERT_TRUE(waitUntil([&] { return !coordinator->inFlight() && policyGets() == before + 1; }));
    }
}

TEST_F(PolicyRefreshTest, SignOutRemovesTheAccountRecordsAndKeepsTheOthers)
{
    control(QStringLiteral("POST"), QStringLiteral("/failover-policy"), Json{{"kill_switch", true}});
    announce(1000);
    ASSERT_EQ(installed.size(), 1);
    for (const char *key : {"client_failover_kill_switch", "client_failover_global_pause", kFailoverUserToggleKey})
        ASSERT_TRUE(prefs.setBool(QString::fromLatin1(key), true));
    ASSERT_TRUE(prefs.setString(QStringLiteral("client_failover_sidecar_map"), QStringLiteral("{\"a\":1}")));
    ASSERT_TRUE(prefs.setString(QStringLiteral("client_failover_protocol_map"), QStringLiteral("{\"a\":\"ss\"}")));

    // A fetch is running when the session ends: its waiter is released and
    // its answer is neither stored nor installed.
    QCoro::Task<> running = coordinator->receiveRevision(2000);
    ASSERT_TRUE(coordinator->inFlight());
    QCoro::Task<> joined = coordinator->refreshPolicySingleFlight(2000);
    coordinator->resetPolicyCoordinatorOnSignOut();
    EXPECT_FALSE(coordinator->inFlight());
    runTask(std::move(joined));
    runTask(std::move(running));
    EXPECT_EQ(installed.size(), 1);
    EXPECT_EQ(coordinator->userId(), 0);
    EXPECT_EQ(coordinator->buildCode(), 100);
    EXPECT_FALSE(coordinator->revision());
    EXPECT_EQ(stored(kFailoverPolicySnapshotKey), QStringLiteral("{}"));

    // The account-state clearing of the sign-out.
    runTask(SecureStorage::clearAccountState(false));
    for (const char *gone : {kFailoverPolicySnapshotKey, kFailoverPolicyRevisionKey, kFailoverPolicyFetchedAtKey,
                             kFailoverPolicyScopeKey, "client_failover_sidecar_map", "client_failover_protocol_map"})
        EXPECT_FALSE(prefs.contains(QString::fromLatin1(gone))) << gone;
    for (const char *kept : {"client_failover_kill_switch", "client_failover_global_pause",
                             kFailoverMinSupportedBuildKey, kFailoverSchemaVersionKey, kFailoverUserToggleKey})
        EXPECT_TRUE(prefs.contains(QString::fromLatin1(kept))) << kept;

    // The next session reads the stored revision again at its first announcement.
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kFailoverPolicyRevisionKey), 3000));
    const qint64 sent = policyGets();
    announce(3000);
    EXPECT_EQ(policyGets(), sent);
    EXPECT_EQ(coordinator->revision(), 3000);
}

// The heartbeat's announcement reaches the coordinator as the running app's
// receivers hand it on, and the fetched document lands in the manager.
TEST_F(PolicyRefreshTest, APolicyPatchReachesTheRunningManagerThroughTheNextHeartbeat)
{
    class Receivers final : public MetaEffectReceivers
    {
    public:
        explicit Receivers(PolicyRefreshCoordinator &c) : m_coordinator(c) {}
        void policyRefreshOnRevisionReceived(qint64 revision) override { m_coordinator.onRevisionReceived(revision); }

    private:
        PolicyRefreshCoordinator &m_coordinator;
    };
    auto toManager = std::make_shared<PolicyRefreshCoordinator>();
    toManager->setUserId(userId);
    coordinator = toManager;
    Receivers receivers(*toManager);
    ScopedOverride<MetaEffectReceivers *> useReceivers(installedMetaEffectReceivers(), &receivers);
    CoreIpcClient ipc(root.file(QStringLiteral("no-core.sock")));
    CoreClient core(ipc);
    ProviderContainer container;
    RegionFailoverManager manager(container, core);
    ScopedOverride<RegionFailoverManager *> useManager(installedRegionFailoverManager(), &manager);

    const auto heartbeat = [] {
        const ApiEnvelope<Json> reply = runTask(apiClient().getJson(QString::fromLatin1(kHeartbeatPath)));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
    };
    heartbeat();
    const qint64 first = servedRevision();
    ASSERT_TRUE(waitUntil([&] { return manager.status.value().policyRevision == first && !toManager->inFlight(); }));

    control(QStringLiteral("POST"), QStringLiteral("/failover-policy"), Json{{"global_pause", true}});
    EXPECT_EQ(manager.status.value().policyRevision, first);
    heartbeat();
    ASSERT_TRUE(waitUntil([&] { return manager.status.value().policyRevision == first + 1; }));
    EXPECT_TRUE(manager.status.value().globalPause);
    EXPECT_TRUE(manager.policyDocument().globalPause);
}

} // namespace
} // namespace bw
