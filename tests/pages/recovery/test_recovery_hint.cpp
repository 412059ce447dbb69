// Which hint the recovery dialog shows for its finding and the security
// product on the machine, and the dialog's box over it: the product comes
// from the installed detector, the undo runs only while no fix runs.

#include "core/core_recovery_manager.h"
#include "core/core_recovery_view.h"
#include "core/recovery_controller.h"
#include "core/recovery_diagnosis.h"
#include "pages/recovery/core_recovery_dialog_state.h"
#include "pages/recovery/recovery_dialog_actions.h"
#include "pages/recovery/recovery_hint.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "shell/startup_failure_report.h"
#include "shop/shop_qml.h"
#include "support/fake_clock.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/build_paths.h"

#include <QQmlContext>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Tests the choice of the hint first as a plain function and then through the dialog and its QML
// box on a fake clock. In the dialog tests two failed retries make the diagnosis due and opening
// the dialog starts it; the hint then comes from the finding or, without one, from the first
// product the detector names. The fix is held open by `release`, so the box can be looked at while
// it runs. The last test loads the box alone, with no dialog state behind it.
TEST(RecoveryHintChoice, FollowsTheFindingThenTheProduct)
{
    const QString residual =
        QStringLiteral("系统代理设置里还留着一条旧的代理记录，可能影响连接建立。我们可以帮你清理一下。");
    const QString coexisting = QStringLiteral(
        "系统代理当前不是由我们写入的，可能影响连接。如果你正在运行其它代理软件，请先完全退出它再重试连接。");
    const QString product = QStringLiteral("检测到 ShieldPro,可能影响核心服务的连接;若你已把本应用设为信任,可忽略此提示。");
    struct Row
    {
        std::optional<DiagnosisCause> finding;
        const char *product;
        std::optional<RecoveryHint> hint;
    };
    // A hint is a message and a button label, and an empty label means no button. A proxy finding
    // wins whether or not a product is named. The product's name is trimmed, so " ShieldPro "
    // gives the same text as "ShieldPro", and a name of spaces counts as none.
    const Row rows[] = {
        {DiagnosisCause::systemProxyResidual, "", RecoveryHint{residual, QStringLiteral("撤销代理占用")}},
        {DiagnosisCause::systemProxyResidual, "ShieldPro", RecoveryHint{residual, QStringLiteral("撤销代理占用")}},
        {DiagnosisCause::systemProxyCoexisting, "ShieldPro", RecoveryHint{coexisting, {}}},
        // Another finding hides the product's hint as well.
        {DiagnosisCause::port7890Occupied, "ShieldPro", std::nullopt},
        {std::nullopt, "ShieldPro", RecoveryHint{product, {}}},
        {std::nullopt, " ShieldPro ", RecoveryHint{product, {}}},
        {std::nullopt, "  ", std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    for (const Row &row : rows) {
        // Several rows share a product, so the trace adds the finding, or "-" where there is none,
        // to tell them apart.
        SCOPED_TRACE(std::string(row.product) + (row.finding ? diagnosisCauseName(*row.finding).toStdString() : "-"));
        EXPECT_EQ(chooseRecoveryHint(row.finding, QString::fromUtf8(row.product)), row.hint);
    }
}

// Each restart fails at once, which lets failTwice build up its streak without any core.
class FailingController final : public RecoveryController
{
public:
    bool isAttached() const override { return true; }
    bool desiredRunning() const override { return true; }
    void setDesiredRunning(bool, const QString &) override {}
    QCoro::Task<std::optional<bool>> restartCoreAction(bool, bool) override { co_return false; }
    QCoro::Task<void> shutdownCore(bool) override { co_return; }
};

// A fix that runs until the test lets it end.
class HeldFixActions final : public RecoveryDialogActions
{
public:
    void showNotice(const QString &text, qint64) override { notices << text; }
    QCoro::Task<RecoveryFixOutcome> applyProxyConflictFix() override
    {
        // Counted before the wait, so a second fix started while the first is held would show up
        // here.
        ++fixes;
        (void)co_await release;
        co_return RecoveryFixOutcome::notNeeded;
    }
    OneShot<bool> release;
    QStringList notices;
    int fixes = 0;
};

// Makes a check that gives the same answer on each run; an empty cause means that it found
// nothing.
DiagnosisCheck finds(std::optional<DiagnosisCause> cause)
{
    return [cause]() -> QCoro::Task<DiagnosisProblem> { co_return DiagnosisProblem{cause, QStringLiteral("scripted")}; };
}

class RecoveryHintDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog draws its steps with the shop's buttons.
        registerShopQmlTypes();
        setCoreRecoveryView(&manager);
        // Neither check finds anything unless a test sets another one, which leaves room for the
        // product's hint.
        diagnosis.setPortCheck(finds(std::nullopt));
        diagnosis.setSystemProxyCheck(finds(std::nullopt));
    }
    void TearDown() override { setCoreRecoveryView(nullptr); }
    // Two failed manual retries: the failure form, with the diagnosis due.
    void failTwice()
    {
        // One failure would not be enough for the diagnosis to start.
        for (int i = 0; i < 2; ++i) {
            // Waits out the cooldown, so that both retries really run and fail.
            clock.advance(CoreRecoveryManager::kManualCooldownMs);
            test::runTaskWithFakeClock(clock, manager.runUserManualRetry());
        }
    }
    bool load()
    {
        // Has to be set before loading, because the QML below looks up this name while it is being
        // created.
        w.engine->rootContext()->setContextProperty(QStringLiteral("dialogModel"), &dialog);
        return w.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Brindlewave\n"
                                     "ApplicationWindow { width: 480; height: 720; visible: true\n"
                                     "CoreRecoveryDialog { dialogState: dialogModel } }"));
    }
    // An item that does not exist counts as not shown, the same as a hidden one, so a test need
    // not care which of the two the QML does.
    bool shown(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr && i->isVisible();
    }

    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    ProviderContainer container;
    FailingController controller;
    const ScopedOverride<RecoveryController *> useController{installedRecoveryController(), &controller};
    HeldFixActions actions;
    const ScopedOverride<RecoveryDialogActions *> useActions{installedRecoveryDialogActions(), &actions};
    int detections = 0;
    // Installed in place of the real detector, so the result does not depend on what runs on this
    // machine. It gives two names to show that only the first gets into the hint.
    const ScopedOverride<SecuritySoftwareDetector> useDetector{
        installedSecuritySoftwareDetector(), [this]() -> QCoro::Task<QStringList> {
            ++detections;
            co_return QStringList{QStringLiteral("ShieldPro"), QStringLiteral("Other")};
        }};
    CoreRecoveryManager manager{container};
    RecoveryDiagnosis diagnosis{manager, container};
    CoreRecoveryDialogState dialog{manager, diagnosis, container};
    // Declared last and so destroyed first: the QML is gone before the dialog state it is bound
    // to.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(RecoveryHintDialogTest, TheDetectedProductIsNamedWithoutAButton)
{
    // The failures come before the opening, since the diagnosis starts when a dialog opens on a
    // long enough streak.
    failTwice();
    ASSERT_TRUE(load());
    dialog.open();
    ASSERT_TRUE(test::waitUntil([&] { return dialog.hasHint(); }));
    EXPECT_EQ(detections, 1);
    EXPECT_TRUE(dialog.diagnosisNotice().startsWith(QStringLiteral("检测到 ShieldPro,")));
    // The state has its hint already, but the box may need another turn of the event loop to
    // appear.
    ASSERT_TRUE(test::waitUntil([&] { return shown("recoveryHintBox"); }));
    EXPECT_EQ(w.item(QStringLiteral("recoveryHintMessage"))->property("text").toString(), dialog.diagnosisNotice());
    EXPECT_FALSE(shown("recoveryHintAction")) << "no label, no button";
}

