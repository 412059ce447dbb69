// The start gate's tasks over scripted session results: which phase and text
// each result reaches, that a gate that went away mid-task is left alone, and
// the home entry's one-shot flag and single message listener.

#include "shell/start_gate.h"
#include "shell/render_pause.h"
#include "shell/startup_failure.h"
#include "shell/auto_launch_service.h"
#include "shell/host_link.h"
#include "support/fake_messenger.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/teardown_check.h"

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

using priv::ErrorRetryMode;
using priv::Screen;

// The session and neighbours as a script: results are set per test, every
// call is recorded, and one named step can be held until released.
class ScriptedGateHooks final : public StartGateHooks
{
public:
    // An entry is added when a step begins, before any hold, so a name in this list proves that
    // the step was reached, not that it finished.
    QStringList calls;
    AuthInitResult initResult = AuthInitResult::noTokens;
    bool disabled = false;
    bool storedProfile = false;
    bool applyOk = true;
    bool realHost = true;
    AuthState authState = AuthState::unknown;
    ExternalControllerStatus controller = ExternalControllerStatus::close;
    bool throwAtApiReady = false;
    // The one step whose recorded name equals this string waits on release; the others run
    // straight through.
    QString holdAt;
    // Stays completed once it has been completed, so a test that holds several steps in turn needs
    // a new one for each round.
    OneShot<bool> release;
    // Counts registrations and is not lowered on removal. The number still attached is listeners
    // minus unlistened.
    int listeners = 0;
    int unlistened = 0;
    std::function<void()> messageListener;

    // Shared body of the awaited hooks. The name is taken by reference, which holds over the wait
    // because the callers co_await the call in the same expression that builds the string.
    QCoro::Task<> step(const QString &name)
    {
        calls << name;
        if (name == holdAt)
            co_await release;
    }

    QCoro::Task<> migrateTunDevice() override { co_await step(QStringLiteral("tun")); }
    QCoro::Task<> migrateIpcTransport() override { co_await step(QStringLiteral("ipc")); }
    QCoro::Task<> cleanupPlaintextConfigAtStart() override { co_await step(QStringLiteral("plaintext")); }
    bool hasRealApiHost() override { return realHost; }
    QCoro::Task<std::optional<QString>> resolveWorkingDomain() override
    {
        co_await step(QStringLiteral("discovery"));
        co_return QStringLiteral("https://found.test");
    }
    // The host becomes part of the entry, so a test can see that the address found by discovery is
    // the one handed on.
    void adoptWorkingDomain(const QString &host) override { calls << QStringLiteral("adopt ") + host; }
    QCoro::Task<> initEndpointService() override { co_await step(QStringLiteral("endpoints")); }
    QCoro::Task<> waitForDlEndpointResolverLoad() override { co_await step(QStringLiteral("dl")); }
    QCoro::Task<> ensureApiClientReady() override
    {
        co_await step(QStringLiteral("api"));
        // The throw comes after the step was recorded and travels through the task, so the gate
        // meets it where it awaits the hook.
        if (throwAtApiReady)
            throw std::runtime_error("disk I/O error while opening the store");
    }
    // Records the question and answers false, so the phase a test sees comes from the scripted
    // session results and not from a rescue.
    QCoro::Task<bool> checkLocalRescueSidecar(QPointer<StartGate>) override
    {
        co_await step(QStringLiteral("rescue-check"));
        co_return false;
    }
    QCoro::Task<bool> checkAccountDisabledAtStart(QPointer<StartGate>) override
    {
        co_await step(QStringLiteral("fast-start"));
        co_return false;
    }
    QCoro::Task<AuthInitResult> authInit() override
    {
        co_await step(QStringLiteral("auth-init"));
        co_return initResult;
    }
    // The plain getters leave no entry in calls, so reading them does not disturb the counts and
    // order that tests look at.
    AuthState currentAuthState() override { return authState; }
    bool accountDisabled() override { return disabled; }
    QCoro::Task<bool> hasStoredProfile() override
    {
        co_await step(QStringLiteral("stored-profile"));
        co_return storedProfile;
    }
    QCoro::Task<bool> applyFetchedProfile() override
    {
        co_await step(QStringLiteral("apply"));
        co_return applyOk;
    }
    QCoro::Task<> bootFailoverStack() override { co_await step(QStringLiteral("failover")); }
    ExternalControllerStatus externalController() override { return controller; }
    void closeExternalController() override { calls << QStringLiteral("close-controller"); }
    // Hands out 1, 2, 3 and so on as registration numbers and keeps the latest callback, which a
    // test then calls by hand to act as an arriving message.
    int listenMessages(std::function<void()> listener) override
    {
        messageListener = std::move(listener);
        return ++listeners;
    }
    QCoro::Task<> showPendingMessagePopup() override { co_await step(QStringLiteral("popup")); }
    // The number passed in is ignored and messageListener stays set; the counter alone shows that
    // a removal was asked for.
    void unlistenMessages(int) override { ++unlistened; }
    int authSubscriptions = 0;
    int authCancelled = 0;
    // Writes the subscription number straight into the gate. The pointer is empty once the gate
    // object is destroyed, and then nothing is counted either.
    void attachAuthStateListener(QPointer<StartGate> gate) override
    {
        if (gate)
            gate->authSubscription = ++authSubscriptions;
    }
    void cancelAuthSubscription(int) override { ++authCancelled; }
    void loginFirstManualRetry() override { calls << QStringLiteral("login-first-retry"); }
};

class StartGateTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order: the gate first, then the overrides, then the fakes
    // they point to. A gate declared above the overrides would still be alive after they had
    // ended.
    ScriptedGateHooks hooks;
    test::MemoryPreferences prefs;
    test::FakeClock fakeClock;
    ScopedOverride<StartGateHooks *> useHooks{installedStartGateHooks(), &hooks};
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    std::unique_ptr<StartGate> gate = std::make_unique<StartGate>();

    // Returns when the whole start has finished, with its waits served by the fake clock. A test
    // that holds a step must therefore call initAuthGate itself instead.
    void runInit() { test::runTaskWithFakeClock(fakeClock, initAuthGate(gate.get())); }
    // Lets the post-home sequence (frame, 800 ms, tour, popup) run out.
    void settleHome() { test::runTaskWithFakeClock(fakeClock, fakeClock.sleep(kPostHomePopupDelayMs + 10)); }
};

// Runs one complete start per row on a new gate and compares the phase, the reset offer and the
// error text it ends with.
TEST_F(StartGateTest, EachSessionResultReachesItsPhaseAndText)
{
    const QString noServer = QStringLiteral("无法连接服务器，请检查网络后重试");
    struct Case
    {
        const char *name;
        AuthInitResult result;
        bool disabled;
        bool stored;
        bool applyOk;
        AuthState current;
        Screen phase;
        // When empty, the gate must carry no error text. Otherwise the beginning is compared, so
        // that details may follow it.
        std::optional<QString> textStart;
        bool offerReset;
    };
    // A network error splits three ways: nothing stored gives the error screen without a reset, a
    // stored profile that applies leads home through the failover step, and one that fails to
    // apply gives the error screen with a reset. A superseded check follows the current auth state
    // instead: signed out goes to login, signed in stays on the splash screen.
    const Case cases[] = {
        {"no tokens", AuthInitResult::noTokens, false, false, true, AuthState::unknown, Screen::login, {}, false},
        {"rejected, disabled", AuthInitResult::rejected, true, false, true, AuthState::unknown, Screen::disabled, {},
         false},
        {"authenticated", AuthInitResult::authenticated, false, false, true, AuthState::authenticated, Screen::home,
         {}, false},
        {"offline, no profile", AuthInitResult::networkError, false, false, true, AuthState::authenticated,
         Screen::error, noServer, false},
        {"offline, profile applies", AuthInitResult::networkError, false, true, true, AuthState::authenticated,
         Screen::home, {}, false},
        {"offline, profile fails", AuthInitResult::networkError, false, true, false, AuthState::authenticated,
         Screen::error, QStringLiteral("Brindlewave暂时无法读取本地配置。"), true},
        {"superseded, signed out", AuthInitResult::superseded, false, false, true, AuthState::unauthenticated,
         Screen::login, {}, false},
        {"superseded, signed in", AuthInitResult::superseded, false, false, true, AuthState::authenticated,
         Screen::splash, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Phase and error text live in the gate, so a reused one would carry the previous row's
        // result into this row.
        gate = std::make_unique<StartGate>();
        hooks.calls.clear();
        hooks.initResult = c.result;
        hooks.disabled = c.disabled;
        hooks.storedProfile = c.stored;
        hooks.applyOk = c.applyOk;
        hooks.authState = c.current;
        runInit();
        const StartGateState &s = gate->state();
        EXPECT_EQ(s.phase, c.phase);
        EXPECT_EQ(s.offerLocalReset, c.offerReset);
        if (c.textStart) {
            // An empty optional must stop the test here, because the next line reads through it.
            ASSERT_TRUE(s.errorMessage);
            EXPECT_TRUE(s.errorMessage->startsWith(*c.textStart)) << s.errorMessage->toStdString();
            EXPECT_EQ(s.retryKind, ErrorRetryMode::initRedo);
            EXPECT_EQ(s.errorKind, LocalRescueHelpReason::localConfigUnknown);
        } else {
            EXPECT_FALSE(s.errorMessage);
        }
        // The offline home start boots the failover stack before home.
        EXPECT_EQ(hooks.calls.contains(QStringLiteral("failover")), c.stored && c.applyOk);
    }
}

// Holds one step per round, disposes the gate while its task is waiting there, then releases the
// step and checks that the rest of the task leaves the state alone and emits no change.
TEST_F(StartGateTest, AGateDisposedDuringAnyAwaitedStepChangesNothing)
{
    // These must match the names that step() records. A misspelt one would hold nothing, and the
    // wait for it below would fail.
    const char *steps[] = {"tun", "ipc", "plaintext", "endpoints", "dl", "api", "rescue-check", "auth-init",
                           "stored-profile", "apply"};
    for (const char *name : steps) {
        SCOPED_TRACE(name);
        gate = std::make_unique<StartGate>();
        hooks.calls.clear();
        // The last round completed its release, so without a new one the step would not stop and
        // the gate would be disposed too late.
        hooks.release = OneShot<bool>();
        hooks.holdAt = QString::fromLatin1(name);
        // A network error with a stored profile that fails to apply is the path that passes
        // through stored-profile and apply, so the last two names can be reached.
        hooks.initResult = AuthInitResult::networkError;
        hooks.storedProfile = true;
        hooks.applyOk = false;
        // A QPointer empties when the object is destroyed, not when dispose() is called. The gate
        // object lives on here, so a null check alone would not tell the task to stop.
        QPointer<StartGate> g = gate.get();
        auto task = initAuthGate(g);
        ASSERT_TRUE(test::waitUntil([&] { return hooks.calls.contains(hooks.holdAt); }));
        // A copy, not a reference, so that a later change in the gate shows up in the comparison.
        const StartGateState before = gate->state();
        int changes = 0;
        QObject::connect(gate.get(), &StartGate::changed, [&] { ++changes; });
        gate->dispose();
        // Marks where the list stood at disposal. In the auth-init, stored-profile and apply
        // rounds auth-init was already recorded by then, so only later entries may be judged.
        const qsizetype callsAtDispose = hooks.calls.size();
        hooks.release.complete(true);
        test::runTaskWithFakeClock(fakeClock, std::move(task));
        EXPECT_EQ(gate->state(), before);
        EXPECT_EQ(changes, 0);
        // The session check is never started for a gone gate.
        EXPECT_FALSE(hooks.calls.mid(callsAtDispose).contains(QStringLiteral("auth-init")))
            << hooks.calls.join(u',').toStdString();
    }
}

// Discovery needs both a retried gate and no real host: the first start without a host skips it,
// the retry runs it, and a retry with a host skips it again.
TEST_F(StartGateTest, DomainDiscoveryOnlyAfterAManualRetryAndThenNoFastStart)
{
    hooks.realHost = false;
    runInit();
    EXPECT_FALSE(hooks.calls.contains(QStringLiteral("discovery")));
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("fast-start")));

    hooks.calls.clear();
    retryStartGateInit(gate.get());
    // Read before the test waits for anything, so the retry has to set the flag before it returns.
    EXPECT_TRUE(gate->state().retried);
    // The retry gives the test no task to run, so it waits for the session check. Discovery and
    // the fast start would come before that, which makes the entries checked below final.
    ASSERT_TRUE(test::waitUntil([&] { return hooks.calls.contains(QStringLiteral("auth-init")); }));
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("discovery")));
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("adopt https://found.test")));
    EXPECT_FALSE(hooks.calls.contains(QStringLiteral("fast-start")));
    EXPECT_EQ(gate->state().phase, Screen::login);

    // A real host needs no discovery, retried or not.
    hooks.calls.clear();
    hooks.realHost = true;
    retryStartGateInit(gate.get());
    ASSERT_TRUE(test::waitUntil([&] { return hooks.calls.contains(QStringLiteral("auth-init")); }));
    EXPECT_FALSE(hooks.calls.contains(QStringLiteral("discovery")));
}

