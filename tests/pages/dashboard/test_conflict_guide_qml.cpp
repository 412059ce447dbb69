// The conflict guide page in a real (offscreen) window on the app's navigator:
// its two forms with their buttons, the switch rows, rival names drawn as
// plain text, and the opener that waits until the page is gone.
//
// With BW_SCREENSHOT_DIR set, pictures of both forms go there.

#include "pages/dashboard/dashboard_view_model.h"
#include "pages/dashboard/port_conflict_guide.h"
#include "platform/one_shot.h"
#include "shell/app_shell_host.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QQuickItem>

#include <optional>

namespace bw {
namespace {

using test::findNamed;
using test::waitUntil;

// The container takes the verdict as an optional, so the helper already returns one. Leaving apps
// out gives a verdict with an empty rivalApps list, whatever the state.
std::optional<ProxyConflictVerdict> verdictOf(ConflictState state, QStringList apps = {})
{
    ProxyConflictVerdict v = ProxyConflictVerdict::of(state);
    v.rivalApps = std::move(apps);
    return v;
}

// Each test drives the real page through two inputs, the verdict in the container and the names in
// the model, and reads the result back from named QML items. The hooks stand in for the slow work
// behind the model. Members go in reverse order: the window first, then the model it is bound to,
// then the container the model was built on.
class ConflictGuideQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The messages are loaded for pictures only; the expected texts in the tests are the same
        // with or without them.
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        // Has to run before the document below is loaded, since QML resolves its imports and type
        // names at load.
        registerDashboardQmlTypes();
        ConflictGuideHooks hooks;
        // The re-check stays unanswered until a test completes resolveAnswer, which keeps the busy
        // state on screen long enough to look at. The OneShot is copied into the coroutine before
        // the wait, so nothing after the suspension reads the lambda's capture, and completing the
        // member still wakes the copy.
        hooks.resolve = [this]() -> QCoro::Task<ResolveOutcome> {
            OneShot<ResolveOutcome> answer = resolveAnswer;
            co_return co_await answer;
        };
        // Finds no names and counts its calls, so a test can tell whether opening the page
        // searched for rivals: once when it opened without names, not at all when it had them.
        hooks.rescan = [this]() -> QCoro::Task<std::optional<QStringList>> {
            ++rescans;
            co_return std::nullopt;
        };
        hooks.notice = [this](const QString &text, int) { notices.append(text); };
        model = std::make_unique<PortConflictGuideModel>(c, hooks);
        // showGuide() in the document looks the model up under this name. The context keeps a
        // plain pointer and takes no ownership, so the model must stay alive as long as the
        // window.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("guideModel"), model.get());
        // The navigator starts on an empty item, so a depth of 1 means no guide is open and 2
        // means the guide is on top.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 860; visible: true
                Component { id: guidePage; PortConflictGuidePage {} }
                function showGuide() { nav.push(guidePage, { model: guideModel }) }
                PageNavigator {
                    id: nav
                    objectName: "navigator"
                    anchors.fill: parent
                    initialItem: Item {}
                }
            }
        )")));
        qml.frame();
    }
    QQuickItem *navigator() const { return qml.item(QStringLiteral("navigator")); }
    int depth() const { return navigator()->property("depth").toInt(); }
    void showGuide()
    {
        qml.call("showGuide");
        // The depth can reach 2 while the push is still animating, so the wait also asks for the
        // navigator to be idle before anything is read or clicked. A failed ASSERT here leaves
        // this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return depth() == 2 && !navigator()->property("busy").toBool(); }));
        qml.frame();
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = qml.item(name);
        // A name that is not found gives a readable marker instead of a null dereference, so a
        // failed comparison says which item was absent.
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    ProviderContainer c;
    OneShot<ResolveOutcome> resolveAnswer;
    int rescans = 0;
    QStringList notices;
    std::unique_ptr<PortConflictGuideModel> model;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(ConflictGuideQmlTest, WithoutACulpritItExplainsThePortAndCloses)
{
    // Neither the verdict nor the model has a name, and the one rescan finds none, so the page
    // stays in its form without a culprit.
    c.set(proxyConflictVerdictProvider, verdictOf(ConflictState::portOccupiedNotOurs));
    showGuide();
    EXPECT_EQ(rescans, 1) << "opened without names";
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), QStringLiteral("上网通道占用处理"));
    EXPECT_TRUE(qml.shown(QStringLiteral("guideWhySection")));
    EXPECT_TRUE(qml.shown(QStringLiteral("guideHandleSection")));
    EXPECT_FALSE(qml.shown(QStringLiteral("guideStepsSection")));
    EXPECT_FALSE(qml.shown(QStringLiteral("guideRecheck")));
    qml.saveShot(QStringLiteral("conflict_guide_no_culprit.png"));

    ASSERT_TRUE(qml.click(QStringLiteral("guideGotIt")));
    EXPECT_TRUE(waitUntil([&] { return depth() == 1; }));
}

