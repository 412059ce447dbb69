// The form dialogs in a real (offscreen) window: the frame's content box
// against the window size, the three input dialogs' answers, the options
// dialog, and the delegates of the settings row. With BW_SCREENSHOT_DIR set,
// a picture of every dialog is saved there.

#include "controls/page_text.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QWheelEvent>

#include <functional>

namespace bw {
namespace {

// Drives dialogs and settings rows with simulated key, mouse and wheel events and reads the
// outcome from properties of the QML window. The document below serves the fixture tests: show
// builds a dialog of the asked kind on the overlay, keeps it in current and appends what answered
// carries to answers, as JSON, or as none for undefined. Validators travel from C++ as names that
// withValidators swaps for functions; "validator:notEmpty" loses its first 10 characters and
// becomes validators.notEmpty. The settings row tests load documents of their own and collect
// reports in got.
const char *const kDialogs = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 480; visible: true
        property var answers: []
        property var current: null
        property var calls: []
        property real fillerHeight: 1000
        // Where a side sheet's page lies.
        Rectangle {
            id: sheetPageItem; objectName: "sheetPage"; x: 400; y: 0; width: 240; height: parent.height; color: "navy"
        }
        readonly property var validators: ({
            noDup: t => t === "dup" ? "Already there" : null,
            acceptAll: t => null,
            notEmpty: t => t.length === 0 ? "Required" : null
        })
        Component { id: textEdit; TextEditDialog { title: "Edit" } }
        Component { id: input; InputDialog { title: "Port" } }
        Component { id: keyValue; KeyValueDialog { title: "Entry" } }
        Component { id: options; OptionsDialog { title: "Mode" } }
        Component {
            id: frame
            CommonDialogFrame {
                title: "Frame"
                Rectangle { width: parent.width; height: fillerHeight; color: "teal" }
            }
        }
        function withValidators(props) {
            const out = {}
            for (const k in props) {
                const v = props[k]
                out[k] = typeof v === "string" && v.startsWith("validator:") ? validators[v.substring(10)] : v
                if (v && typeof v === "object" && typeof v.validator === "string")
                    out[k] = Object.assign({}, v, { validator: validators[v.validator] })
            }
            return out
        }
        function show(kind, props) {
            const c = ({ textEdit, input, keyValue, options, frame })[kind]
            current = c.createObject(Overlay.overlay, withValidators(props || {}))
            current.answered.connect(r => answers = answers.concat([r === undefined ? "none" : JSON.stringify(r)]))
            current.open()
        }
        function dismiss() { current.close() }
        // A side sheet as the pages open one, for a dialog to stand over.
        property var sheet: null
        Component { id: sheetBody; Rectangle { property string sheetKind; property var sheet; color: "wheat" } }
        function openSheet() { sheet = Sheets.openSide(sheetBody, sheetPageItem, {}, null) }
    }
)";