// Enters home three times, with one removal of the listener before the last, and tracks what must
// happen once per registration and what once in total.
TEST_F(StartGateTest, EnteringHomeTwiceAttachesOneListenerAndConsumesTheRegistrationFlag)
{
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kJustRegisteredKey), true));
    hooks.authState = AuthState::authenticated;
    hooks.controller = ExternalControllerStatus::open;
    // With an authenticated session this call enters home before it returns, as the phase check on
    // the next line needs no wait.
    attachStartGateListeners(gate.get());
    EXPECT_EQ(gate->state().phase, Screen::home);
    // The key is removed rather than set to false, so its absence is what marks the flag as used.
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kJustRegisteredKey)));
    EXPECT_EQ(hooks.calls.count(QStringLiteral("close-controller")), 1);
    // The listener is registered after the pause that follows home. Without settling, the second
    // entry would run before there was a first listener to find.
    settleHome();
    hooks.controller = ExternalControllerStatus::close;
    attachStartGateListeners(gate.get());
    settleHome();
    EXPECT_EQ(hooks.listeners, 1);
    EXPECT_EQ(hooks.calls.count(QStringLiteral("close-controller")), 1) << "a closed controller is left alone";
    // After a sign-out the next home registers it again.
    gate->removeMessageListener();
    EXPECT_EQ(hooks.unlistened, 1);
    attachStartGateListeners(gate.get());
    settleHome();
    // Two registrations in total: one from the first home and one after the removal. The second
    // entry added none.
    EXPECT_EQ(hooks.listeners, 2);
    EXPECT_FALSE(consumeJustRegisteredFlag());

    // The listener shows pending popups only while the gate is at home.
    const auto popups = [&] { return hooks.calls.count(QStringLiteral("popup")); };
    // Settling home has shown popups of its own, so the listener is measured by the difference and
    // not by the total.
    const qsizetype before = popups();
    hooks.messageListener();
    EXPECT_EQ(popups(), before + 1);
    // Moves the gate to the error screen while the callback remains in the hooks, so the next call
    // must be turned away by the phase and not by a removed listener.
    onFirstConfigLoadFailed(gate.get(), QStringLiteral("timeout"));
    hooks.messageListener();
    EXPECT_EQ(popups(), before + 1);
    EXPECT_EQ(*gate->state().errorMessage,
              QStringLiteral("账号已登录成功，但首次配置加载失败：timeout\n请点击下方「重试」，无需重新登录。"));
}