TEST_F(ConflictGuideQmlTest, WithARivalItListsTheNamesAndTheSwitchesAndRechecks)
{
    // The names come from the model here while the verdict's own list is empty. The second one
    // holds markup on purpose: a text item left to detect rich text would show it in bold and lose
    // the tags.
    model->setApps({QStringLiteral("Clash Verge"), QStringLiteral("<b>Surge</b>")});
    c.set(proxyConflictVerdictProvider, verdictOf(ConflictState::coexisting));
    showGuide();
    EXPECT_EQ(rescans, 0) << "opened with names";
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), QStringLiteral("其他代理软件冲突处理"));
    EXPECT_FALSE(qml.shown(QStringLiteral("guideWhySection")));
    // Our port was free and the proxy was written; someone else's holds now.
    EXPECT_TRUE(text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("当前的系统代理不是 Brindlewave 写入的")));
    EXPECT_FALSE(text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("端口已被占用")));
    ASSERT_TRUE(qml.shown(QStringLiteral("guideRivalList")));
    QStringList lines;
    QQuickItem *list = qml.item(QStringLiteral("guideRivalList"));
    // A std::function, because the lambda calls itself. It walks childItems(), the visual tree,
    // since delegates need not be QObject children of the list.
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *i) {
        if (i->objectName() == QStringLiteral("conflictingSoftwareName") && i->isVisible()) {
            lines.append(i->property("text").toString());
            EXPECT_EQ(i->property("textFormat").toInt(), int(Qt::PlainText));
        }
        for (QQuickItem *child : i->childItems())
            collect(child);
    };
    collect(list);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("· Clash Verge"), QStringLiteral("· <b>Surge</b>")}));

    // Only the two switches that must be off carry the tag and a border.
    for (const auto &[number, required] : {std::pair{"1", true}, std::pair{"2", true}, std::pair{"3", false}}) {
        QQuickItem *row = qml.item(QStringLiteral("proxySwitchStep") + QString::fromLatin1(number));
        ASSERT_NE(row, nullptr) << number;
        // Each row has a tag of the same name, so the search starts at the row and not at the
        // window.
        EXPECT_EQ(findNamed(row, QStringLiteral("switchStepTag"))->isVisible(), required) << number;
        // The border is a grouped property, an object of its own whose colour is read in a second
        // step. A row without a border shows as a colour with zero alpha.
        const QColor border = row->property("border").value<QObject *>()->property("color").value<QColor>();
        EXPECT_EQ(border.alpha() > 0, required) << number;
    }
    EXPECT_EQ(findNamed(qml.item(QStringLiteral("proxySwitchStep2")), QStringLiteral("switchStepEnglish"))
                  ->property("text")
                  .toString(),
              QStringLiteral("/ TUN Mode / Tun 模式"));
    qml.saveShot(QStringLiteral("conflict_guide_rival.png"));

    ASSERT_TRUE(qml.click(QStringLiteral("guideRecheck")));
    // resolveAnswer is still open, so the page stays busy here: the button is disabled and its
    // label changed until the answer below closes the page and raises one notice.
    EXPECT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("guideRecheckBusy")); }));
    EXPECT_FALSE(qml.item(QStringLiteral("guideRecheck"))->isEnabled());
    EXPECT_EQ(qml.item(QStringLiteral("guideRecheck"))->property("text").toString(), QStringLiteral("正在重新检测…"));
    (void)resolveAnswer.complete(ResolveOutcome::success);
    EXPECT_TRUE(waitUntil([&] { return depth() == 1; }));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Brindlewave的系统代理已重新写入，请重试一次")});
}