// GoogleTest makes a new fixture for each test, so the window and the answers list start fresh.
// The members are public because the case actions below reach them through a DialogsTest &, which
// C++ refuses for protected members even inside a derived test class.
class DialogsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The side sheet finds its window through the text helpers.
        registerPageTextQmlTypes();
        ASSERT_TRUE(w.load(QString::fromLatin1(kDialogs)));
    }

    // Calls the document's show and returns once opened is true, which a Qt Quick popup reports
    // after its enter transition. The arguments go as QVariant because an untyped QML function
    // takes its parameters that way.
    void show(const char *kind, const QVariantMap &props)
    {
        QMetaObject::invokeMethod(w.window.get(), "show", Q_ARG(QVariant, QString::fromLatin1(kind)),
                                  Q_ARG(QVariant, props));
        ASSERT_TRUE(test::waitUntil([&] { return current()->property("opened").toBool(); }));
    }
    QObject *current() const { return w.get("current").value<QObject *>(); }
    QStringList answers() const { return w.get("answers").toStringList(); }
    // Keys go to the window and land in whatever has focus. No test clicks a field first, so the
    // opened dialog must have focused its own. keyClick takes a single char, so the text has to
    // stay within Latin-1.
    void type(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClick(w.window.get(), char(ch.toLatin1()));
    }
    // Gives the text of the visible item named after the field, so inputField is looked up as
    // inputFieldError. A missing or hidden item gives an empty string, and the tests read that as
    // no message.
    QString error(const char *field) const
    {
        QQuickItem *e = w.item(QString::fromLatin1(field) + QStringLiteral("Error"));
        return e != nullptr && e->isVisible() ? e->property("text").toString() : QString();
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

// The size asked for is the window less 40 in each direction, at most 300 by 500 and no less than
// 0: 300 by 500 gives 260 by 460, 1200 by 900 gives 300 by 500, and 30 by 30 gives 0 by 0.
TEST_F(DialogsTest, TheContentBoxFollowsTheWindow)
{
    struct Case
    {
        int width, height;
        double boxWidth, boxHeight;
    };
    for (const Case c : {Case{340, 800, 300, 500}, Case{300, 500, 260, 460}, Case{1200, 900, 300, 500},
                         Case{30, 30, 0, 0}}) {
        w.window->resize(c.width, c.height);
        show("frame", {});
        QQuickItem *box = w.item(QStringLiteral("dialogContentBox"));
        ASSERT_NE(box, nullptr);
        // The box asks for the formula's size; only the title and the
        // buttons, which must stay in the window, may take height from it.
        EXPECT_EQ(box->implicitWidth(), c.boxWidth) << c.width << "x" << c.height;
        EXPECT_EQ(box->implicitHeight(), c.boxHeight) << c.width << "x" << c.height;
        EXPECT_EQ(box->width(), c.boxWidth) << c.width << "x" << c.height;
        EXPECT_LE(current()->property("height").toDouble(), c.height);
        QMetaObject::invokeMethod(w.window.get(), "dismiss");
        ASSERT_TRUE(test::waitUntil([&] { return !current()->property("visible").toBool(); }));
    }

    // A short content takes less, and an open dialog follows a resize.
    w.window->setProperty("fillerHeight", 120);
    // With 640 by 480 the formula allows 300 by 440, so the 120 high filler decides the height.
    // Putting the filler back to 1000 afterwards makes the window the limit again, and 300 by 500
    // must bring 260 by 460 while the dialog stays open.
    w.window->resize(640, 480);
    show("frame", {});
    QQuickItem *box = w.item(QStringLiteral("dialogContentBox"));
    EXPECT_EQ(box->height(), 120);
    w.window->setProperty("fillerHeight", 1000);
    w.window->resize(300, 500);
    ASSERT_TRUE(test::waitUntil([&] { return box->width() == 260 && box->implicitHeight() == 460; }));
    EXPECT_TRUE(box->property("interactive").toBool()) << "the box scrolls";
}

// A body longer than its box shows its scroll bar and scrolls under the
// wheel, over a side sheet too, where the window's overlay drops the wheel of
// a popup standing over another.
TEST_F(DialogsTest, ALongBodyScrollsUnderTheWheelOverASideSheetToo)
{
    w.window->resize(800, 720);
    // The plain round has to come first: the sheet opened in the second one is not closed here, so
    // it also lies under the short dialog at the end.
    for (const bool overSheet : {false, true}) {
        SCOPED_TRACE(overSheet ? "over a side sheet" : "alone");
        if (overSheet) {
            w.call("openSheet");
            ASSERT_TRUE(test::waitUntil([&] {
                QObject *sheet = w.get("sheet").value<QObject *>();
                return sheet != nullptr && sheet->property("opened").toBool();
            }));
        }
        show("frame", {});
        // Starting from current keeps the lookup to this dialog; the test closes its dialogs
        // without deleting them, so the same names may exist more than once.
        auto *box = current()->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(box, nullptr);
        QQuickItem *bar = test::findNamed(box->parentItem(), QStringLiteral("dialogContentScrollBar"));
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GE(bar->mapToScene(QPointF(0, 0)).x(), box->mapToScene(QPointF(box->width(), 0)).x())
            << "the bar stands over the content";
        EXPECT_EQ(box->property("contentY").toDouble(), 0);
        const QPointF at = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
        // Two wheel notches downward, as Qt counts 120 to a notch and a negative y moves towards
        // the end of the content. The event goes to the window and not to the box, so the overlay
        // gets its say, which is what the round over the sheet is about.
        QWheelEvent wheel(at, w.window->mapToGlobal(at.toPoint()), QPoint(0, 0), QPoint(0, -240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.window.get(), &wheel);
        EXPECT_TRUE(test::waitUntil([&] { return box->property("contentY").toDouble() > 0; }));
        QMetaObject::invokeMethod(w.window.get(), "dismiss");
        ASSERT_TRUE(test::waitUntil([&] { return !current()->property("visible").toBool(); }));
    }

    // A body that fits shows no bar.
    w.window->setProperty("fillerHeight", 120);
    show("frame", {});
    auto *box = current()->property("contentItem").value<QQuickItem *>();
    EXPECT_FALSE(test::findNamed(box->parentItem(), QStringLiteral("dialogContentScrollBar"))->isVisible());
}

TEST_F(DialogsTest, TheBlurCoversItsBackdropWhereItLies)
{
    QQuickItem *page = w.item(QStringLiteral("sheetPage"));
    show("frame", {{QStringLiteral("backdrop"), QVariant::fromValue<QObject *>(page)}});
    QQuickItem *blur = w.item(QStringLiteral("dialogBackdropBlur"));
    ASSERT_NE(blur, nullptr);
    ASSERT_TRUE(blur->isVisible());
    const QRectF onScreen(blur->mapToScene(QPointF(0, 0)), blur->size());
    EXPECT_EQ(onScreen, QRectF(400, 0, 240, 480)) << "not the page stretched over the window";

    // It follows the window when the page does.
    w.window->resize(700, 500);
    // The page keeps x 400 and width 240 and takes its height from the window, so going from 640
    // by 480 to 700 by 500 may change the blur's height and nothing else.
    ASSERT_TRUE(test::waitUntil([&] { return blur->height() == 500; }));
    EXPECT_EQ(QRectF(blur->mapToScene(QPointF(0, 0)), blur->size()), QRectF(400, 0, 240, 500));
}

// Runs a table of cases in one window: open the dialog, check Reset, do the action, then expect
// either one more answer or a dialog still open. The dialog is closed and handed to deleteLater
// before the next case.
TEST_F(DialogsTest, InputDialogAnswers)
{
    struct Case
    {
        // More than a label: names holding dismissed, still fails or speaks first switch on extra
        // steps in the loop, so rewording one can drop a picture or an error check.
        const char *name;
        const char *kind;
        QVariantMap props;
        std::function<void(DialogsTest &)> act;
        // The JSON text of the answer, so a string keeps its quotes: "a" is a value, and none
        // without quotes is a dismissal.
        QString answer;         // "open": still open
        bool reset = false;     // whether Reset shows
    };
    const auto click = [](const char *name) { return [name](DialogsTest &t) { ASSERT_TRUE(t.w.click(QString::fromLatin1(name))); }; };
    const auto typeThen = [](const char *text, const char *name) {
        // Captures by value, since the returned action runs in the loop, long after the parameters
        // of typeThen are gone.
        return [=](DialogsTest &t) {
            t.type(QString::fromUtf8(text));
            ASSERT_TRUE(t.w.click(QString::fromLatin1(name)));
        };
    };
    // Inside a nested map the validator is a bare name, without the prefix used at top level.
    // acceptAll passes even the empty key, so the error in that case must come from the dialog's
    // own check; noDup rejects dup with Already there.
    const QVariantMap key{{"label", "Name"}, {"value", ""}, {"validator", "acceptAll"}};
    const QVariantMap dupKey{{"label", "Name"}, {"value", "dup"}, {"validator", "noDup"}};
    const QVariantMap value{{"label", "Address"}, {"value", "1.1.1.1"}};
    // Two cases traced: the text edit opens with b, takes xyz and still answers a, because Reset
    // ignores the edits; the input opens with 7890 and a typed 1 makes 78901, so the cursor must
    // start at the end with nothing selected.
    const std::vector<Case> cases = {
        {"text edit equal to its reset shows no Reset", "textEdit", {{"value", "a"}, {"resetValue", "a"}}, click("submitButton"),
         "\"a\"", false},
        {"reset answers the reset value after edits", "textEdit", {{"value", "b"}, {"resetValue", "a"}},
         typeThen("xyz", "resetButton"), "\"a\"", true},
        {"an empty submit does nothing", "textEdit", {{"value", ""}}, click("submitButton"), "open"},
        {"two spaces come back as they are", "textEdit", {{"value", ""}}, typeThen("  ", "submitButton"), "\"  \""},
        {"input without a validator closes with the empty text", "input", {{"value", ""}}, click("submitButton"), "\"\""},
        {"input reset", "input", {{"value", "7890"}, {"resetValue", "7890"}}, typeThen("1", "submitButton"),
         "\"78901\"", false},
        {"input rejected by its validator stays open", "input", {{"value", ""}, {"validator", "validator:notEmpty"}},
         click("submitButton"), "open"},
        {"Enter submits the input", "input", {{"value", "x"}},
         [](DialogsTest &t) { QTest::keyClick(t.w.window.get(), Qt::Key_Return); }, "\"x\""},
        {"key and value give a pair", "keyValue",
         {{"keyField", QVariantMap{{"label", "Name"}, {"value", "k"}}}, {"valueField", value}}, click("confirmButton"),
         "[\"k\",\"1.1.1.1\"]"},
        {"without a key field the value alone", "keyValue", {{"valueField", value}}, click("confirmButton"),
         "\"1.1.1.1\""},
        {"an empty key its validator accepts still fails", "keyValue", {{"keyField", key}, {"valueField", value}},
         click("confirmButton"), "open"},
        {"the caller's validator speaks first", "keyValue", {{"keyField", dupKey}, {"valueField", value}},
         click("confirmButton"), "open"},
        {"dismissed text edit", "textEdit", {{"value", "a"}}, [](DialogsTest &t) { QMetaObject::invokeMethod(t.w.window.get(), "dismiss"); }, "none"},
        {"dismissed input", "input", {{"value", "a"}}, [](DialogsTest &t) { QTest::keyClick(t.w.window.get(), Qt::Key_Escape); }, "none"},
        {"dismissed key value", "keyValue", {{"valueField", value}}, [](DialogsTest &t) { QMetaObject::invokeMethod(t.w.window.get(), "dismiss"); }, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = answers().size();
        show(c.kind, c.props);
        QQuickItem *reset = w.item(QStringLiteral("resetButton"));
        // Reset is judged before the action, from the opening value alone: b against a reset value
        // of a shows it, a against a does not. A missing button counts as hidden; the key and
        // value dialog is left out.
        if (QString::fromLatin1(c.kind) != QLatin1String("keyValue"))
            EXPECT_EQ(reset != nullptr && reset->isVisible(), c.reset);
        if (QString::fromLatin1(c.name).contains(QLatin1String("dismissed")))
            w.saveShot(QStringLiteral("dialog_%1.png").arg(QString::fromLatin1(c.kind)));
        c.act(*this);
        if (c.answer == QLatin1String("open")) {
            w.frame();
            EXPECT_EQ(answers().size(), before);
            EXPECT_TRUE(current()->property("visible").toBool());
            if (QString::fromLatin1(c.name).contains(QLatin1String("still fails")))
                EXPECT_EQ(error("keyField"), QStringLiteral("Key cannot be empty"));
            if (QString::fromLatin1(c.name).contains(QLatin1String("speaks first")))
                EXPECT_EQ(error("keyField"), QStringLiteral("Already there"));
            QMetaObject::invokeMethod(w.window.get(), "dismiss");
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return answers().size() == before + 1; }));
            EXPECT_EQ(answers().last(), c.answer);
        }
        ASSERT_TRUE(test::waitUntil([&] { return !current()->property("visible").toBool(); }));
        current()->deleteLater();
        QCoreApplication::processEvents();
    }
}

