// The cards, rows, panels and status cards of the general pages in a real
// (offscreen) window. With BW_SCREENSHOT_DIR set, a gallery of them is saved
// there.

#include "controls/page_images.h"
#include "controls/page_text.h"
#include "support/fake_page_neighbours.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QBuffer>
#include <QImage>

namespace bw {
namespace {

// One window holds all the controls, and the tests reach them by objectName. The window's own
// properties act as probes: callbacks write to actionRuns, radioValue and ruleOn, and the tests
// read them back. The name property carries bold and image tags, so a control that interprets
// markup would not show it as written. The png property starts empty and is filled once the window
// exists, so the icon bound to it changes its source after loading. Blocker cards get an action
// only when their id is "withAction"; the others get null.
const char *const kGallery = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Layouts
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 1500; height: 1150; visible: true
        property string name: "<b>Bold</b> <img src=\"http://127.0.0.1/x.png\" width=300>"
        property int actionRuns: 0
        property string png: ""
        function runAction() { actionRuns += 1 }
        property int radioValue: 1
        property bool ruleOn: false
        property var taps: []
        function tapped(what) { taps = taps.concat([what]) }
        Flow {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            CommonCard {
                objectName: "titledCard"
                width: 200; type: "plain"; headerTitle: window.name; headerGlyph: "info"
                onClicked: window.tapped("card")
                Text { text: "body"; padding: 12 }
            }
            CommonCard { width: 120; selected: true; Text { text: "selected filled"; padding: 12 } }
            LabelCard { objectName: "markupLabel"; width: 200; label: window.name; selected: true }
            IconLabelCard { glyph: "view_list"; label: "List" }
            SelectedCheckBadge {}
            CardActionButton { glyph: "delete"; label: "Delete"; type: "delete" }
            CardActionButton { glyph: "edit"; label: "Edit" }
            SelectableItemCard { width: 260; title: "Selectable"; selected: true }
            BorderlessCheckBox { checked: true }
            ExpansionScope {
                width: 170; height: 56; expanded: true
                ExpandingActionButton { glyph: "add"; label: "Add Profile" }
            }
            ExpansionScope {
                width: 60; height: 56; expanded: false
                ExpandingActionButton { glyph: "add"; label: "Add Profile" }
            }
            InfoHeader {
                width: 240; title: "Header"; glyph: "speed"
                actions: [AppIconButton { glyph: "refresh" }]
            }
            SettingsSection {
                width: 260; title: "Section"
                SettingsListItem { titleText: "First" }
                SettingsListItem { titleText: "Second"; subtitleText: "with a subtitle" }
            }
            Column {
                width: 260
                GroupedSelectableRow { width: parent.width; title: "Row one"; isFirst: true; selected: true }
                GroupedSelectableRow { width: parent.width; title: "Row two"; isLast: true }
            }
            GroupedSelectableRow { width: 200; title: "Dragged"; isDragCopy: true }
            PopupMenuCard {
                width: 160
                MenuItem { text: "Edit"; width: parent.width }
                MenuItem { text: "Delete"; width: parent.width }
            }
            Rectangle {
                id: backdrop
                width: 240; height: 110
                gradient: Gradient { GradientStop { position: 0; color: "orange" } GradientStop { position: 1; color: "purple" } }
                Text { x: 10; y: 10; text: "behind the panel"; font.pixelSize: 22 }
                FrostedPanel {
                    x: 9; y: 9; backdrop: backdrop
                    MenuItem { text: "Frosted row"; width: parent.width }
                }
            }
            SeverityNoticeCard { width: 260; level: 2; glyph: "error"; title: "Severe"; body: "Level two notice" }
            SeverityNoticeCard { width: 260; level: 1; glyph: "warning"; title: "Careful"; body: "Level one notice" }
            SeverityNoticeCard { width: 260; level: 0; glyph: "info"; title: "Note"; body: "Level zero notice" }
            Column {
                width: 200
                RadioOptionRow { objectName: "radioOne"; width: parent.width; label: "One"; value: 1; groupValue: window.radioValue; onChosen: v => window.radioValue = v }
                RadioOptionRow { objectName: "radioTwo"; width: parent.width; label: "Two"; value: 2; groupValue: window.radioValue; onChosen: v => window.radioValue = v }
            }
            RuleSwitchCard { objectName: "ruleCard"; width: 300; rule: "DOMAIN-SUFFIX,example.com,DIRECT"; on: window.ruleOn; onSwitched: v => window.ruleOn = v }
            Column {
                width: 300
                spacing: 4
                EmojiText { name: "\u{1F1EF}\u{1F1F5} 东京 Tokyo 01" }
                EmojiText { name: "\u{1F1FA}\u{1F1F8} 洛杉矶 | Los Angeles \u{1F680}" }
                EmojiText { name: "\u{1F1ED}\u{1F1F0} 香港 IPLC \u{1F468}\u{200D}\u{1F469}\u{200D}\u{1F467} #\u{FE0F}\u{20E3}" }
                OverflowTooltipText { width: 160; text: "\u65B0\u52A0\u5761 Singapore Premium 07" }
                TrafficQuotaBar { width: 280; used: 1610612736; total: 2147483648 }
            }
            UpdateBadgeIcon { glyph: "build"; dot: true }
            DesktopTitleSpacer {
                width: 120; height: 80; narrow: true; osMajorVersion: 11
                Rectangle { anchors.fill: parent; color: "teal" }
            }
            FadeThroughSwitcher {
                width: 100; height: 40; current: 1
                Text { text: "first" }
                Text { text: "second shown" }
            }
            ActionButtonSwitcher {
                width: 60; height: 60
                button: RoundButton { text: "+"; width: 56; height: 56 }
            }
            FloatingActionOverlay {
                width: 180; height: 110
                Rectangle { anchors.fill: parent; color: "#eeeeee"; Text { x: 8; y: 8; text: "overlay content" } }
                floatingActionButton: RoundButton { text: "\u2713"; width: 40; height: 40 }
            }
            CompactFilledButtonTheme { Button { text: "Compact"; highlighted: true } }
            CompactIconButtonTheme { AppIconButton { glyph: "tune" } }
            ScrollArea {
                width: 120; height: 100
                contentHeight: 300
                ScrollBar.vertical: CommonScrollBar {}
                Column { Repeater { model: 12; Text { text: "line " + index } } }
            }
            TitledPage {
                width: 240; height: 130; title: "Titled page"
                Text { x: 16; y: 8; text: "page body" }
            }
            WelcomePageFrame {
                width: 180; height: 100
                content: Component {
                    Item {
                        property real availableWidth
                        property real availableHeight
                        Text { anchors.centerIn: parent; text: "welcome " + parent.availableWidth + "x" + parent.availableHeight }
                    }
                }
            }
            PaddedItemList {
                width: 120; height: 100
                model: 10
                delegate: Text { text: "item " + index }
            }
            ProxyIconImage { objectName: "iconEmpty"; side: 40 }
            ProxyIconImage { objectName: "iconDecoded"; side: 40; source: "data:image/png;base64," + window.png }
            ProxyIconImage { objectName: "iconUndrawable"; side: 40; source: "data:image/png;base64,aGVsbG8=" }
            ProxyIconImage { objectName: "iconDamaged"; side: 40; source: "data:image/png;base64,@@@" }
            ThemedSvgPicture { objectName: "missingPicture"; width: 60; height: 60; asset: "assets/images/empty/missing.svg" }
            Column {
                width: 380
                spacing: 4
                Repeater {
                    model: EnvBlockerFeed.blockers
                    EnvBlockerCard {
                        required property var modelData
                        objectName: "blocker_" + modelData.id
                        width: 380
                        finding: modelData
                        action: modelData.id === "withAction" ? window.runAction : null
                    }
                }
            }
            Repeater {
                model: ["log", "proxy", "data", "profile", "script", "rule", "connection"]
                EmptyStateView {
                    required property string modelData
                    objectName: "empty_" + modelData
                    width: 200; height: 250
                    kind: modelData
                    label: "No " + modelData + " yet"
                }
            }
        }
    }
)";

