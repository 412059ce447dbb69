// The bulk paste page in a real (offscreen) window, opened the way the rules
// page opens it.

#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// The root window keeps each result of the sheet in answers, with "none" standing for a close
// without a result. The list is replaced through concat because changing a var array in place
// would not signal a property change.
const char *const kAddressListWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: root
        width: 640; height: 700; visible: true
        property var answers: []
        readonly property bool busy: stack.busy
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: Item { id: home }
        }
        Component {
            id: bulk
            AddressListEditor { defaultTarget: "reject" }
        }
        function show() {
            Sheets.showAdaptiveSheet(bulk, home,
                                     r => root.answers = root.answers.concat([r === undefined ? "none" : r]))
        }
    }
)";

// Opens the page with reject as its default target before each test, then drives it by object name
// and reads the results from the window.
class AddressListEditorTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(w.load(QString::fromLatin1(kAddressListWindow)));
        QMetaObject::invokeMethod(w.window.get(), "show");
        // Waiting for the stack to stop being busy keeps the first click out of the opening
        // transition.
        ASSERT_TRUE(test::waitUntil([&] { return w.shown("bulkInput") && !w.get("busy").toBool(); }));
        w.frame();
    }
    QVariantList answers() const { return w.get("answers").toList(); }
    bool checked(const char *name) const { return w.item(QString::fromLatin1(name))->property("checked").toBool(); }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(AddressListEditorTest, ChipsSetTheTargetAndNextWorksOnce)
{
    EXPECT_TRUE(checked("bulkTarget_reject")) << "the opener's default target";
    EXPECT_FALSE(checked("bulkTarget_direct"));
    ASSERT_TRUE(w.click("bulkTarget_proxy"));
    w.frame();
    EXPECT_TRUE(checked("bulkTarget_proxy"));
    EXPECT_FALSE(checked("bulkTarget_reject"));

    w.item("bulkInput")->setProperty("text", "example.com\n!ads");
    w.saveShot("bulk_page.png");
    ASSERT_TRUE(w.click("bulkNext"));
    // The second click's return value is ignored on purpose: it may or may not land, but it must
    // not produce a second answer.
    w.click("bulkNext");
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    // One more frame gives a second answer the chance to show up before the count is checked.
    w.frame();
    EXPECT_EQ(answers().size(), 1);
    const QVariantMap answer = answers().first().toMap();
    // The page hands back the text as typed; the "!" prefix is still there for the parser to
    // handle.
    EXPECT_EQ(answer.value("text"), "example.com\n!ads");
    EXPECT_EQ(answer.value("target"), "proxy");
}

// Going back discards the typed text: the callback gets undefined, which the window records as
// "none".
TEST_F(AddressListEditorTest, BackClosesWithNone)
{
    w.item("bulkInput")->setProperty("text", "example.com");
    ASSERT_TRUE(w.click("backButton"));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    EXPECT_EQ(answers().first().toString(), "none");
}

} // namespace
} // namespace bw