// The empty text already breaks notEmpty when the dialog opens, yet no message shows. An a is
// valid and shows none either; deleting it brings the same empty text back, now as a change, and
// Required appears.
TEST_F(DialogsTest, MessagesWaitForTheFirstChange)
{
    show("input", {{"value", ""}, {"validator", "validator:notEmpty"}});
    w.frame();
    EXPECT_EQ(error("inputField"), QString());
    type(QStringLiteral("a"));
    EXPECT_EQ(error("inputField"), QString());
    QTest::keyClick(w.window.get(), Qt::Key_Backspace);
    EXPECT_EQ(error("inputField"), QStringLiteral("Required"));

    QMetaObject::invokeMethod(w.window.get(), "dismiss");
    ASSERT_TRUE(test::waitUntil([&] { return !current()->property("visible").toBool(); }));
    show("keyValue", {{"valueField", QVariantMap{{"label", "Host"}, {"value", "x"}}}});
    EXPECT_EQ(error("valueField"), QString());
    // End puts the cursor behind the x wherever it stood, so Backspace empties the field. The
    // message names Value and not the label Host.
    QTest::keyClick(w.window.get(), Qt::Key_End);
    QTest::keyClick(w.window.get(), Qt::Key_Backspace);
    EXPECT_EQ(error("valueField"), QStringLiteral("Value cannot be empty")) << "whatever the label";
}

