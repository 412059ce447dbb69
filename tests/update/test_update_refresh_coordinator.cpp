// Hints become checks: the jitter window of each urgency on the fake clock,
// then one check against the stand-in and the dispatcher's answer; the
// table of what a hint does after escalation, a handled hint (in this
// process and after a restart), a failure's cool-down, a hidden window, a
// stop and a dropped ready download.

#include "update/update_check_rules.h"
#include "update/update_refresh_coordinator.h"
#include "update/update_store.h"
#include "update_standin_fixture.h"

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

constexpr qint64 kMinute = 60 * 1000;

class CoordinatorTest : public test::UpdateStandIn
{
public:
    void SetUp() override
    {
        UpdateStandIn::SetUp();
        // This function replaces the random draw of the jitter. Returning 0 puts the check at the
        // lower edge of its window and returning the bound puts it at the upper edge, so "normal"
        // falls due after exactly 15 or 30 minutes.
        coordinator = std::make_unique<UpdateRefreshCoordinator>(service.get(), [this](qint64 bound) {
            return drawTop ? bound : 0;
        });
        startCoordinator();
    }
    void TearDown() override
    {
        // The coordinator was built on service.get(), so it goes before the base fixture is torn
        // down.
        coordinator.reset();
        UpdateStandIn::TearDown();
    }

    void startCoordinator()
    {
        // 140 is the build taken as running, which makes an offer of 150 newer and a hint of 140
        // pointless. The dispatcher notes each version it is given and answers with the current
        // `answer`.
        coordinator->start(140, [this](UpdateInfo info) -> QCoro::Task<DispatchOutcome> {
            dispatched.append(info.versionCode);
            co_return answer;
        });
    }

    void hint(qint64 v, const char *urgency) { runTask(coordinator->onHintReceived(v, QString::fromLatin1(urgency))); }

    // Fires the pending jitter and waits for its pipeline to end.
    void fire()
    {
        // Both counts are taken before time moves, because the check may already have been asked
        // when advance() returns.
        const qsizetype before = dispatched.size();
        const int asked = checksAsked();
        // Other timers of the process may fall due first: time moves to the jitter's end.
        ASSERT_TRUE(coordinator->jitterDueAt().has_value());
        // The clamp to 0 keeps the clock from going backwards when the jitter is already due.
        fake.advance(std::max<qint64>(0, *coordinator->jitterDueAt() - fake.monotonicMs()));
        // A loaded machine can take seconds for the stand-in's answer.
        waitUntil(
            [&] {
                // Idle has to come with a new check or a new dispatch, so an idle state in which
                // nothing ran does not end the wait. Either one is enough, since a pipeline may
                // end without dispatching.
                return coordinator->state() == HintScheduleState::idle &&
                       (dispatched.size() > before || checksAsked() > asked);
            },
            30000);
    }

    std::unique_ptr<UpdateRefreshCoordinator> coordinator;
    bool drawTop = false;
    DispatchOutcome answer = DispatchOutcome::shown;
    QList<qint64> dispatched;
};

TEST_F(CoordinatorTest, EachUrgencyFiresOneCheckInsideItsWindowAndDispatchesTheOffer)
{
    struct Case
    {
        const char *urgency;
        qint64 lowerMs;
        qint64 upperMs;
    };
    // Each row runs twice, once per edge of its window, which makes eight rounds with versions 151
    // to 158. "soon" is expected to get the same window as "normal".
    const Case cases[] = {
        {"critical", 5 * kMinute, 10 * kMinute},
        {"urgent", 5 * kMinute, 15 * kMinute},
        {"normal", 15 * kMinute, 30 * kMinute},
        {"soon", 15 * kMinute, 30 * kMinute},
    };
    offer(150);
    qint64 version = 150;
    for (const Case &c : cases) {
        for (const bool top : {false, true}) {
            drawTop = top;
            // A fresh version each round: a handled one is ignored for the process.
            offer(++version);
            const int asked = checksAsked();
            const qsizetype shown = dispatched.size();
            hint(version, c.urgency);
            ASSERT_EQ(coordinator->state(), HintScheduleState::scheduled) << c.urgency;
            const qint64 due = *coordinator->jitterDueAt() - fake.monotonicMs();
            EXPECT_EQ(due, top ? c.upperMs : c.lowerMs) << c.urgency;
            // Stops one millisecond short of the due time; fire() then covers the last one. For
            // "critical" at the lower edge that is 299999 ms with no check, then the check at
            // 300000 ms.
            fake.advance(due - 1);
            EXPECT_EQ(checksAsked(), asked) << c.urgency << ": nothing before the jitter";
            fire();
            EXPECT_EQ(checksAsked(), asked + 1) << c.urgency;
            ASSERT_EQ(dispatched.size(), shown + 1) << c.urgency;
            EXPECT_EQ(dispatched.back(), version);
            EXPECT_EQ(coordinator->cachedUpdateInfo()->versionCode, version);
            // Handling a hint does not remove the stored pending hint; it stays beside the handled
            // record.
            EXPECT_EQ(loadPendingUpdateHint()->versionCode, version);
            // The clock does not move after fire(), so the recorded time can be compared exactly.
            // The urgency is stored in its normalised form, not as the hint spelled it.
            EXPECT_EQ(*getLastUpdateHintHandled(), (HandledUpdateHint{version, fake.nowMs(), normalizeUrgency(QString::fromLatin1(c.urgency))}));
        }
    }
}

