// The start gate's error screen: what each situation shows and in which
// order, the one-dialog guard of the help action, the manual reset, and the
// two small helpers shared with other screens.

#include "shell/start_gate_error.h"
#include "platform/one_shot.h"
#include "support/run_task.h"
#include "support/build_paths.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace bw {
namespace {

using priv::ErrorRetryMode;
using priv::Screen;

// Holds the troubleshooting dialog open and the reset's answers as scripted.
class ScriptedScreenHooks final : public StartGateHooks
{
public:
    int dialogs = 0;
    std::optional<StartupTroubleshootData> lastData;
    // Completed by the test to close the dialog. Until then the dialog counts as open.
    OneShot<bool> dialogClosed;
    bool throwFromDialog = false;
    int confirmations = 0;
    OneShot<bool> confirmAnswer;
    std::optional<bool> rescueResult;
    QList<int> rescues;

    QCoro::Task<> showTroubleshootDialog(const StartupTroubleshootData &data) override
    {
        // Counted before the wait, so the number already includes a dialog that is still open.
        ++dialogs;
        lastData = data;
        // Waits on a copy, which completes together with the member. The test can then put a new
        // one in the member without touching a dialog that is already waiting.
        const OneShot<bool> closed = dialogClosed;
        co_await closed;
        // Thrown after the dialog has closed, so the caller sees a failure while its guard is
        // still set.
        if (throwFromDialog)
            throw std::runtime_error("dialog gone");
    }
    QCoro::Task<bool> confirmLocalReset() override
    {
        ++confirmations;
        const OneShot<bool> answer = confirmAnswer;
        co_return co_await answer;
    }
    // The attempt number is kept so that a test can tell both how often a rescue ran and with
    // which number. Without a scripted result it counts as incomplete.
    QCoro::Task<bool> runLocalRescue(int attempt) override
    {
        rescues << attempt;
        co_return rescueResult.value_or(false);
    }
};

class StartGateErrorTest : public ::testing::Test
{
protected:
    // The override and the gate both depend on the hooks, so the hooks come first and are
    // destroyed last.
    ScriptedScreenHooks hooks;
    ScopedOverride<StartGateHooks *> useHooks{installedStartGateHooks(), &hooks};
    std::unique_ptr<StartGate> gate = std::make_unique<StartGate>();
};

// Builds the state directly, so the content rules can be checked without a gate or a start.
StartGateState errorState(ErrorRetryMode mode, std::optional<QString> text, bool reset,
                          LocalRescueHelpReason kind = LocalRescueHelpReason::localConfigUnknown)
{
    StartGateState s;
    s.phase = Screen::error;
    s.retryKind = mode;
    s.errorMessage = std::move(text);
    s.offerLocalReset = reset;
    s.errorKind = kind;
    return s;
}

// The content is a plain function of the state, so each row gives one state and the whole set of
// texts and actions expected from it.
TEST(StartGateErrorContentTest, EachSituationGetsItsMessageAndActions)
{
    const QString close = QStringLiteral("关闭应用(稍后请手动重新打开)");
    const QString retry = QStringLiteral("重试");
    struct Case
    {
        const char *name;
        StartGateErrorContent got;
        QString message;
        QString label;
        StartGatePrimaryAction primary;
        bool reset;
        std::optional<LocalRescueHelpReason> help;
        bool closeMode;
    };
    // In the retry rows help appears together with the reset and keeps the state's own kind. The
    // relaunch row overrides its input: it asks for a reset and has the default kind, but gets no
    // reset and the core failure kind, because closing the app is its one primary action.
    const Case cases[] = {
        {"retry without text", startGateErrorContent(errorState(ErrorRetryMode::initRedo, std::nullopt, false)),
         QStringLiteral("未知错误"), retry, StartGatePrimaryAction::retryInit, false, std::nullopt, false},
        {"retry with reset",
         startGateErrorContent(errorState(ErrorRetryMode::initRedo, QStringLiteral("x"), true,
                                          LocalRescueHelpReason::localDataWriteFailure)),
         QStringLiteral("x"), retry, StartGatePrimaryAction::retryInit, true, LocalRescueHelpReason::localDataWriteFailure,
         false},
        {"login-first retry", startGateErrorContent(errorState(ErrorRetryMode::loginFirstRetry, QStringLiteral("y"), false)),
         QStringLiteral("y"), retry, StartGatePrimaryAction::retryLoginFirst, false, std::nullopt, false},
        {"relaunch without text", startGateErrorContent(errorState(ErrorRetryMode::startupRelaunch, std::nullopt, true)),
         coreStartFailedText(), close, StartGatePrimaryAction::closeApp, false, LocalRescueHelpReason::startupCoreFailure,
         true},
        {"core failed at home", coreStartFailedContent(), coreStartFailedText() + QStringLiteral("如反复出现请联系客服。"),
         close, StartGatePrimaryAction::closeApp, false, LocalRescueHelpReason::startupCoreFailure, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.message, c.message);
        EXPECT_EQ(c.got.primaryLabel, c.label);
        EXPECT_EQ(c.got.primaryAction, c.primary);
        EXPECT_EQ(c.got.resetAction, c.reset);
        EXPECT_EQ(c.got.helpAction, c.help);
        EXPECT_EQ(c.got.closeMode, c.closeMode);
    }
}

// The visible buttons of the view, top to bottom, as "label" or "*label"
// for the emphasised one.
QStringList buttonsOf(QQuickItem *root)
{
    QList<QQuickItem *> found;
    // A std::function, because the lambda has to call itself through its own name to go down the
    // tree.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // isVisible() also takes hidden parents into account, so a button inside a hidden section
        // is left out without a check of its own.
        if (item->objectName().startsWith(QLatin1String("error")) && item->isVisible()
            && item->inherits("QQuickAbstractButton"))
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    // An item's y is relative to its parent, so buttons in different containers can be compared
    // only after mapping to the root.
    std::sort(found.begin(), found.end(), [root](QQuickItem *a, QQuickItem *b) {
        return a->mapToItem(root, QPointF()).y() < b->mapToItem(root, QPointF()).y();
    });
    QStringList out;
    for (QQuickItem *b : found) {
        QString text = b->property("text").toString();
        // Drops everything up to the last double space, such as an icon in front of the label: "A
        // 重试" has it at index 1, so the text from index 3 is kept. Without a double space the
        // whole text stays.
        text = text.mid(text.lastIndexOf(QStringLiteral("  ")) < 0 ? 0 : text.lastIndexOf(QStringLiteral("  ")) + 2);
        out << (b->property("highlighted").toBool() ? u'*' + text : text);
    }
    return out;
}

// Loads the real view and reads the buttons back from it, so both the order and the emphasis come
// from the QML and not from the content struct.
TEST(StartGateErrorViewQml, ButtonsFollowTheSituationAndCloseMode)
{
    // Qt Quick Controls takes its style when the controls are first loaded, so this has to come
    // before the first view.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    struct Case
    {
        const char *name;
        StartGateErrorContent content;
        QStringList buttons;
    };
    // In close mode the emphasis moves from the primary button to the help button, which also goes
    // to the top. In the retry rows the primary button keeps both.
    const Case cases[] = {
        {"retry", startGateErrorContent(errorState(ErrorRetryMode::initRedo, std::nullopt, false)),
         {"*重试", "前往官网", "网络诊断"}},
        {"retry with reset", startGateErrorContent(errorState(ErrorRetryMode::initRedo, QStringLiteral("x"), true)),
         {"*重试", "前往官网", "网络诊断", "遇到问题？查看帮助", "重置本地数据(疑难解答)"}},
        {"close the app", coreStartFailedContent(),
         {"*查看解决办法", "关闭应用(稍后请手动重新打开)", "前往官网", "网络诊断"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(480, 900);
        view.setSource(QUrl::fromLocalFile(bw::test::sourcePath(QStringLiteral("app/shell/StartGateErrorView.qml"))));
        // rootObject() is null when loading failed, so the test stops here before the root is
        // used.
        ASSERT_EQ(view.status(), QQuickView::Ready);
        QQuickItem *root = view.rootObject();
        // Properties are set by name. A misspelt name would quietly create a new dynamic property
        // on the object and leave the view unchanged.
        root->setProperty("message", c.content.message);
        root->setProperty("primaryLabel", c.content.primaryLabel);
        root->setProperty("hasReset", c.content.resetAction);
        root->setProperty("hasHelp", c.content.helpAction.has_value());
        root->setProperty("closeMode", c.content.closeMode);
        view.show();
        // The buttons are read after the window is really on the screen, with its pending events
        // handled.
        ASSERT_TRUE(test::waitUntil([&] { return view.isExposed(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(buttonsOf(root), c.buttons);
        if (const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(400);
            // The reference points into the array, so the subtraction gives the row's index, and
            // each row gets its own file name from 0 to 2.
            view.grabWindow().save(QDir(dir).filePath(QStringLiteral("start-gate-error-%1.png").arg(&c - cases)));
        }
    }
}

// Starts two help requests while neither has ended, then lets the dialog fail, and checks that the
// guard blocks the second request but not a later one.
TEST_F(StartGateErrorTest, TwoQuickPressesOfHelpOpenOneDialog)
{
    auto first = openTroubleshootFromGate(gate.get(), LocalRescueHelpReason::startupCoreFailure);
    auto second = openTroubleshootFromGate(gate.get(), LocalRescueHelpReason::startupCoreFailure);
    // The second request has to finish while the dialog is still open. If it had opened or joined
    // a dialog, this call would not return.
    test::runTask(std::move(second));
    ASSERT_TRUE(test::waitUntil([&] { return hooks.dialogs == 1; }));
    EXPECT_TRUE(gate->state().helpDialogInProgress);
    // Set while the dialog is open and read when it closes, so the first request fails after the
    // guard was taken.
    hooks.throwFromDialog = true;
    hooks.dialogClosed.complete(true);
    test::runTask(std::move(first));
    EXPECT_FALSE(gate->state().helpDialogInProgress) << "a failing dialog still clears the guard";
    ASSERT_TRUE(hooks.lastData);
    EXPECT_EQ(hooks.lastData->kind, LocalRescueHelpReason::startupCoreFailure);
    EXPECT_FALSE(hooks.lastData->dataDirectory.isEmpty());
    EXPECT_TRUE(hooks.lastData->detectedSecurityProducts.isEmpty());
    EXPECT_FALSE(hooks.lastData->securityPolicyEnforced);

    // Completed in advance, so the next dialog closes as soon as it is shown. It still throws, as
    // that switch remains on.
    hooks.dialogClosed = OneShot<bool>();
    hooks.dialogClosed.complete(true);
    test::runTask(openTroubleshootFromGate(gate.get(), LocalRescueHelpReason::localConfigUnknown));
    EXPECT_EQ(hooks.dialogs, 2) << "a closed dialog can be opened again";
}

TEST_F(StartGateErrorTest, TheManualResetAsksOnceAndKeepsAnActionableScreenWhenIncomplete)
{
    // This request stops at the unanswered confirmation and holds the guard, which lets the next
    // line return without asking again.
    auto first = resetLocalDataFromErrorScreen(gate.get());
    test::runTask(resetLocalDataFromErrorScreen(gate.get()));
    EXPECT_EQ(hooks.confirmations, 1) << "one dialog while the first is open";
    hooks.confirmAnswer.complete(true);
    hooks.rescueResult = false;
    test::runTask(std::move(first));
    // One rescue ran, with attempt 0. The blocked request must not have started another.
    EXPECT_EQ(hooks.rescues, QList<int>{0});
    const StartGateState &s = gate->state();
    // An incomplete reset must not leave a dead end: the gate stays on the error screen with both
    // the retry and the reset on offer.
    EXPECT_EQ(s.phase, Screen::error);
    EXPECT_EQ(s.retryKind, ErrorRetryMode::initRedo);
    EXPECT_TRUE(s.offerLocalReset);
    EXPECT_EQ(*s.errorMessage, QStringLiteral("本地数据未能完整重置。请先重新启动应用；若仍无法进入，可再次使用「重置本地数据」或查看帮助。"));
    EXPECT_FALSE(s.localResetInProgress);

    // Cancelled: nothing is reset.
    hooks.confirmAnswer = OneShot<bool>();
    // Answered before it is asked, so the request runs to its end in one go.
    hooks.confirmAnswer.complete(false);
    test::runTask(resetLocalDataFromErrorScreen(gate.get()));
    EXPECT_EQ(hooks.rescues.size(), 1);
}

TEST(StartGateHomePhase, FollowsTheCoordinator)
{
    // The default state has no attempt number to show, while connecting(3) passes its 3 on to the
    // preparing view.
    EXPECT_EQ(buildHomePhase(StartupState{}), (HomePhase{HomePhaseView::preparing, std::nullopt}));
    EXPECT_EQ(buildHomePhase(StartupState::connecting(3)), (HomePhase{HomePhaseView::preparing, 3}));
    EXPECT_EQ(buildHomePhase(StartupState::failed(StartupFailureReason::startupIpcTimeout)).view, HomePhaseView::coreStartFailed);
    StartupState ready;
    ready.kind = StartupStateKind::Ready;
    EXPECT_EQ(buildHomePhase(ready).view, HomePhaseView::home);
}

TEST(StartGateHelpers, SecuritySoftwareLikelihoodAndBundlePath)
{
    struct Likelihood
    {
        bool detected;
        SecuritySoftwareSignals signs;
        AvGuidanceTier tier;
    };
    // Without a detection the tier is none, whatever the signs say. With one, the first sign alone
    // or the second and third together give high, the third alone gives medium, and the last two
    // fields on their own do not lift the result above low, even with a count of 9.
    const Likelihood likelihoods[] = {
        {false, {true, true, true, true, 3}, AvGuidanceTier::none},
        {true, {true, false, false}, AvGuidanceTier::high},
        {true, {false, true, true}, AvGuidanceTier::high},
        {true, {false, false, true}, AvGuidanceTier::medium},
        {true, {false, false, false, true, 9}, AvGuidanceTier::low},
    };
    for (const Likelihood &l : likelihoods)
        EXPECT_EQ(securitySoftwareLikelihood(l.detected, l.signs), l.tier);

    struct Bundle
    {
        const char *path;
        std::optional<QString> bundle;
    };
    // The path is cut at the first bundle that holds Contents/MacOS, so the nested example gives
    // the outer x.app and not y.app. A file under Contents/Resources does not count as the
    // bundle's executable.
    const Bundle bundles[] = {
        {"/Applications/Brindlewave.app/Contents/MacOS/Brindlewave", QStringLiteral("/Applications/Brindlewave.app")},
        {"/Users/a/x.app/Contents/MacOS/y.app/Contents/MacOS/z", QStringLiteral("/Users/a/x.app")},
        {"/opt/brindlewave/bin/Brindlewave", std::nullopt},
        {"/Applications/Brindlewave.app/Contents/Resources/tool", std::nullopt},
        {"", std::nullopt},
    };
    for (const Bundle &b : bundles)
        EXPECT_EQ(appBundlePathFromExecutable(QString::fromUtf8(b.path)), b.bundle) << b.path;

    EXPECT_EQ(installDirectoryOf(QStringLiteral("/opt/bw/Brindlewave")), QStringLiteral("/opt/bw"));
    // A file directly under the root gives an empty result rather than "/", the same as a bare
    // file name, so callers have one value to check for no directory.
    EXPECT_EQ(installDirectoryOf(QStringLiteral("/Brindlewave")), QString());
    EXPECT_EQ(installDirectoryOf(QStringLiteral("Brindlewave")), QString());
}

} // namespace
} // namespace bw