// Home's tour and forced popups come after a frame the window drew, not
// after a turn of the loop: a window that has drawn nothing yet holds them.
TEST_F(StartGateTest, HomesPopupsWaitForAFrameTheWindowDrew)
{
    struct HeldFrames final : WindowFrames
    {
        QList<std::function<void()>> waiting;
        // Keeps the callback instead of running it. The test draws a frame by calling an entry
        // from the list.
        void afterNextFrame(std::function<void()> run) override { waiting.append(std::move(run)); }
    } frames;
    // Declared after frames, so the override ends before the object it points to is destroyed.
    const ScopedOverride<WindowFrames *> useFrames(installedWindowFrames(), &frames);
    hooks.authState = AuthState::authenticated;
    attachStartGateListeners(gate.get());
    ASSERT_EQ(gate->state().phase, Screen::home);
    // The full popup delay passes on the clock here, and still no popup may appear: time alone
    // must not release the sequence.
    settleHome();
    EXPECT_EQ(hooks.calls.count(QStringLiteral("popup")), 0);
    ASSERT_EQ(frames.waiting.size(), 1);

    // The entry is taken out of the list before it runs, so a callback that asks for another frame
    // can append to the list without harm.
    frames.waiting.takeFirst()();
    // The delay starts counting at the drawn frame, which is why home has to settle a second time
    // before the popup shows.
    settleHome();
    EXPECT_EQ(hooks.calls.count(QStringLiteral("popup")), 1);
    EXPECT_EQ(hooks.listeners, 1);
}