TEST_F(CoordinatorTest, EdgeCasesOfAcceptingAHint)
{
    offer(150);
    struct Case
    {
        const char *name;
        std::function<void(CoordinatorTest &)> run;
    };
    const Case cases[] = {
        {"a more urgent hint of the scheduled version reschedules it; a less urgent one is ignored",
         [](CoordinatorTest &t) {
             t.hint(150, "normal");
             // The same version is already scheduled here, so this hint replaces that schedule
             // instead of adding a second one. The later "normal" hint ranks lower and must leave
             // the urgent schedule as it is.
             t.hint(150, "urgent");
             EXPECT_EQ(t.coordinator->scheduledUrgency(), QStringLiteral("urgent"));
             EXPECT_LE(*t.coordinator->jitterDueAt() - t.fake.monotonicMs(), 15 * kMinute);
             EXPECT_TRUE(t.logged(QStringLiteral("escalation v150: cancelled prior jitter, will reschedule with urgent")));
             t.hint(150, "normal");
             EXPECT_EQ(t.coordinator->scheduledUrgency(), QStringLiteral("urgent"));
             t.fire();
             EXPECT_EQ(t.dispatched, QList<qint64>{150});
         }},
        {"a handled hint is ignored for the process, however late, and older versions too",
         [](CoordinatorTest &t) {
             t.hint(150, "normal");
             t.fire();
             // 48 hours is far beyond the 12 hours for which the stored record counts, so the
             // refusal that follows comes from what this coordinator remembers, which does not
             // expire with time.
             t.fake.advance(48 * 60 * kMinute);
             t.hint(150, "normal");
             // A higher urgency does not help an older version: 149 stays refused after 150 was
             // handled. For 150 itself, "critical" outranks the handled "normal" and is scheduled.
             t.hint(149, "critical");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::idle);
             t.hint(150, "critical");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::scheduled);
         }},
        {"after a restart the stored record dedups for 12 hours and per urgency",
         [](CoordinatorTest &t) {
             // Writes the record directly, as an earlier process would have left it. This
             // coordinator has handled nothing itself, so only the stored time and urgency can
             // refuse the hint.
             saveLastUpdateHintHandled(t.fake.nowMs() - 11 * 60 * kMinute, QStringLiteral("normal"), 150);
             t.hint(150, "normal");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::idle) << "11 hours ago";
             t.hint(150, "critical");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::scheduled) << "more urgent";
             // Stopping drops the "critical" schedule. Without this the state would still be
             // scheduled below, and the 13-hour check would prove nothing.
             t.coordinator->stop();
             t.startCoordinator();
             saveLastUpdateHintHandled(t.fake.nowMs() - 13 * 60 * kMinute, QStringLiteral("normal"), 150);
             t.hint(150, "normal");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::scheduled) << "13 hours ago";
         }},
        {"a failed dispatch cools every hint down for 60 s and marks nothing",
         [](CoordinatorTest &t) {
             t.answer = DispatchOutcome::failed;
             t.hint(150, "normal");
             t.fire();
             EXPECT_FALSE(getLastUpdateHintHandled().has_value());
             // During the cool-down even a higher urgency is turned away, unlike the refusal of a
             // handled hint.
             t.hint(150, "critical");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::idle);
             // Exactly 60 seconds is enough to end the cool-down. The failure left no handled
             // record, so the same version and urgency are accepted again.
             t.fake.advance(60 * 1000);
             t.hint(150, "normal");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::scheduled);
         }},
        {"a hidden window leaves the hint unhandled, so the next one schedules again",
         [](CoordinatorTest &t) {
             t.answer = DispatchOutcome::suppressedHidden;
             t.hint(150, "normal");
             t.fire();
             EXPECT_FALSE(getLastUpdateHintHandled().has_value());
             // The clock has not moved since the dispatch, so this also shows that a hidden window
             // starts no cool-down.
             t.hint(150, "normal");
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::scheduled);
         }},
        {"a timer of a schedule before stop and start does nothing",
         [](CoordinatorTest &t) {
             const int before = t.checksAsked();
             t.hint(150, "critical");
             t.coordinator->stop();
             t.startCoordinator();
             // 30 minutes is past the longest window, so the old "critical" timer's due time has
             // gone by. If it had survived stop(), it would show up as a check or a dispatch.
             t.fake.advance(30 * kMinute);
             t.lines.clear();
             EXPECT_EQ(t.checksAsked(), before);
             EXPECT_TRUE(t.dispatched.isEmpty());
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::idle);
         }},
        {"the running build already has it: the stored hint goes, nothing is scheduled",
         [](CoordinatorTest &t) {
             // The hint's version equals the 140 given to start(). Equal counts as already
             // installed, and "critical" does not change that.
             savePendingUpdateHint(QStringLiteral("normal"), 140);
             t.hint(140, "critical");
             EXPECT_FALSE(loadPendingUpdateHint().has_value());
             EXPECT_EQ(t.coordinator->state(), HintScheduleState::idle);
         }},
        {"a ready download falling back to idle clears the cached offer; paused to idle does not",
         [](CoordinatorTest &t) {
             UpdateDownloader &d = t.service->downloader();
             t.coordinator->setCachedUpdateInfo(UpdateInfo{.version = QStringLiteral("1.5.0"), .versionCode = 150});
             // The phase before idle decides. Leaving paused keeps the offer, and that same kept
             // offer is what the step from ready to idle then clears.
             d.forceDownloadPhase(UpdateDownloadState::paused);
             d.forceDownloadPhase(UpdateDownloadState::idle);
             EXPECT_TRUE(t.coordinator->cachedUpdateInfo().has_value());
             d.forceDownloadPhase(UpdateDownloadState::ready);
             d.forceDownloadPhase(UpdateDownloadState::idle);
             EXPECT_FALSE(t.coordinator->cachedUpdateInfo().has_value());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new coordinator for each case drops the schedule, the cool-down and the memory of
        // handled versions. The draw is fixed at 0, so `drawTop` has no effect here.
        coordinator = std::make_unique<UpdateRefreshCoordinator>(service.get(), [](qint64) { return 0; });
        startCoordinator();
        // Every case uses version 150, so a handled record left by an earlier case could refuse
        // the next case's hints.
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kHandledHintVersionKey)));
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kHandledHintAtKey)));
        (void)prefs.remove(QString::fromLatin1(kPendingUpdateHintKey));
        answer = DispatchOutcome::shown;
        dispatched.clear();
        c.run(*this);
    }
}

