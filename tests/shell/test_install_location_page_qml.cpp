// The install-location card in a real (offscreen) window: it asks for a fresh
// location check when made, shows the idle, moving and failed views from the
// install gate, and stops following the gate once it is gone.

#include "models/state/install_gate.h"
#include "platform/host_messenger.h"
#include "shell/app_shell_qml.h"
#include "shell/install_location_card.h"
#include "support/fake_messenger.h"
#include "system_proxy/tun_authorization.h"
#include "support/qml_window.h"
#include "support/teardown_check.h"
#include "support/build_paths.h"

#include <QQmlContext>

namespace bw {
namespace {

// The card sits in a Loader so that a test can destroy and remake it through cardActive while the
// window, the engine and testModel live on.
const char *const kInstallLocationWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 560; height: 380; visible: true
        property alias cardActive: loader.active
        Loader {
            id: loader
            x: 20; y: 20; width: 400
            sourceComponent: InstallLocationPage { model: testModel }
        }
    }
)";

// Loads the card over a real InstallLocationCardModel, with a fake host behind it and hooks that
// only count. The install gate and the prober are shared by the whole process, so both are reset
// before and after each test; otherwise a dismissed card or a kept answer would leak into the next
// one.
class InstallLocationPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetInstallGate();
        undismissInstallGateCard();
        // Starts with no known bad location, so the card can only become visible through the
        // answer to its own check.
        installGate().setBadLocation(std::nullopt);
        // The card's own check asks the host here, not what an earlier probe
        // of this process kept.
        InstallLocationProber::instance().reset();
        // The host says the bundle lies on a read-only volume.
        messenger.setHandler(QString::fromLatin1(kInstallLocationChannel),
                             [](const QString &method, const QVariant &, MethodReplySink reply) {
                                 if (method != QLatin1String("probe"))
                                     return reply(MethodReply::notImplemented());
                                 // The bundle resolves but lies on a read-only volume, and that is
                                 // enough for the card to ask for a move.
                                 reply(MethodReply::success(QVariantMap{{QStringLiteral("bundleResolves"), true},
                                                                        {QStringLiteral("isReadOnlyVolume"), true}}));
                             });
        useMessenger.emplace(installedHostMessenger(), &messenger);
        InstallLocationCardHooks hooks;
        // Both hooks complete without suspending, so a click is seen as a raised counter and
        // nothing on the machine is moved or opened.
        hooks.move = [this]() -> QCoro::Task<void> {
            ++moves;
            co_return;
        };
        hooks.openApplicationsFolder = [this]() -> QCoro::Task<void> {
            ++folderOpens;
            co_return;
        };
        model = std::make_unique<InstallLocationCardModel>(hooks);
        // Has to be set before the window is loaded, because the page binds to testModel as soon
        // as the Loader creates it.
        w.engine->rootContext()->setContextProperty(QStringLiteral("testModel"), model.get());
        ASSERT_TRUE(w.load(QString::fromLatin1(kInstallLocationWindow)));
    }
    void TearDown() override
    {
        // The window goes first because its page uses the model, then the model, and only then the
        // messenger override. The gate is reset last, when no card is left to react to it.
        w.window.reset();
        model.reset();
        useMessenger.reset();
        resetInstallGate();
        undismissInstallGateCard();
        InstallLocationProber::instance().reset();
    }

    QString text(const char *name) const
    {
        QQuickItem *item = w.item(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    bool shown(const char *name) const { return w.shown(QString::fromLatin1(name)); }

    test::FakeMessenger messenger;
    std::optional<ScopedOverride<MethodMessenger *>> useMessenger;
    std::unique_ptr<InstallLocationCardModel> model;
    int moves = 0;
    int folderOpens = 0;
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(InstallLocationPageTest, IdleMovingAndFailedViews)
{
    ASSERT_TRUE(test::waitUntil([&] { return shown("installLocationPage"); }))
        << "the card's own location check shows it";
    EXPECT_EQ(text("installCardTitle"), QStringLiteral("请先安装到「应用程序」"));
    EXPECT_TRUE(shown("installCardMove"));
    EXPECT_FALSE(shown("installCardRetry"));
    EXPECT_FALSE(shown("installCardContinue"));
    // The button for continuing is hidden until the further options are opened; the same button
    // then changes its label to the one that folds them away.
    ASSERT_TRUE(w.click(QStringLiteral("installCardMoreOptions")));
    ASSERT_TRUE(test::waitUntil([&] { return shown("installCardContinue"); }));
    EXPECT_EQ(text("installCardMoreOptions"), QStringLiteral("收起"));
    EXPECT_EQ(text("installCardContinue"), QStringLiteral("继续使用(TUN / 应用内升级不可用)"));
    w.frame();
    w.saveShot(QStringLiteral("install_card_idle.png"));
    ASSERT_TRUE(w.click(QStringLiteral("installCardMove")));
    ASSERT_TRUE(w.click(QStringLiteral("installCardOpenFolder")));
    // The idle view stays up through both clicks, since the move hook leaves the gate alone. The
    // test itself plays the phases of the move from here on.
    EXPECT_TRUE(test::waitUntil([&] { return moves == 1 && folderOpens == 1; }));

    markInstallGateMoving();
    ASSERT_TRUE(test::waitUntil([&] { return shown("installCardSpinner"); }));
    EXPECT_EQ(text("installCardTitle"), QStringLiteral("正在移动到「应用程序」…"));
    EXPECT_EQ(text("installCardText"), QStringLiteral("请稍候,完成后会自动切换到已安装的版本。"));
    EXPECT_FALSE(shown("installCardActions"));
    EXPECT_FALSE(shown("installCardOptions"));
    w.frame();
    w.saveShot(QStringLiteral("install_card_moving.png"));

    // Five outcomes give four views: failed and otherInstanceRunning share their title and text,
    // and they alone offer a retry. The rows follow each other without a reset, so each outcome
    // replaces the one before. The last row must be one with a retry button, because the click
    // after the loop needs it.
    const struct
    {
        RelocateOutcome outcome;
        const char *title;
        const char *text;
        bool retry;
    } rows[] = {
        {RelocateOutcome::needsUpdate, "「应用程序」里已有旧版本",
         "请退出后从安装包把新版拖进「应用程序」并选择「替换」。", false},
        {RelocateOutcome::installedNeedsLaunch, "已移动完成", "请从「应用程序」文件夹打开本应用。", false},
        {RelocateOutcome::hazard, "「应用程序」里的同名位置被占用", "已在访达中为你定位,请手动处理后再试。", false},
        {RelocateOutcome::failed, "移动未成功", "你可以重试,或手动把 App 拖到「应用程序」。", true},
        {RelocateOutcome::otherInstanceRunning, "移动未成功", "你可以重试,或手动把 App 拖到「应用程序」。", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        markInstallGateFailed(row.outcome);
        ASSERT_TRUE(test::waitUntil([&] { return text("installCardTitle") == QString::fromUtf8(row.title); }));
        EXPECT_EQ(text("installCardText"), QString::fromUtf8(row.text));
        EXPECT_EQ(shown("installCardRetry"), row.retry);
        EXPECT_TRUE(shown("installCardOpenFolder"));
        EXPECT_FALSE(shown("installCardMove"));
        EXPECT_TRUE(shown("installCardMoreOptions"));
        EXPECT_FALSE(shown("installCardSpinner"));
    }
    w.frame();
    w.saveShot(QStringLiteral("install_card_failed.png"));

    // Retry does not start a move by itself: it clears the outcome and takes the gate back to
    // idle, where the move button is offered again.
    ASSERT_TRUE(w.click(QStringLiteral("installCardRetry")));
    ASSERT_TRUE(test::waitUntil([&] { return shown("installCardMove"); }));
    EXPECT_EQ(installGate().movePhase(), InstallGatePhase::idle);
    EXPECT_FALSE(installGate().outcome().has_value());

    // The further options are not opened again here, so the choice made in the first idle view has
    // to survive the moving and failed views.
    ASSERT_TRUE(w.click(QStringLiteral("installCardContinue")));
    EXPECT_TRUE(test::waitUntil([&] { return !shown("installLocationPage"); }));
    EXPECT_TRUE(installGate().isCardDismissed());
}

TEST_F(InstallLocationPageTest, TheCardStopsFollowingTheGateOnceGone)
{
    ASSERT_TRUE(test::waitUntil([&] { return shown("installLocationPage"); }));
    int changes = 0;
    QObject::connect(model.get(), &InstallLocationCardModel::changed, [&] { ++changes; });
    markInstallGateMoving();
    // Checked without waiting, since the gate's signal reaches the model within the call. One
    // change of the gate gives one change of the model.
    EXPECT_EQ(changes, 1);
    w.window->setProperty("cardActive", false);
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("installLocationPage")) == nullptr; }));
    // The model is still alive here; only the page is gone. The count staying at 1 shows that the
    // model's link to the gate ends with the card, not with the model.
    markInstallGateFailed(RelocateOutcome::hazard);
    EXPECT_EQ(changes, 1);
}