TEST_F(DialogsTest, OptionsScrollToTheCurrentAndMarkNothingUnknown)
{
    QVariantList many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("mode%1").arg(i));
    show("options", {{"options", many}, {"value", "mode35"}});
    QQuickItem *box = w.item(QStringLiteral("dialogContentBox"));
    QQuickItem *row = w.item(QStringLiteral("option_35"));
    ASSERT_TRUE(row != nullptr && box != nullptr);
    EXPECT_TRUE(row->property("checked").toBool());
    ASSERT_TRUE(test::waitUntil([&] { return box->property("contentY").toDouble() > 0; }));
    const double y = box->property("contentY").toDouble();
    // The row's bottom edge must lie between contentY and contentY plus the box height, with half
    // a pixel allowed for rounding. Comparing row->y() with contentY directly assumes that the
    // rows' parent starts at the top of the scrolled content.
    EXPECT_GE(row->y() + row->height(), y);
    EXPECT_LE(row->y() + row->height(), y + box->height() + 0.5);
    w.saveShot(QStringLiteral("dialog_options.png"));
    // Tapping the option that is already current still answers. The value comes wrapped in an
    // object, unlike the bare strings of the input dialogs.
    ASSERT_TRUE(w.click(QStringLiteral("option_35")));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    EXPECT_EQ(answers().last(), QStringLiteral("{\"value\":\"mode35\"}"));

    ASSERT_TRUE(test::waitUntil([&] { return !current()->property("visible").toBool(); }));
    show("options", {{"options", QVariantList{"a", "b"}}, {"value", "zzz"}});
    for (const char *name : {"option_0", "option_1"})
        EXPECT_FALSE(w.item(QString::fromLatin1(name))->property("checked").toBool()) << name;
    QMetaObject::invokeMethod(w.window.get(), "dismiss");
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 2; }));
    EXPECT_EQ(answers().last(), QStringLiteral("none"));
}