// With the scripted default of no tokens the start ends at login, which is the state a sign-in
// begins from.
TEST_F(StartGateTest, ASignInFromTheLoginPageStartsTheServicesAndEntersHome)
{
    runInit();
    ASSERT_EQ(gate->state().phase, Screen::login);
    onGateSignedIn(gate.get());
    EXPECT_EQ(gate->state().phase, Screen::home);
    settleHome();

    // A gate that went away is left alone.
    auto gone = std::make_unique<StartGate>();
    // Disposed but not destroyed, so the pointer passed on is still valid and the gate itself has
    // to refuse the change.
    gone->dispose();
    onGateSignedIn(gone.get());
    // A new gate begins at the splash screen, so this value means that nothing moved it.
    EXPECT_EQ(gone->state().phase, Screen::splash);
}

TEST_F(StartGateTest, AThrowingStepShowsTheClassifiedFailureWithoutReset)
{
    hooks.throwAtApiReady = true;
    runInit();
    const StartGateState &s = gate->state();
    EXPECT_EQ(s.phase, Screen::error);
    EXPECT_EQ(s.retryKind, ErrorRetryMode::initRedo);
    // Contrast with a stored profile that fails to apply, which does offer the reset: an exception
    // on the way is reported without one.
    EXPECT_FALSE(s.offerLocalReset);
    ASSERT_TRUE(s.errorMessage);
    // The text is built from the exception's own message. Comparing with the function keeps the
    // wording out of this check.
    EXPECT_EQ(*s.errorMessage, initFailureText(QStringLiteral("disk I/O error while opening the store"), {}));
    EXPECT_EQ(hooks.calls.count(QStringLiteral("rescue-check")), 1) << "the failure path asks the rescue check";
}

TEST(StartGateText, FailureTextListsStepsOnlyWhenTheClassificationHasThem)
{
    StartupFailure failure;
    failure.title = QStringLiteral("应用启动遇到未知问题");
    // The trailing space is deliberate: without steps it is trimmed from the end of the result,
    // while with steps it stays in place because more text follows it.
    failure.text = QStringLiteral("摘要 ");
    EXPECT_EQ(formatInitFailure(failure), QStringLiteral("应用启动遇到未知问题\n\n摘要"));
    failure.steps = QStringList{QStringLiteral("先重启"), QStringLiteral("再联系客服")};
    EXPECT_EQ(formatInitFailure(failure),
              QStringLiteral("应用启动遇到未知问题\n\n摘要 \n\n建议步骤:\n1. 先重启\n2. 再联系客服"));
    // The real classification feeds it.
    const QString error = QStringLiteral("database disk image is malformed");
    // Without further details the stage passed to the classification is unknown, so the error text
    // alone decides the result.
    EXPECT_EQ(initFailureText(error, {}),
              formatInitFailure(classifyStartupFailure({}, StartupError{error}, {}, StartupStage::unknown)));
}

// Starts from a gate that already carries an error text, so that its clearing by the retry can be
// seen.
TEST_F(StartGateTest, LoginFirstRetryClearsTheTextAndAsksTheOrchestrator)
{
    onFirstConfigLoadFailed(gate.get(), QStringLiteral("x"));
    retryLoginFirstFromGate(gate.get());
    EXPECT_FALSE(gate->state().errorMessage);
    EXPECT_TRUE(gate->state().retried);
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("login-first-retry")));
    setStartGatePhase(gate.get(), Screen::fakeSignIn);
    EXPECT_EQ(gate->state().phase, Screen::fakeSignIn);
    onFakeSignInDone(gate.get());
    EXPECT_EQ(gate->state().phase, Screen::welcome);
}