TEST_F(InstallLocationPageTest, AClosedCardLeavesNoGateListenerBehind)
{
    // Whether the card still hears the gate: a change of the gate reaches it.
    const auto cardFollowsGate = [&] {
        int heard = 0;
        const QMetaObject::Connection c =
            QObject::connect(model.get(), &InstallLocationCardModel::changed, [&] { ++heard; });
        // Emits the signal by hand, so the probe can ask who listens without altering the gate's
        // state or the view. It gives 1 with the card open.
        emit installGate().changed();
        // The lambda refers to the local counter, so it must be disconnected before this function
        // returns.
        QObject::disconnect(c);
        return heard;
    };
    // SetUp loads the window with the card active. It is closed first so that the listener count
    // starts from a state without a card.
    w.window->setProperty("cardActive", false);
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("installLocationPage")) == nullptr; }));
    const std::vector<test::TeardownProbe> probes{
        {QStringLiteral("install gate listeners"), cardFollowsGate},
    };
    // The outer function opens the card and checks that it listens; the function it returns closes
    // the card again. The probes compare the state around that cycle.
    EXPECT_TRUE(test::leavesNothingBehind(probes, [&] {
        w.window->setProperty("cardActive", true);
        EXPECT_TRUE(test::waitUntil([&] { return shown("installLocationPage"); }));
        EXPECT_EQ(cardFollowsGate(), 1);
        return std::function<void()>([&] {
            w.window->setProperty("cardActive", false);
            EXPECT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("installLocationPage")) == nullptr; }));
        });
    }));
}

} // namespace
} // namespace bw