TEST(SettingsListItemTest, EachDelegateTap)
{
    registerPageTextQmlTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 480; height: 640; visible: true
            property var got: []
            property bool on: false
            property string choice: "b"
            function note(v) { got = got.concat([JSON.stringify(v)]) }
            StackView {
                id: stack
                anchors.fill: parent
                initialItem: Column {
                    SettingsListItem { objectName: "switchRow"; titleText: "Switch"; delegate: ({ type: "switch", value: on, onChanged: v => { on = v; note(v) } }) }
                    SettingsListItem { objectName: "deadSwitchRow"; titleText: "Dead"; delegate: ({ type: "switch", value: true }) }
                    SettingsListItem { objectName: "inputRow"; titleText: "Input"; delegate: ({ type: "input", title: "Port", value: "7890", onChanged: note }) }
                    SettingsListItem { objectName: "optionsRow"; titleText: "Options"; delegate: ({ type: "options", title: "Mode", options: ["a", "b"], value: choice, onChanged: note }) }
                    SettingsListItem { objectName: "openRow"; titleText: "Open"; delegate: ({ type: "open", page: child, onClose: note }) }
                    SettingsListItem { objectName: "radioRow"; titleText: "Radio"; delegate: ({ type: "radio", value: "r1", groupValue: "r0", onChanged: note }) }
                    SettingsListItem { objectName: "plainRow"; titleText: "Plain"; onTapped: note("tapped") }
                }
            }
            Component { id: child; Item { objectName: "childPage"; property var result: "picked" } }
            function popChild() { stack.pop(StackView.Immediate) }
        }
    )")));
    const auto got = [&] { return w.get("got").toStringList(); };
    // n is the total since the window opened, not the number of new reports: 1 after the switch, 2
    // after the input, up to 6 at the end. The match is exact, so a row added in the middle shifts
    // the later numbers.
    const auto settle = [&](qsizetype n) { return test::waitUntil([&] { return got().size() == n; }); };

    ASSERT_TRUE(w.click(QStringLiteral("switchRow")));
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(got().last(), QStringLiteral("true"));
    EXPECT_FALSE(w.item(QStringLiteral("deadSwitchRow"))->isEnabled());

    const auto opened = [&](const char *row) {
        return test::waitUntil([&] {
            // The row holds its dialog in shownDialog. Waiting for opened there keeps the key
            // press and clicks that follow from arriving before the dialog is ready.
            const auto *shown = w.item(QString::fromLatin1(row))->property("shownDialog").value<QObject *>();
            return shown != nullptr && shown->property("opened").toBool();
        });
    };
    ASSERT_TRUE(w.click(QStringLiteral("inputRow")));
    ASSERT_TRUE(opened("inputRow"));
    QTest::keyClick(w.window.get(), '1');
    ASSERT_TRUE(w.click(QStringLiteral("submitButton")));
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(got().last(), QStringLiteral("\"78901\""));

    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("inputField")); }));
    ASSERT_TRUE(w.click(QStringLiteral("optionsRow")));
    ASSERT_TRUE(opened("optionsRow"));
    // choice is b, the second option, so option_1 is checked. The report is the bare a, although
    // the options dialog itself answers an object with a value key.
    EXPECT_TRUE(w.item(QStringLiteral("option_1"))->property("checked").toBool());
    ASSERT_TRUE(w.click(QStringLiteral("option_0")));
    ASSERT_TRUE(settle(3));
    EXPECT_EQ(got().last(), QStringLiteral("\"a\""));

    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("option_0")); }));
    ASSERT_TRUE(w.click(QStringLiteral("openRow")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("childPage")); }));
    QMetaObject::invokeMethod(w.window.get(), "popChild");
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(got().last(), QStringLiteral("\"picked\""));

    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("radioRow")); }));
    ASSERT_TRUE(w.click(QStringLiteral("radioRow")));
    ASSERT_TRUE(w.click(QStringLiteral("plainRow")));
    ASSERT_TRUE(settle(6));
    // The radio row reports its own value r1, not the group's r0. The two taps are not waited for
    // one by one, so this also checks that they arrive in order.
    EXPECT_EQ(got().mid(4), (QStringList{"\"r1\"", "\"tapped\""}));
}