TEST_F(RecoveryHintDialogTest, TheUndoShowsItsRingAndIsDisabledWhileTheFixRuns)
{
    // Replaces the fixture's empty check before the dialog opens and uses it.
    diagnosis.setSystemProxyCheck(finds(DiagnosisCause::systemProxyResidual));
    failTwice();
    ASSERT_TRUE(load());
    dialog.open();
    ASSERT_TRUE(test::waitUntil([&] { return dialog.hintActionEnabled(); }));
    // The detector still reports ShieldPro in this test, yet its name must not appear.
    EXPECT_FALSE(dialog.diagnosisNotice().contains(QStringLiteral("ShieldPro"))) << "the finding comes first";
    QQuickItem *button = w.item(QStringLiteral("recoveryHintAction"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("撤销代理占用"));
    EXPECT_FALSE(shown("recoveryHintBusy"));
    // Taken before the click, so the picture shows the box with its label and not the ring.
    w.saveShot(QStringLiteral("recovery-hint-box.png"));

    ASSERT_TRUE(w.click(QStringLiteral("recoveryHintAction")));
    // The fix cannot end by itself here, so the checks that follow see the busy state however slow
    // the machine is.
    ASSERT_TRUE(test::waitUntil([&] { return dialog.fixing(); }));
    EXPECT_FALSE(button->isEnabled());
    // The label gives way to the ring while the fix runs.
    EXPECT_EQ(button->property("text").toString(), QString());
    EXPECT_TRUE(shown("recoveryHintBusy"));
    // Goes straight to the dialog state, because a click on the disabled button would be stopped
    // in the QML and would not show that the state refuses a second fix by itself.
    dialog.press(QStringLiteral("撤销代理占用"));
    EXPECT_EQ(actions.fixes, 1) << "no second fix while one runs";

    // Lets the held fix go on to its result; the notice that follows comes a little later, so the
    // test waits for it.
    actions.release.complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return !actions.notices.isEmpty(); }));
    EXPECT_FALSE(dialog.fixing());
}

TEST_F(RecoveryHintDialogTest, ALabelWithoutAnActionIsShownDisabled)
{
    // Gives the box a message and a label but nothing that enables the action.
    ASSERT_TRUE(w.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Brindlewave\n"
                                      "ApplicationWindow { width: 480; height: 300; visible: true\n"
                                      "RecoveryHintBox { width: 400; message: \"m\"; actionLabel: \"修复\" } }")));
    QQuickItem *button = w.item(QStringLiteral("recoveryHintAction"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    // The text stays, unlike during a running fix, so a disabled button can still be read.
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("修复"));
}

} // namespace
} // namespace bw
