// The connections page's view model over an in-process core and the real
// sampler on the fake clock: the list follows each sample while the page
// lives, the close actions send their action and then one fetch, and the
// live detail keeps its own hold.

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/core_stats_sampler.h"
#include "models/records/app_log.h"
#include "pages/connections/connections_view_model.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::waitUntil;

// One connection as the core would send it, before parsing. Only the id varies, so the tests can
// compare lists by id alone.
Json connection(const char *id)
{
    return Json{{"id", id},
                {"upload", 1},
                {"download", 2},
                {"start", "2026-01-01T08:00:00Z"},
                {"metadata", {{"network", "tcp"}, {"host", "example.test"}, {"process", "curl"}}},
                {"chains", Json::array({"DIRECT"})},
                {"rule", "MATCH"},
                {"rulePayload", ""}};
}

// Runs the view model against an in-process peer that plays the core. The peer's handler reads the
// listed and failing members at the time of each request, so a test changes the next answer by
// setting them before it lets a fetch happen.
class ConnectionsViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Log lines would otherwise go to whatever sink is set for the process; TearDown puts the
        // empty one back so that no later test inherits this one.
        setAppLogListSink([](const Log &) {});
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The peer joins the socket opened by the client, so the client must exist first. The wait
        // that follows is needed because the connection is only noticed while events are
        // processed.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // Counts each request before it chooses the answer, so failed fetches are counted as well.
        // A good answer is the JSON document written out as a string inside the reply; the failing
        // one is a string too, but its text is no such document.
        core.setHandler(ActionMethod::getConnections,
                        [this](const CoreTestPeer::Request &, CoreTestPeer &) -> std::optional<Json> {
                            ++fetches;
                            if (failing)
                                return Json("not a list");
                            Json items = Json::array();
                            for (const char *id : listed)
                                items.push_back(connection(id));
                            return Json(Json{{"connections", items}}.dump());
                        });
        sampler = std::make_unique<CoreStatsSampler>(CoreStatsSampler::fetchFrom(*client));
    }
    void TearDown() override
    {
        // The page gives back its hold on the sampler when it is destroyed, so it has to go while
        // the sampler is alive. The sampler in turn fetches through the client, which outlives it
        // as a member declared earlier.
        page.reset();
        sampler.reset();
        setAppLogListSink({});
    }

    // Building the page takes a hold on the sampler, and the first hold starts a fetch without any
    // movement of the clock.
    void open() { page = std::make_unique<ConnectionsViewModel>(*sampler, *client); }
    QStringList shown() const
    {
        QStringList out;
        for (const TrackerInfo &t : page->state().trackerInfos)
            out.append(t.id);
        return out;
    }
    // One tick of the sampler's timer, and its reply.
    void tick()
    {
        // The count is taken before the clock moves, so the wait ends only on a request made by
        // this tick. That request reaching the peer is not yet the reply reaching the sampler,
        // hence the settle afterwards. A failed ASSERT_TRUE leaves only this helper, and the
        // caller runs on.
        const int before = fetches;
        clock->advance(CoreStatsSampler::kTickMs);
        ASSERT_TRUE(waitUntil([&] { return fetches > before; }));
        settle();
    }
    // Runs a fixed number of event rounds, so it also ends when nothing is due. Checks that no
    // further fetch came need this: without it a late request would still sit in the queue and go
    // unseen.
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // Counts over the whole life of the peer and not since the last call, so each method is used
    // in only one case of the table below.
    int requestsOf(const char *method) const
    {
        int n = 0;
        for (const CoreTestPeer::Request &r : core.requests())
            n += r.method == QLatin1String(method);
        return n;
    }

    test::TempAppRoot root;
    // Declared before the sampler and therefore destroyed after it, so the sampler's timer does
    // not outlive the clock it runs on.
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    std::unique_ptr<CoreStatsSampler> sampler;
    std::unique_ptr<ConnectionsViewModel> page;
    // What the next successful fetch reports, in this order.
    std::vector<const char *> listed{"a"};
    bool failing = false;
    int fetches = 0;
};

TEST_F(ConnectionsViewModelTest, FollowsEachSampleWhileOpenAndLetsGoWhenClosed)
{
    open();
    EXPECT_EQ(sampler->holdCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringList{"a"}; })) << "the first hold fetches at once";
    EXPECT_EQ(page->rows().rowCount(), 1);

    // The old entry is put between two new ones: a list that was sorted, or that added new entries
    // at its end, would not give b, a, c.
    listed = {"b", "a", "c"};
    tick();
    ASSERT_TRUE(waitUntil([&] { return shown() == (QStringList{"b", "a", "c"}); })) << "in the core's order";

    failing = true;
    tick();
    tick();
    // A lower bound is enough here; what matters is that a failure was recorded while the shown
    // list stayed the same.
    EXPECT_GE(sampler->sample().failureCount, 1);
    EXPECT_EQ(shown(), (QStringList{"b", "a", "c"})) << "a failed fetch keeps the last list";

    page.reset();
    EXPECT_EQ(sampler->holdCount(), 0);
    const int before = fetches;
    // Ten periods would bring ten fetches if the timer were still running.
    clock->advance(10 * CoreStatsSampler::kTickMs);
    settle();
    EXPECT_EQ(fetches, before) << "sampling stops with the last hold";

    // A sample after the page went reaches nobody.
    failing = false;
    // Takes a hold by hand to get the sampler going once more with no page alive. A subscription
    // left over from the destroyed page would be called now.
    sampler->acquireSamplerHold();
    ASSERT_TRUE(waitUntil([&] { return sampler->sample().sampledAtMs.has_value(); }));
    sampler->releaseSamplerHold();
}