// A settings row that opens `child` (a QML component body) as its page.
bool loadOpenRow(test::QmlWindow &w, const QString &child)
{
    // The window is 800 wide, against 480 in the test above, where the page went onto the stack.
    // arg puts child in place of %1, so it must be a whole QML object. got takes the values
    // without JSON, so picked has no quotes.
    return w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 800; height: 500; visible: true
            property var got: []
            StackView {
                objectName: "stack"
                anchors.fill: parent
                initialItem: Column {
                    SettingsListItem {
                        objectName: "openRow"; titleText: "Open"
                        delegate: ({ type: "open", title: "Details", page: child, onClose: v => got = got.concat([v]) })
                    }
                }
            }
            Component { id: child; %1 }
        }
    )").arg(child));
}

TEST(SettingsListItemTest, OutsideTheNarrowViewAPageOpensAsATitledSidePage)
{
    registerPageTextQmlTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(loadOpenRow(w, QStringLiteral(R"(Item { objectName: "childPage"; property var result: "picked" })")));
    ASSERT_TRUE(w.click(QStringLiteral("openRow")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("childPage")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("SideSheet child")));
    EXPECT_EQ(w.item(QStringLiteral("extendPageTitle"))->property("text").toString(), QStringLiteral("Details"));
    EXPECT_TRUE(w.shown(QStringLiteral("extendPageTitle")));
    EXPECT_EQ(w.item(QStringLiteral("stack"))->property("depth").toInt(), 1);
    // The point lies near the left edge and has to be outside the sheet; clicking there must close
    // it, and closing must hand the page's result to onClose.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(100, 250));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("got").toStringList().size() == 1; }));
    EXPECT_EQ(w.get("got").toStringList(), QStringList{QStringLiteral("picked")});
}

TEST(SettingsListItemTest, APageWithItsOwnTitleBarKeepsItAlone)
{
    registerPageTextQmlTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(loadOpenRow(
        w, QStringLiteral(R"(Item { objectName: "childPage"; property string title: "Own"; property var result: "picked" })")));
    ASSERT_TRUE(w.click(QStringLiteral("openRow")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("childPage")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("SideSheet child")));
    // The delegate still passes Details as title, but the page's own title property wins. The
    // checks before this one make sure that page and sheet are on screen, so it does not pass just
    // because nothing was opened.
    EXPECT_FALSE(w.shown(QStringLiteral("extendPageTitle")));
}

} // namespace
} // namespace bw