// Loads the whole gallery afresh for each test, so a choice made or a blocker dismissed in one
// test does not carry over to the next.
class PageControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types have to be registered before the load, because the QML engine resolves type
        // names while it compiles the gallery.
        registerPageTextQmlTypes();
        // Three cases for the action button: "critical" has a label but gets no action from the
        // gallery, "withAction" has both, and "info" has neither. They are published before the
        // load so that the cards exist from the start.
        blockers.publish({finding("critical", BlockerSeverity::critical, true),
                          finding("withAction", BlockerSeverity::warning, true),
                          finding("info", BlockerSeverity::info, false)});
        // Comes before the load because the gallery's items ask for their pictures as soon as they
        // are created.
        installPageImages(qml.engine.get());
        ASSERT_TRUE(qml.load(QString::fromUtf8(kGallery)));
        // Builds a small valid PNG in memory, so the test for a decodable icon needs no picture
        // file.
        QImage red(4, 4, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer has to be open for writing before the image can be saved into it; the bytes
        // land in the array it wraps.
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        // Changing the property re-evaluates the source binding of "iconDecoded", which puts the
        // data prefix in front of this text. The icon therefore starts with no picture data and
        // gets it here, after the load.
        qml.window->setProperty("png", QString::fromLatin1(png.toBase64()));
    }

    // Builds a finding whose texts derive from its id: "info" gives the title "Blocker info" and
    // the detail "Detail of info". Without the flag the action label keeps its default value.
    static DiagnosticFinding finding(const QString &id, BlockerSeverity severity, bool actionLabel)
    {
        DiagnosticFinding f;
        f.id = id;
        f.title = QStringLiteral("Blocker ") + id;
        f.detail = QStringLiteral("Detail of ") + id;
        f.suggestion = QStringLiteral("Try this");
        if (actionLabel)
            f.actionLabel = QStringLiteral("Fix it");
        f.severity = severity;
        return f;
    }
    // Searches only beneath the named parent. Inner names repeat, as each blocker card can have
    // its own "blockerDismiss", so a search of the whole window could return the item of another
    // card. Gives null when the parent itself is not found.
    QQuickItem *within(const QString &parent, const QString &name) const
    {
        QQuickItem *p = qml.item(parent);
        return p == nullptr ? nullptr : test::findNamed(p, name);
    }
    // An item that does not exist counts as not shown, so a false result does not tell the two
    // cases apart. Visibility in Qt Quick includes the ancestors: an item inside a hidden parent
    // is not shown either.
    bool shownWithin(const QString &parent, const QString &name) const
    {
        QQuickItem *i = within(parent, name);
        return i != nullptr && i->isVisible();
    }
    // Clicks the middle of an inner item. The result says only that the click was sent, so callers
    // check its effect separately; a missing or hidden item gets no click and gives false.
    bool clickWithin(const QString &parent, const QString &name)
    {
        QQuickItem *i = within(parent, name);
        if (i == nullptr || !i->isVisible())
            return false;
        // The centre is computed in the item's own coordinates and mapped to the scene, which is
        // what the window expects. An item of 40 by 20 at scene position (100, 50) is clicked at
        // (120, 60).
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Declared before the window, so it is constructed first and destroyed last. The cards in the
    // window are fed from it and must not outlive it.
    test::FakeEnvBlockers blockers;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(PageControlsTest, ACardTitleWithMarkupShowsItsCharacters)
{
    // The expected text is read back from the window, so it is exactly the string the controls
    // were given, with the quotes already unescaped by QML.
    const QString name = qml.get("name").toString();
    for (const char *text : {"infoHeaderTitle", "labelCardText"}) {
        // The two titles sit in different cards: "labelCardText" is looked up in "markupLabel" and
        // "infoHeaderTitle" in "titledCard".
        const QString parent = QString::fromLatin1(text) == "labelCardText" ? "markupLabel" : "titledCard";
        QQuickItem *title = within(parent, QString::fromLatin1(text));
        ASSERT_NE(title, nullptr) << text;
        // The format check is the one that matters. A Text item returns its text property as it
        // was set even when it draws it as rich text, so comparing the strings alone would not
        // show that tags are left uninterpreted.
        EXPECT_EQ(title->property("textFormat").toInt(), 0) << text;  // Text.PlainText
        EXPECT_EQ(title->property("text").toString(), name) << text;
    }
    qml.saveShot(QStringLiteral("page-controls.png"));
}

TEST_F(PageControlsTest, ABlockerShowsItsActionOnlyWithOneAndGoesAtOnceWhenDismissed)
{
    // "critical" has a label but no action; "withAction" has both.
    EXPECT_FALSE(shownWithin("blocker_critical", "blockerAction"));
    // A card without an action can still be dismissed.
    EXPECT_TRUE(shownWithin("blocker_critical", "blockerDismiss"));
    EXPECT_FALSE(shownWithin("blocker_info", "blockerAction"));
    // Stops the test here if the button is missing, since the click and the count below depend on
    // it.
    ASSERT_TRUE(shownWithin("blocker_withAction", "blockerAction"));
    EXPECT_TRUE(clickWithin("blocker_withAction", "blockerAction"));
    // One click must run the action exactly once.
    EXPECT_EQ(qml.get("actionRuns").toInt(), 1);

    ASSERT_TRUE(clickWithin("blocker_critical", "blockerDismiss"));
    // No wait or frame stands between the click and this lookup, so the card has to leave the item
    // tree while the click is still being handled.
    EXPECT_EQ(qml.item("blocker_critical"), nullptr);
    EXPECT_TRUE(blockers.dismissed.contains(QStringLiteral("critical")));
    // A new scan with the same finding keeps it hidden.
    blockers.publish(blockers.found);
    // Gives the window a frame to take in the republished list, so a card that came back would be
    // there for the lookup.
    qml.frame();
    EXPECT_EQ(qml.item("blocker_critical"), nullptr);
    // The other card is still present, so dismissal works by id and does not empty the list.
    EXPECT_NE(qml.item("blocker_info"), nullptr);
}

TEST_F(PageControlsTest, ProxyIconsFallBackFromDataToAddressToTheDefaultIcon)
{
    // Reads which of its sources the icon has settled on: "default", "image" or "address". The
    // item is used without a null check, so the name must be one that exists in the gallery.
    const auto shown = [&](const char *icon) {
        QQuickItem *i = qml.item(QString::fromLatin1(icon));
        return i->property("shown").toString();
    };
    const auto drawnDefault = [&](const char *icon) {
        return test::waitUntil([&] {
            QQuickItem *d = within(QString::fromLatin1(icon), QLatin1String(icon) == QLatin1String("iconDamaged")
                                                                  ? QStringLiteral("cachedFallbackIcon")
                                                                  : QStringLiteral("proxyDefaultIcon"));
            return d != nullptr && d->isVisible() && d->property("status").toInt() == 1;  // Image.Ready
        });
    };
    // An empty source is decided without waiting, because there is nothing to decode or fetch.
    EXPECT_EQ(shown("iconEmpty"), QStringLiteral("default"));
    EXPECT_TRUE(drawnDefault("iconEmpty"));
    // The picture data was set only after the window had loaded, so the change to "image" is
    // waited for. The assertion guards the next line, which uses the inner item directly.
    ASSERT_TRUE(test::waitUntil([&] { return shown("iconDecoded") == QLatin1String("image"); }));
    EXPECT_TRUE(test::waitUntil([&] { return within("iconDecoded", "proxyDecodedIcon")->property("status").toInt() == 1; }));
    // Decodes, but is no picture.
    EXPECT_TRUE(test::waitUntil([&] { return shown("iconUndrawable") == QLatin1String("default"); }));
    EXPECT_TRUE(drawnDefault("iconUndrawable"));
    // Does not decode: fetched by address, whose stand-in draws the default.
    EXPECT_EQ(shown("iconDamaged"), QStringLiteral("address"));
    // Confirms that the address route is in use: the network item exists even though what it ends
    // up drawing is the default icon.
    EXPECT_NE(within("iconDamaged", "cachedNetworkIcon"), nullptr);
    EXPECT_TRUE(drawnDefault("iconDamaged"));
}

TEST_F(PageControlsTest, EmptyStatesDrawTheirPicturesAndAMissingOneShowsTheErrorIcon)
{
    // The kinds repeat the gallery's own list, where each view is named after its kind, such as
    // "empty_log" for "log". A kind added to one list has to be added to the other.
    for (const char *kind : {"log", "proxy", "data", "profile", "script", "rule", "connection"}) {
        const QString view = QStringLiteral("empty_") + QString::fromLatin1(kind);
        EXPECT_TRUE(test::waitUntil([&] {
            return within(view, QStringLiteral("themedSvgImage"))->property("status").toInt() == 1;
        })) << kind;
    }
    // The asset named in the gallery is meant to be absent. The error icon is waited for first, so
    // the check that the image is hidden looks at the final state.
    EXPECT_TRUE(test::waitUntil([&] { return shownWithin("missingPicture", "themedSvgError"); }));
    EXPECT_FALSE(shownWithin("missingPicture", "themedSvgImage"));
}

TEST_F(PageControlsTest, RowsAndSwitchCardsReportTheUsersChoice)
{
    // The row reports its value 2 through onChosen, the window stores it in radioValue, and both
    // rows compare it with their own value again. The rows keep no choice of their own.
    ASSERT_TRUE(qml.click("radioTwo"));
    EXPECT_EQ(qml.get("radioValue").toInt(), 2);
    EXPECT_EQ(within("radioTwo", "radioOptionLabel")->property("font").value<QFont>().weight(), 600);
    // Row one was the selected row when the window loaded, so its normal weight shows that the
    // earlier choice was released as well as the new one marked.
    EXPECT_EQ(within("radioOne", "radioOptionLabel")->property("font").value<QFont>().weight(), 400);

    // The rule starts switched off, and a click on the card's body is enough to turn it on.
    ASSERT_TRUE(qml.click("ruleCard"));
    EXPECT_TRUE(qml.get("ruleOn").toBool());
    // This click lands on the switch inside the card. It must count once: if the card reacted as
    // well, the value would flip twice and still be true.
    ASSERT_TRUE(clickWithin("ruleCard", "ruleSwitch"));
    EXPECT_FALSE(qml.get("ruleOn").toBool());
}

// The home screen's guard stays up beneath a page's own; the Back key must
// still reach one of them, the one on screen that was shown last.
TEST(BackGuardQmlTest, TheBackKeyGoesToTheGuardShownLastThatIsOnScreen)
{
    // Three guards compete for the key: an outer one that fills the window and two inside it, of
    // which "kept" starts hidden. Each refuses to leave and adds its name to the list, so the list
    // shows which guard was asked.
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 400; height: 300; visible: true
            property var got: []
            property alias page: page
            property alias kept: kept
            BackGuard {
                anchors.fill: parent
                mayLeave: function() { got = got.concat(["home"]); return false }
                BackGuard {
                    id: kept
                    width: 400; height: 300
                    visible: false
                    mayLeave: function() { got = got.concat(["kept"]); return false }
                }
                BackGuard {
                    id: page
                    anchors.fill: parent
                    mayLeave: function() { got = got.concat(["page"]); return false }
                }
            }
        }
    )")));
    // Returns the name added last. It needs at least one guard to have answered, as the list is
    // empty before the first key. Each expected name differs from the one before it, so a key that
    // reached no guard would show up as a repeated name.
    const auto back = [&] {
        QTest::keyClick(w.window.get(), Qt::Key_Back);
        return w.get("got").toStringList().last();
    };
    // Key events go to the item with focus in an active window, so the window is activated before
    // the first key is sent.
    w.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    EXPECT_EQ(back(), QStringLiteral("page"));
    // The inner guards have ids but no object names, so the window exposes them to the test
    // through aliases.
    auto *kept = w.window->property("kept").value<QQuickItem *>();
    // "kept" is declared before "page" but becomes visible after it. The order of showing decides,
    // not the order of declaration.
    kept->setVisible(true);
    EXPECT_EQ(back(), QStringLiteral("kept")) << "shown last";
    // The window is 400 wide, so x = 400 puts the guard just past the right edge. Its visible
    // property is still true, which shows that visibility alone does not qualify a guard.
    kept->setX(400);
    EXPECT_EQ(back(), QStringLiteral("page")) << "a guard off to the side does not count";
    // With "page" hidden and "kept" still outside the window, only the outer guard is left to take
    // the key.
    w.window->property("page").value<QQuickItem *>()->setVisible(false);
    EXPECT_EQ(back(), QStringLiteral("home"));
}

}  // namespace
}  // namespace bw