TEST_F(ConnectionsViewModelTest, CloseSendsItsActionThenOneFetchWithoutWaitingForTheAnswer)
{
    struct Case
    {
        const char *method;
        std::function<void(ConnectionsViewModel &)> press;
    };
    const Case cases[] = {
        {"closeConnection", [](ConnectionsViewModel &m) { m.closeOneConnection(QStringLiteral("a")); }},
        {"closeConnections", [](ConnectionsViewModel &m) { m.closeAllConnections(); }},
    };
    // This core never answers a close.
    core.setHandler(ActionMethod::closeConnection,
                    [](const CoreTestPeer::Request &, CoreTestPeer &) -> std::optional<Json> { return std::nullopt; });
    core.setHandler(ActionMethod::closeConnections,
                    [](const CoreTestPeer::Request &, CoreTestPeer &) -> std::optional<Json> { return std::nullopt; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        listed = {"a"};
        open();
        ASSERT_TRUE(waitUntil([&] { return shown() == QStringList{"a"}; }));
        // Taken after the opening fetch has been shown, so the one fetch counted from here belongs
        // to the close.
        const int before = fetches;
        // Emptied before the press, so the fetch that follows the action is what clears the list.
        listed = {};
        c.press(*page);
        ASSERT_TRUE(waitUntil([&] { return fetches == before + 1; })) << "the fetch goes without the clock moving";
        ASSERT_TRUE(waitUntil([&] { return shown().isEmpty(); }));
        // Gives a second, unwanted fetch the chance to arrive before the count is checked again.
        settle();
        EXPECT_EQ(fetches, before + 1) << "one fetch";
        EXPECT_EQ(requestsOf(c.method), 1);
        const QList<CoreTestPeer::Request> &sent = core.requests();
        // The loop keeps the last index of each method. The opening fetch also stands in the list,
        // before the close, so only the last getConnections shows whether a fetch followed the
        // action.
        qsizetype closeAt = -1, fetchAt = -1;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            if (sent[i].method == QLatin1String(c.method))
                closeAt = i;
            if (sent[i].method == QLatin1String("getConnections"))
                fetchAt = i;
        }
        EXPECT_LT(closeAt, fetchAt) << "the action first, then the fetch";
        // Only the single close carries a connection id, so its data is checked for that case
        // alone.
        if (QLatin1String(c.method) == QLatin1String("closeConnection"))
            EXPECT_EQ(sent[closeAt].data, Json("a"));
        page.reset();
    }
}

TEST_F(ConnectionsViewModelTest, TheLiveDetailHoldsTheSamplerAndTurnsDisconnectedOnce)
{
    listed = {"a", "b"};
    open();
    ASSERT_TRUE(waitUntil([&] { return shown().size() == 2; }));
    // The test takes ownership of the returned object, which is what lets the detail live on after
    // the page is destroyed below.
    std::unique_ptr<QObject> opened(page->openLiveDetail(QStringLiteral("a"), true));
    auto *detail = qobject_cast<LiveConnectionDetailModel *>(opened.get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(page->openLiveDetail(QStringLiteral("gone"), true), nullptr);
    // One hold of the page and one of the detail. Asking for an id that is not in the list
    // returned null and left no hold behind.
    EXPECT_EQ(sampler->holdCount(), 2);

    page.reset();
    EXPECT_EQ(sampler->holdCount(), 1) << "polling goes on while the detail is open";
    // The failures come before the good fetch on purpose: a detail that took a failed fetch for an
    // empty list would already be disconnected at this point.
    failing = true;
    tick();
    tick();
    EXPECT_FALSE(detail->disconnected()) << "failed fetches never mark it";

    failing = false;
    // The fetch succeeds and reports another connection, so a is missing from a good answer and
    // not just from an empty one.
    listed = {"b"};
    tick();
    ASSERT_TRUE(waitUntil([&] { return detail->disconnected(); }));
    listed = {"a"};
    tick();
    EXPECT_TRUE(detail->disconnected()) << "never back";
    EXPECT_EQ(detail->info().id, "a");

    // Closing releases the hold at once, without waiting for the object to be destroyed. The
    // destructor runs afterwards and must not release a second time, so the count is checked on
    // both sides of the reset.
    detail->close();
    EXPECT_EQ(sampler->holdCount(), 0);
    opened.reset();
    EXPECT_EQ(sampler->holdCount(), 0) << "closed once";
}

} // namespace