TEST_F(ConflictGuideQmlTest, APortHeldByANamedRivalAsksForARestartInstead)
{
    model->setApps({QStringLiteral("Surge")});
    // The same verdict as in the test without a culprit; the name set above is what brings the
    // steps in. With the port taken there is still no re-check, only the closing button.
    c.set(proxyConflictVerdictProvider, verdictOf(ConflictState::portOccupiedNotOurs));
    showGuide();
    EXPECT_TRUE(qml.shown(QStringLiteral("guideStepsSection")));
    EXPECT_TRUE(text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("端口已被占用，因此没有写入系统代理")));
    EXPECT_TRUE(text(QStringLiteral("guideAfterSteps")).contains(QStringLiteral("【完全退出并重新打开 Brindlewave】")));
    EXPECT_FALSE(qml.shown(QStringLiteral("guideRecheck")));
    EXPECT_TRUE(qml.shown(QStringLiteral("guideGotIt")));

    // The rival let the port go and then took the system proxy: the page
    // says so and offers the re-check.
    c.set(proxyConflictVerdictProvider, verdictOf(ConflictState::coexisting, {QStringLiteral("Surge")}));
    // The page stays open while the verdict changes under it, so the test waits for the bindings
    // to follow instead of opening the guide again.
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("guideRecheck")); }));
    EXPECT_FALSE(text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("端口已被占用")));
    EXPECT_TRUE(text(QStringLiteral("guideAfterSteps")).contains(QStringLiteral("回到Brindlewave点下面的按钮")));

    // Our proxy is back in place and the rival still runs (the case the
    // rival-app notice opens the page in): neither the port nor the proxy
    // is said to be taken.
    c.set(proxyConflictVerdictProvider, verdictOf(ConflictState::clean, {QStringLiteral("Surge")}));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("可能改写系统代理")); }));
    EXPECT_FALSE(text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("端口已被占用")));
    EXPECT_FALSE(text(QStringLiteral("guideRivalWhy")).contains(QStringLiteral("不是 Brindlewave 写入的")));
}

TEST_F(ConflictGuideQmlTest, TheOpenerPushesOnTheNavigatorAndWaitsForThePageToGo)
{
    // openConflictGuide is handed a navigator and names but no container. It finds the one
    // installed as root, which is the fixture's for this test.
    const ScopedOverride<ProviderContainer *> useContainer(installedRootContainer(), &c);
    c.set(proxyConflictVerdictProvider, verdictOf(ConflictState::coexisting));
    bool done = false;
    // The coroutine reaches done through the lambda's captures after it has been suspended, so the
    // lambda is a named local that outlives the task. Called as a temporary, it would leave the
    // coroutine with dangling captures.
    auto opening = [&]() -> QCoro::Task<void> {
        co_await openConflictGuide(navigator(), {QStringLiteral("Surge")});
        done = true;
    };
    // A QCoro task starts running when called, so the page is already being pushed here. The task
    // is kept in a variable while it waits.
    QCoro::Task<void> task = opening();
    ASSERT_TRUE(waitUntil([&] { return depth() == 2 && !navigator()->property("busy").toBool(); }));
    qml.frame();
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), QStringLiteral("其他代理软件冲突处理"));
    QQuickItem *list = qml.item(QStringLiteral("guideRivalList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("names").toStringList(), QStringList{QStringLiteral("Surge")});
    // The page is up, so the opener must still be waiting; done turns true only after the back
    // button has removed the page.
    EXPECT_FALSE(done);

    ASSERT_TRUE(qml.click(QStringLiteral("backButton")));
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(depth(), 1);

    // No navigator to push on: nothing is shown and the wait ends at once.
    done = false;
    auto openingNowhere = [&]() -> QCoro::Task<void> {
        co_await openConflictGuide(nullptr, {});
        done = true;
    };
    QCoro::Task<void> nowhere = openingNowhere();
    // Checked without waitUntil: with no navigator the coroutine has to finish inside the call,
    // before the event loop turns.
    EXPECT_TRUE(done);
}

} // namespace
} // namespace bw
