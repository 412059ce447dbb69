// Start states of long-lived services and the small shared operations.

#include "models/records/app_log.h"
#include "models/state/install_gate.h"
#include "models/state/install_lease.h"
#include "models/records/macos_admin_state.h"
#include "config/profile_read_ops.h"
#include "models/state/single_instance_lock.h"
#include "models/records/service_start_states.h"

#include "support/fake_clock.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

using namespace bw;

namespace {

TEST(SingleInstanceLock, FileNameAndHolder)
{
    EXPECT_EQ(singleInstanceLockFileName(), QStringLiteral("Brindlewave.lock"));
    EXPECT_EQ(&singleInstanceLockHolder(), &singleInstanceLockHolder());
    EXPECT_FALSE(singleInstanceLockHolder().handle.has_value());
}

TEST(SingleInstanceLock, ClassifiesLockFailures)
{
    using R = SingleInstanceLockResult;
    const auto fsError = [](int code) {
        return std::filesystem::filesystem_error("lock", std::error_code(code, std::generic_category()));
    };
    struct Case
    {
        int code;
        R expected;
    };
    for (const Case c : {Case{11, R::contended}, Case{13, R::contended}, Case{33, R::contended},
                         Case{35, R::contended}, Case{2, R::error}, Case{0, R::error}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(classifyLockFailure(fsError(c.code)), c.expected);
    }
    // Same code, but not a file-system error.
    EXPECT_EQ(classifyLockFailure(std::system_error(std::error_code(35, std::generic_category()))), R::error);
    EXPECT_EQ(classifyLockFailure(std::runtime_error("boom")), R::error);
}

TEST(InstallGate, StartStateAndDismissalNotifiesOnlyOnChange)
{
    InstallGate gate;
    EXPECT_FALSE(gate.isCardDismissed());
    EXPECT_EQ(gate.movePhase(), InstallGatePhase::idle);
    EXPECT_FALSE(gate.badLocation().has_value());
    EXPECT_FALSE(gate.flag());
    EXPECT_FALSE(gate.shouldShowCard());

    int notified = 0;
    QObject::connect(&gate, &InstallGate::changed, [&] { ++notified; });
    gate.setBadLocation(true);
    EXPECT_TRUE(gate.shouldShowCard());
    notified = 0;

    gate.undismissCard(); // not dismissed: nothing happens
    EXPECT_EQ(notified, 0);
    gate.dismissCard();
    gate.dismissCard();
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(gate.shouldShowCard());
    gate.undismissCard();
    gate.undismissCard();
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(gate.shouldShowCard());
}

TEST(InstallGate, MovePhaseCarriesTheOutcomeOnlyWhileFailed)
{
    InstallGate gate;
    int notified = 0;
    QObject::connect(&gate, &InstallGate::changed, [&] { ++notified; });

    gate.markMoving();
    gate.markMoving(); // already moving: no second notice
    EXPECT_EQ(notified, 1);
    gate.markFailed(RelocateOutcome::hazard);
    EXPECT_EQ(gate.movePhase(), InstallGatePhase::failed);
    EXPECT_EQ(gate.outcome(), RelocateOutcome::hazard);
    gate.markMoving(); // a failed move may start again; the old outcome goes
    EXPECT_FALSE(gate.outcome().has_value());
    gate.markFailed(RelocateOutcome::failed);
    gate.reset();
    EXPECT_EQ(gate.movePhase(), InstallGatePhase::idle);
    EXPECT_FALSE(gate.outcome().has_value());
    notified = 0;
    gate.reset();
    EXPECT_EQ(notified, 0);
}

TEST(InstallLeaseRegistry, OneCurrentLeaseReleasedOnce)
{
    InstallLeaseRegistry registry;
    const auto mover = registry.acquireInstallLease(std::nullopt, QStringLiteral("mover"), 100);
    ASSERT_TRUE(mover);
    EXPECT_FALSE(registry.acquireInstallLease(QStringLiteral("/tmp/a.dmg"), QStringLiteral("macos-updater"), 101));
    EXPECT_EQ(registry.current()->owner, QStringLiteral("mover"));

    registry.releaseInstallLease(mover);
    EXPECT_TRUE(mover->released);
    const auto updater =
        registry.acquireInstallLease(QStringLiteral("/tmp/a.dmg"), QStringLiteral("macos-updater"), 101);
    ASSERT_TRUE(updater);
    EXPECT_TRUE(registry.isArtifactPinned(QStringLiteral("/tmp/a.dmg")));
    // A stale lease released again must not drop the holder that came after it.
    registry.releaseInstallLease(mover);
    EXPECT_EQ(registry.current(), updater);
    registry.releaseInstallLease(updater);
    EXPECT_FALSE(registry.current());
    EXPECT_FALSE(registry.isArtifactPinned(QStringLiteral("/tmp/a.dmg")));
}

TEST(MacosAdminState, CopyKeepsLeftOutFieldsAndClearsOnlyIsAdmin)
{
    MacosAdminState cached;
    cached.isAdmin = true;
    cached.checkedAt = QDateTime::fromSecsSinceEpoch(1700000000);

    const auto checking = copyAdminState(cached, {.checking = true});
    EXPECT_EQ(checking.isAdmin, std::optional<bool>(true));
    EXPECT_TRUE(checking.checking);
    EXPECT_EQ(checking.checkedAt, cached.checkedAt);
    EXPECT_FALSE(checking.promptDismissed);

    const auto cleared = copyAdminState(cached, {.isAdmin = std::optional<bool>()});
    EXPECT_FALSE(cleared.isAdmin.has_value());
    EXPECT_EQ(cleared.checkedAt, cached.checkedAt);

    EXPECT_EQ(copyAdminState(cached, {}), cached);
    EXPECT_TRUE(copyAdminState(cached, {.promptDismissed = true}).promptDismissed);
}

TEST(ProfileReadOps, SuccessResult)
{
    const auto r = successResult(true);
    EXPECT_EQ(r.data, std::optional<bool>(true));
    EXPECT_EQ(r.type, ResultType::success);
    EXPECT_TRUE(r.message.isEmpty());
}

TEST(ProfileReadOps, RulesFromTheSameLineInOneMillisecondGetDistinctIds)
{
    test::ScopedFakeClock clock;
    const QString line = QStringLiteral("DOMAIN-SUFFIX,example.com,DIRECT");
    const auto a = createRuleFromText(line);
    const auto b = createRuleFromText(line);
    ASSERT_TRUE(a.hasValue());
    ASSERT_TRUE(b.hasValue());
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->value, line);
    EXPECT_FALSE(a->order.has_value());
}

TEST(ProfileReadOps, ReadGate)
{
    const qint64 current = 7;
    const AuthGenerationCurrent isCurrent = [&](qint64 g) { return g == current; };
    const ProfileReadCheck says = [] { return std::optional<bool>(true); };
    const ProfileReadCheck refuses = [] { return std::optional<bool>(false); };
    const ProfileReadCheck silent = [] { return std::optional<bool>(); };

    // Nothing given: no gate, the read starts at once.
    EXPECT_FALSE(profileReadGate(profileReadAuthGuard(std::nullopt, isCurrent), {}));
    EXPECT_TRUE(profileReadMayStart({}));

    struct Case
    {
        const char *name;
        std::optional<qint64> generation;
        ProfileReadCheck check;
        bool opens;
    };
    const Case cases[] = {
        {"stale generation beats the caller", 6, says, false},
        {"current generation, caller refuses", 7, refuses, false},
        {"current generation, caller agrees", 7, says, true},
        {"current generation, no check", 7, {}, true},
        {"no generation, caller refuses", std::nullopt, refuses, false},
        {"no generation, caller answers nothing", std::nullopt, silent, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto gate = profileReadGate(profileReadAuthGuard(c.generation, isCurrent), c.check);
        ASSERT_TRUE(gate);
        EXPECT_EQ(profileReadMayStart(gate), c.opens);
    }
    EXPECT_EQ(kProfileReadBeforeReadStep, QStringLiteral("getProfile.beforeRead"));
}

TEST(ProfileReadOps, ReleaseFailureIsLoggedAtInfo)
{
    test::TempAppRoot root;
    QList<Log> logged;
    setAppLogListSink([&](const Log &record) { logged.append(record); });
    logTransientReleaseFailure(QStringLiteral("EACCES"), QStringLiteral("#0 read"));
    setAppLogListSink({});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].payload, QStringLiteral("[APP] [apply] 临时明文提前释放失败(finally 兜底): EACCES\n#0 read"));
    EXPECT_EQ(logged[0].logLevel, LogLevel::info);
}

TEST(ServiceStartStates, FailoverAndApiStatusesBeforeAnyWork)
{
    const auto failover = initialFailoverManagerStatus();
    EXPECT_FALSE(failover.active);
    EXPECT_EQ(failover.reason, QStringLiteral("尚未拉取到策略"));
    EXPECT_TRUE(failover.stale);
    EXPECT_FALSE(failover.killSwitch || failover.globalPause || failover.readOnly);
    EXPECT_EQ(failover.policyRevision, 0);

    const auto api = idleApiConnectionStatus();
    EXPECT_EQ(api, (ApiConnectionStatus{QStringLiteral("idle"), 0, 0, QStringLiteral("background")}));
}

} // namespace
