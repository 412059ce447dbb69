// The intranet editor's one-line input dialog in a real (offscreen) window.

#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// A cancelled dialog answers undefined, which show() records as "none" so that a cancel can be
// told from no answer yet. The validator returns an error text when there is no slash and null
// when the entry is acceptable.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 480; visible: true
        property var answers: []
        property var current: null
        Component {
            id: entry
            IntranetEntryDialog {
                title: "添加内网网段"
                hintText: "例如 10.0.0.0/8"
                explanationText: "只有这个网段范围内的 IP 会走直连"
                validator: t => t.indexOf("/") < 0 ? "needs a prefix" : null
            }
        }
        function show() {
            current = entry.createObject(Overlay.overlay)
            current.answered.connect(r => answers = answers.concat([r === undefined ? "none" : r]))
            current.open()
        }
    }
)";

class IntranetEntryDialogTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
        QMetaObject::invokeMethod(w.window.get(), "show");
        // Keys typed before the popup has opened might not reach its field, so tests start from
        // the opened state.
        ASSERT_TRUE(test::waitUntil([&] { return current()->property("opened").toBool(); }));
    }
    QObject *current() const { return w.get("current").value<QObject *>(); }
    QStringList answers() const { return w.get("answers").toStringList(); }
    // Sends one key click per character to the window, not to the field, so the dialog has to give
    // its field the focus on opening.
    void type(const char *text)
    {
        for (const char *c = text; *c != 0; ++c)
            QTest::keyClick(w.window.get(), *c);
    }
    // An absent or hidden error item reads as empty text, so an old message in a hidden item does
    // not count as an error.
    QString error() const
    {
        QQuickItem *e = w.item(QStringLiteral("intranetEntryFieldError"));
        return e != nullptr && e->isVisible() ? e->property("text").toString() : QString();
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(IntranetEntryDialogTest, RefusedTextStaysOpenUntilCorrectedAndArrivesTrimmed)
{
    EXPECT_TRUE(w.shown(QStringLiteral("intranetEntryExplanation")));
    EXPECT_TRUE(error().isEmpty()) << "no error before anything was typed";
    type(" 10.0.0.0");
    EXPECT_EQ(error(), "needs a prefix") << "every change runs the validator";
    // The button can be clicked, but the dialog must stay: no answer is recorded, and the text is
    // kept for the correction below.
    ASSERT_TRUE(w.click(QStringLiteral("intranetEntryAdd")));
    w.frame();
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(current()->property("visible").toBool());
    EXPECT_EQ(error(), "needs a prefix");

    type("/8 ");
    EXPECT_TRUE(error().isEmpty()) << "correcting the text removes the error while typing";
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    EXPECT_EQ(answers().first(), "10.0.0.0/8");
}

TEST_F(IntranetEntryDialogTest, CancelGivesNothing)
{
    type("10.0.0.0/8");
    ASSERT_TRUE(w.click(QStringLiteral("intranetEntryCancel")));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    EXPECT_EQ(answers().first(), "none");
}

} // namespace
} // namespace bw