TEST_F(CoordinatorTest, ForcedChecksShareOneRequestAndFallBackOffline)
{
    offer(150);
    // A QCoro task starts running when it is called, so the second call arrives while the first
    // request is still open. Both tasks get the offer from that single request.
    QCoro::Task<std::optional<UpdateInfo>> first = coordinator->forceCheck();
    QCoro::Task<std::optional<UpdateInfo>> second = coordinator->forceCheck();
    EXPECT_EQ(runTask(std::move(first))->versionCode, 150);
    EXPECT_EQ(runTask(std::move(second))->versionCode, 150);
    EXPECT_EQ(checksAsked(), 1);
    EXPECT_EQ(coordinator->cachedUpdateInfo()->versionCode, 150);

    standIn.reset();
    EXPECT_FALSE(runTask(coordinator->forceCheck()).has_value());
    EXPECT_TRUE(logged(QStringLiteral("[UpdateRefreshCoordinator] forceCheck failed: ")));
    EXPECT_EQ(coordinator->cachedUpdateInfo()->versionCode, 150) << "kept for the offline fallbacks";
}

TEST_F(CoordinatorTest, TheBadgePublishesTheStoredHintOnlyWhenItChanges)
{
    UpdateBadge badge(service.get());
    int published = 0;
    QObject::connect(&badge, &UpdateBadgeNotifier::changed, [&] { ++published; });
    savePendingUpdateHint(QStringLiteral("urgent"), 150);
    badge.reload();
    // The second reload reads the same stored hint, so the count must stay at 1.
    badge.reload();
    EXPECT_EQ(published, 1);
    const UpdateBadgeState state = badge.value();
    EXPECT_TRUE(state.hasPendingHint);
    EXPECT_EQ(state.versionCode, 150);
    EXPECT_EQ(state.urgency, QStringLiteral("urgent"));
    EXPECT_EQ(state.receivedAt, fake.nowMs());
    // The manual check and the download phase reach value() without another reload(); they do not
    // come from the stored hint.
    badge.markManualCheck(true);
    EXPECT_TRUE(badge.value().checking);
    service->downloader().forceDownloadPhase(UpdateDownloadState::ready);
    EXPECT_TRUE(badge.value().downloadReady);
}

} // namespace
