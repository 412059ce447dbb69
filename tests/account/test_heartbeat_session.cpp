// The heartbeat as the running app wires it, against the stand-in service:
// the reply's account status reaches the signed-in user and the coordinator,
// and the LAN count header follows the clients seen.

#include "account/auth_service.h"
#include "account/heartbeat_neighbours.h"
#include "account/session_activation.h"
#include "api/api_client.h"
#include "api/lan_client_count.h"
#include "api/meta_side_effects.h"
#include "api/session_tokens.h"
#include "config/subscription_revision_coordinator.h"
#include "diagnostics/lan_client_tracker.h"
#include "stand_in_session_fixture.h"
#include "support/service_request_log.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::ServiceClient;

using Session = test::StandInSessionCore;

// A count source whose number the test sets by hand, so that a drop can be staged between two
// heartbeats.
class SeenLanClients final : public LanClientCountSource
{
public:
    int currentCount() const override { return count; }
    int count = 0;
};

// Adds to the signed-in session what the heartbeat needs around it: a LAN count source, a revision
// coordinator, and the receivers through which a reply's side effects reach that coordinator.
class HeartbeatSessionTest : public test::StandInSessionTest<Session>
{
protected:
    class Receivers final : public MetaEffectReceivers
    {
    public:
        explicit Receivers(SubscriptionRevisionCoordinator &c) : m_c(c) {}
        SubscriptionRevisionCoordinator &revisionCoordinator() override { return m_c; }

    private:
        SubscriptionRevisionCoordinator &m_c;
    };

    void SetUp() override
    {
        StandInSessionTest::SetUp();
        setLanClientCountSource(&lan);
    }
    // The coordinator is reset while the session still stands. The count source is a process-wide
    // pointer to a member of this fixture, so it is cleared before the fixture goes away.
    void TearDown() override
    {
        coordinator.resetCoordinatorForLogout();
        setLanClientCountSource(nullptr);
        StandInSessionTest::TearDown();
    }

