// The one-time TUN authorisation prompt in a real (offscreen) window: only its
// two buttons close it, each with its own answer. With BW_SCREENSHOT_DIR set,
// a picture of it is saved there.

#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Opens the prompt on the window's overlay and checks that a press outside it and Escape leave it
// open, while each button closes it with its own answer. The QML show() creates a new prompt on
// every call and keeps it in `current`; its answered signal appends to `answers`, which is not
// cleared between prompts.
const char *const kPromptWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 560; visible: true
        property var answers: []
        property var current: null
        Component { id: firstUse; TunFirstUsePrompt {} }
        function show() {
            current = firstUse.createObject(Overlay.overlay)
            current.answered.connect(r => answers = answers.concat([r === undefined ? "none" : r]))
            current.open()
        }
    }
)";

class TunPromptTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The messages are loaded before the QML, so its texts use them from the start. The
        // wording checked below is the same whether or not the variable is set.
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        ASSERT_TRUE(w.load(QString::fromLatin1(kPromptWindow)));
    }
    QObject *current() const { return w.get("current").value<QObject *>(); }
    QStringList answers() const { return w.get("answers").toStringList(); }
    // current() refers to a different prompt after each call, so a pointer taken earlier must not
    // be reused.
    void show()
    {
        QMetaObject::invokeMethod(w.window.get(), "show");
        ASSERT_TRUE(test::waitUntil([&] { return current()->property("opened").toBool(); }));
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(TunPromptTest, OnlyTheButtonsCloseItWithTheirChoice)
{
    show();
    EXPECT_EQ(w.item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("准备网络功能"));
    EXPECT_EQ(w.item(QStringLiteral("tunPromptInfoText"))->property("text").toString(),
              QStringLiteral("系统会弹出一次密码框（或 Touch ID）。授权后无需重启应用。"));
    w.saveShot(QStringLiteral("tun_first_use_prompt.png"));

    // A press on the barrier and Escape leave it open and unanswered.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    w.frame();
    EXPECT_TRUE(current()->property("visible").toBool());
    // Had either input counted as a choice or a dismissal, an entry would have been added here,
    // "none" if it carried no value.
    EXPECT_TRUE(answers().isEmpty());

    // The first pass uses the prompt already open from above; the second finds it closed and opens
    // a new one, since a prompt takes one answer.
    for (const auto &[button, answer] : {std::pair{"tunPromptSkip", "skip"}, std::pair{"tunPromptAuthorizeNow", "authorize"}}) {
        if (!current()->property("opened").toBool())
            show();
        ASSERT_TRUE(w.click(QString::fromLatin1(button))) << button;
        ASSERT_TRUE(test::waitUntil([&] { return !current()->property("visible").toBool(); })) << button;
        EXPECT_EQ(answers().last(), QString::fromLatin1(answer));
    }
    // last() alone would not notice a prompt that answered twice, so the total is checked as well.
    EXPECT_EQ(answers().size(), 2);
}

} // namespace
} // namespace bw
