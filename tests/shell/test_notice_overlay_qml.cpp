// The notice overlay in a real (offscreen) window: notices from the global
// state one at a time, markup shown as text, closing one shows the next.

#include "models/state/global_state.h"
#include "shell/account_blocked_dialog.h"
#include "shell/message_host_qml.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

const char *const kNoticeWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 480; visible: true
        NoticeOverlay { anchors.fill: parent }
    }
)";

TEST(NoticeOverlay, ShowsNoticesOneAtATimeAsPlainText)
{
    // The type has to be registered before the window loads, as the overlay in it depends on it.
    registerMessageHostQmlType();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QString::fromLatin1(kNoticeWindow)));
    // A bare object is enough as the navigator. It lives on the stack, so the global state has to
    // let go of it before the test returns.
    QObject navigator;
    globalState().setNavigator(&navigator);

    globalState().showNotifier(QStringLiteral("<b>first</b>"));
    globalState().showNotifier(QStringLiteral("second"));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("noticeText")); }));
    QQuickItem *text = w.item(QStringLiteral("noticeText"));
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("<b>first</b>"));
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
    // A notice given only a text must not show an action button.
    EXPECT_FALSE(w.shown(QStringLiteral("noticeAction")));

    // Lets a frame pass so that the layout is settled before positions are read from it.
    w.frame();
    QQuickItem *close = w.item(QStringLiteral("noticeClose"));
    const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
    // The window is 480 high; a button whose centre lies below that could not be clicked.
    EXPECT_LT(centre.y(), 480);
    ASSERT_TRUE(w.click(QStringLiteral("noticeClose")));
    EXPECT_TRUE(test::waitUntil([&] {
        // The item is looked up again on each poll and may be missing for a moment, because the
        // pointer taken for the first notice need not belong to the second.
        QQuickItem *t = w.item(QStringLiteral("noticeText"));
        return t && t->property("text").toString() == QStringLiteral("second");
    }, 1000)) << "closing shows the next at once";
    EXPECT_TRUE(test::waitUntil([&] {
        QQuickItem *t = w.item(QStringLiteral("noticeText"));
        return t && t->property("text").toString() == QStringLiteral("second");
    }));
    w.saveShot(QStringLiteral("notice-overlay.png"));

    // The message dialog: titled, both buttons, Confirm answers true.
    std::optional<std::optional<bool>> answer;
    // The outer optional tells whether the callback ran at all, the inner one what it was given. A
    // dialog closed without an answer can so be told from one still open.
    globalState().showMessage(QStringLiteral("&lt;b&gt;literal&lt;/b&gt;"),
                              [&answer](std::optional<bool> a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("confirmButton")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("cancelButton")));
    ASSERT_NE(w.item(QStringLiteral("dialogTitle")), nullptr);
    EXPECT_EQ(w.item(QStringLiteral("dialogTitle"))->property("text").toString(), GlobalState::tipTitle());
    ASSERT_TRUE(w.click(QStringLiteral("confirmButton")));
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, std::optional<std::optional<bool>>(true));
    globalState().setNavigator(nullptr);
}

TEST(NoticeOverlay, OpensANamedDialogAndHandsBackWhatItClosedWith)
{
    registerMessageHostQmlType();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QString::fromLatin1(kNoticeWindow)));
    QObject navigator;
    globalState().setNavigator(&navigator);

    const AccountBlockedDialog blocked = buildAccountBlockedDialog(BlockReason::planExpired);
    std::optional<std::optional<QVariant>> answer;
    globalState().showAppDialog(QStringLiteral("AccountBlockedDialog"), accountBlockedDialogProperties(blocked),
                                [&answer](std::optional<QVariant> a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountBlockedText")); }));
    EXPECT_EQ(w.item(QStringLiteral("accountBlockedText"))->property("text").toString(), blocked.copy.message);
    // The button's object name ends in the action's name, and that same name is the value the
    // dialog closes with.
    ASSERT_TRUE(w.click(QStringLiteral("accountBlockedButton_openShop")));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->toString(), QStringLiteral("openShop"));

    // A name that is no dialog of the module answers nothing at once.
    answer.reset();
    // The callback must run for an unknown name as well, or the caller would wait for ever. Here
    // it runs with an empty inner value.
    globalState().showAppDialog(QStringLiteral("NoSuchDialog"), {}, [&answer](std::optional<QVariant> a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    globalState().setNavigator(nullptr);
}

} // namespace
} // namespace bw