    // Logs in over the real API path, stores both tokens, then activates the session and fetches
    // the user. The tokens are written first because the activation is handed none of them, just
    // the current generation and a label.
    void signInDemo()
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().postJson(
            QStringLiteral("/client-api/v1/auth/login"),
            Json{{"email", "demo@brindlewave.test"}, {"password", "demo-pass-2026"}}, ApiPostOptions{false}));
        // Checked before the data is read, since the lines below dereference it without a test of
        // their own.
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kAccessTokenKey),
                                          QString::fromStdString((*reply.data)["access_token"].get<std::string>())));
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kRefreshTokenKey),
                                          QString::fromStdString((*reply.data)["refresh_token"].get<std::string>())));
        ASSERT_TRUE(activateStoredSession(fence().authGeneration(), QStringLiteral("test")));
        ASSERT_TRUE(runTask(auth().fetchUserInfo()));
    }

    void control(const QString &target, const Json &body)
    {
        const auto reply = ServiceClient::plain(service->controlPort(), QStringLiteral("POST"), target,
                                                QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // The "X-Lan-Count" each heartbeat carried, none where it had none.
    QList<std::optional<QString>> sentLanCounts() const
    {
        QList<std::optional<QString>> out;
        for (const Json &line : test::serviceRequestLog(service->requestLogPath(),
                                                        QString::fromLatin1(kHeartbeatPath))) {
            std::optional<QString> count;
            // Each header is a name and value pair. If the name came twice, the later value would
            // win.
            for (const Json &header : line["headers"])
                if (header[0] == "X-Lan-Count")
                    count = QString::fromStdString(header[1].get<std::string>());
            // Appended for a heartbeat without the header as well, so the position in the list is
            // the number of the heartbeat.
            out.append(count);
        }
        return out;
    }

    SeenLanClients lan;
    SessionRevisionNeighbours neighbours;
    // In place before the coordinator is constructed and removed after it is destroyed, because
    // members are built in the order of declaration and torn down in reverse. The receivers follow
    // the coordinator for the same reason: they hold a reference to it.
    ScopedOverride<RevisionCoordinatorNeighbours *> useNeighbours{installedRevisionCoordinatorNeighbours(), &neighbours};
    SubscriptionRevisionCoordinator coordinator;
    Receivers receivers{coordinator};
    ScopedOverride<MetaEffectReceivers *> useReceivers{installedMetaEffectReceivers(), &receivers};
};

// Three heartbeats tell both stories: the account goes from active to disabled between the first
// and the second, and the LAN count goes from 2 to 0 and then stays there.
TEST_F(HeartbeatSessionTest, ADisabledAccountReachesTheUserAndTheLanCountIsReportedUntilItDrops)
{
    signInDemo();
    coordinator.start();

    lan.count = 2;
    runTask(coordinator.heartbeat());
    EXPECT_EQ(coordinator.heartbeatAccountStatus().value(), QStringLiteral("active"));
    EXPECT_TRUE(coordinator.storedRevision()) << "the reply's revision is the baseline";

    control(QStringLiteral("/accounts"), Json{{"email", "demo@brindlewave.test"}, {"status", "disabled"}});
    lan.count = 0;
    runTask(coordinator.heartbeat());
    EXPECT_EQ(coordinator.heartbeatAccountStatus().value(), QStringLiteral("disabled"));
    // The status must not stop at the coordinator; the gate that blocks the account has to know
    // the reason too.
    EXPECT_EQ(AccountStatusGate::instance().reason(), BlockReason::disabled);

    runTask(coordinator.heartbeat());
    // The drop from 2 to 0 is sent once as "0". The third heartbeat again sees 0, but with 0
    // already reported it carries no header.
    EXPECT_EQ(sentLanCounts(), (QList<std::optional<QString>>{QStringLiteral("2"), QStringLiteral("0"), std::nullopt}));
}

// The LAN client tracker as the heartbeat's source: its list's size goes out,
// a drop to none is reported once, and a stop (sign-out) forgets the count.
TEST_F(HeartbeatSessionTest, TheTrackersListIsTheCountTheHeartbeatSends)
{
    signInDemo();
    coordinator.start();
    LanClientTracker tracker;
    // Replaces the hand-set source that SetUp installed, so the numbers now come from the
    // tracker's own list.
    setLanClientCountSource(&tracker);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    tracker.lanClients().set({LanClient{QStringLiteral("192.168.1.20"), now, now, 0, 0},
                              LanClient{QStringLiteral("192.168.1.30"), now, now, 0, 0}});
    runTask(coordinator.heartbeat());
    EXPECT_EQ(tracker.lastReportedCount(), 2);
    tracker.lanClients().set({});
    runTask(coordinator.heartbeat());
    runTask(coordinator.heartbeat());
    EXPECT_EQ(sentLanCounts(), (QList<std::optional<QString>>{QStringLiteral("2"), QStringLiteral("0"), std::nullopt}));

    // Reports a count of 1 and then stops the tracker. Had the stop kept that 1 as the last
    // report, the next heartbeat would send a "0" for the drop.
    tracker.lanClients().set({LanClient{QStringLiteral("192.168.1.20"), now, now, 0, 0}});
    runTask(coordinator.heartbeat());
    tracker.stop();
    EXPECT_TRUE(tracker.lanClients().value().isEmpty());
    runTask(coordinator.heartbeat());
    // Skips the three heartbeats already checked above and looks at the two since then.
    EXPECT_EQ(sentLanCounts().mid(3), (QList<std::optional<QString>>{QStringLiteral("1"), std::nullopt}))
        << "after a stop nothing was reported, so no drop is sent";
    // The tracker is a local object, so the process-wide pointer has to leave it before the test
    // returns; TearDown still works with the coordinator before it clears the source.
    setLanClientCountSource(&lan);
}

} // namespace