TEST(AutoLaunch, FollowsTheHostsFacilityAndFailsQuietlyWithoutIt)
{
    test::FakeClock fakeClock;
    const ScopedOverride useClock(installedClock(), &fakeClock);
    AutoLaunchService service;
    // With no messenger installed the call has to end with false, rather than throw or wait for a
    // reply that cannot come.
    EXPECT_FALSE(test::runTaskWithFakeClock(fakeClock, service.enableLaunchAtLogin())) << "no host yet";

    test::FakeMessenger messenger;
    // The cast makes the deduced type the messenger interface. Passing the fake's own pointer type
    // would not match the slot.
    const ScopedOverride useMessenger(installedHostMessenger(), static_cast<MethodMessenger *>(&messenger));
    // Plays the host's own setting: the set call writes it and the query reads it back, so the
    // service is checked against one shared value.
    bool enabled = false;
    messenger.setHandler(QString::fromLatin1(kLaunchAtStartupChannel),
                         [&](const QString &method, const QVariant &arguments, MethodReplySink reply) {
                             if (method == QLatin1String("launchAtStartupSetEnabled"))
                                 enabled = arguments.toMap().value(QStringLiteral("setEnabledValue")).toBool();
                             // A handler has to answer both methods. The query carries the value,
                             // while the set call gets a success without one.
                             reply(method == QLatin1String("launchAtStartupIsEnabled") ? MethodReply::success(enabled)
                                                                                         : MethodReply::success());
                         });
    // The optional separates a host that answers "off" from one that gives no answer.
    EXPECT_EQ(test::runTaskWithFakeClock(fakeClock, service.isEnabled()), std::optional<bool>(false));
    EXPECT_TRUE(test::runTaskWithFakeClock(fakeClock, service.enableLaunchAtLogin()));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(test::runTaskWithFakeClock(fakeClock, service.isEnabled()), std::optional<bool>(true));
}

TEST_F(StartGateTest, ADisposedGateLeavesNoListenerOrTimerBehind)
{
    hooks.initResult = AuthInitResult::authenticated;
    hooks.authState = AuthState::authenticated;
    // Each difference is taken from running totals at the moment the probe is read, so a round
    // that cleaned up after itself adds nothing to the next.
    const std::vector<test::TeardownProbe> probes{
        test::pendingTimersOf(fakeClock),
        {QStringLiteral("message listeners"), [this] { return hooks.listeners - hooks.unlistened; }},
        {QStringLiteral("auth subscriptions"), [this] { return hooks.authSubscriptions - hooks.authCancelled; }},
    };
    // Gone in the pause before the home popups, and gone once home settled
    // with its message listener.
    for (const qint64 atHome : {qint64(1), kPostHomePopupDelayMs + 10}) {
        SCOPED_TRACE(atHome);
        gate = std::make_unique<StartGate>();
        EXPECT_TRUE(test::leavesNothingBehind(probes, [&] {
            // The start reaches home by itself and the attach call enters it again, yet the check
            // below allows no more than one listener.
            runInit();
            attachStartGateListeners(gate.get());
            test::runTaskWithFakeClock(fakeClock, fakeClock.sleep(atHome));
            EXPECT_EQ(gate->state().phase, Screen::home);
            // The two rounds sit on either side of the pause: at 1 ms the listener is not yet
            // registered and a timer is pending, at the delay plus 10 ms it is registered once.
            EXPECT_EQ(hooks.listeners - hooks.unlistened, atHome > kPostHomePopupDelayMs ? 1 : 0);
            // The set-up hands back its own teardown. It disposes the gate but keeps the object,
            // so the clean-up has to come from dispose() and not from the destructor.
            return std::function<void()>([this] { gate->dispose(); });
        }));
    }
    // One subscription per round, so the probe above had something to count in both.
    EXPECT_EQ(hooks.authSubscriptions, 2);
}

} // namespace
} // namespace bw
