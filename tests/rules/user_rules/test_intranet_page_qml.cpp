// The intranet page in a real (offscreen) window, over the process-wide
// service and the app's dialogs.

#include "platform/preferences.h"
#include "rules/intranet_editor_actions.h"
#include "rules/internal_network_service.h"
#include "rules/user_rules/user_rules_qml.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// The text is plain ASCII, so SetUp can read it with fromLatin1 and lose nothing.
const char *const kIntranetWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 900; visible: true
        StackView {
            id: stack
            objectName: "stack"
            anchors.fill: parent
            initialItem: IntranetPage {}
        }
    }
)";

// Each test gets its own preferences, service and window. SetUp points the process-wide slots at
// these members, so a test can change the service directly and watch the page, or click on the
// page and read the service.
class IntranetPageTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Types are registered before the load because the engine resolves IntranetPage while it
        // reads the window text.
        registerUserRuleQmlTypes();
        // The overrides go in before the window loads, so the page finds the fixture's preferences
        // and service from its first binding on.
        usePrefs.emplace(installedPreferences(), &prefs);
        useService.emplace(installedInternalNetworkService(), &service);
        // Reapplying the profile is replaced by a counter, which lets a test tell a stored change
        // from a cancelled one.
        useApply.emplace(quietProfileReapplyHook(), [this] { ++applies; });
        ASSERT_TRUE(w.load(QString::fromLatin1(kIntranetWindow)));
        // Loading ends asynchronously. Waiting here keeps a test from adding entries to a
        // half-loaded service, and the frame after it lets the page show the loaded state.
        ASSERT_TRUE(test::waitUntil([&] { return service.isLoaded(); }));
        w.frame();
    }
    void TearDown() override
    {
        // The window goes first, while the slots still point at the fixture's objects; the
        // overrides are then undone in the reverse order of SetUp.
        w.window.reset();
        useApply.reset();
        useService.reset();
        usePrefs.reset();
    }
    // The text of the shown item of that name (a closed dialog may linger
    // until it is destroyed).
    QString text(const char *name) const
    {
        // A hidden or absent item gives an empty string, so comparing with a non-empty text also
        // checks that the item is shown.
        QQuickItem *i = shownItem(w.window->contentItem(), QString::fromLatin1(name));
        return i != nullptr ? i->property("text").toString() : QString();
    }
    // Searches depth first and gives up on a hidden item together with its whole branch. If two
    // shown items share a name, the first in child order wins. The starting item must not be null.
    static QQuickItem *shownItem(QQuickItem *from, const QString &name)
    {
        if (!from->isVisible())
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems())
            if (QQuickItem *found = shownItem(child, name))
                return found;
        return nullptr;
    }
    // Keys go to the window and from there to whatever has the focus, so the field must hold it
    // before this is called. Characters are sent one by one as plain char, which limits the text
    // to ASCII.
    void type(const char *text)
    {
        for (const char *c = text; *c != 0; ++c)
            QTest::keyClick(w.window.get(), *c);
    }
    // Clicks once the named control is shown.
    bool isShown(const char *name) const { return shownItem(w.window->contentItem(), QString::fromLatin1(name)); }
    // Returns false if the control does not show up before the wait ends. The item is looked up
    // again after the frame, because drawing may have moved, hidden or replaced the one the wait
    // saw.
    bool clickWhenShown(const char *name)
    {
        if (!test::waitUntil([&] { return isShown(name); }))
            return false;
        w.frame();
        QQuickItem *i = shownItem(w.window->contentItem(), QString::fromLatin1(name));
        if (i == nullptr)
            return false;
        // The centre is mapped to scene coordinates, which match the window coordinates that
        // mouseClick expects.
        const QPointF c = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, c.toPoint());
        return true;
    }

    // Each object stands before the override that points at it. Members are destroyed in reverse,
    // so even without TearDown no slot would outlive its target.
    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    InternalNetworkService service;
    std::optional<ScopedOverride<InternalNetworkService *>> useService;
    int applies = 0;
    std::optional<ScopedOverride<QuietProfileReapply>> useApply;
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(IntranetPageTest, EmptyAndFilledCards)
{
    EXPECT_TRUE(w.shown("intranetHeaderExample"));
    EXPECT_TRUE(w.shown("intranetSuffixSectionEmpty"));
    EXPECT_TRUE(w.shown("intranetCidrSectionEmpty"));
    // Nothing was stored for this test, so a checked switch is the default.
    EXPECT_TRUE(w.item("intranetDnsSwitch")->property("checked").toBool());
    w.saveShot("intranet_page_empty.png");

    // The entries are added behind the page's back, through the service, so the cards can only
    // change by following the service's state.
    test::runTask(service.addInternalCidr("fd00::/8"));
    test::runTask(service.addInternalCidr("172.30.0.0/16"));
    // The markup in this suffix would vanish from the display if it were rendered as rich text.
    test::runTask(service.addInternalDomainSuffix("<b>corp</b>.example.com"));
    w.frame();
    EXPECT_FALSE(w.shown("intranetHeaderExample")) << "the example line follows whether entries exist";
    EXPECT_FALSE(w.shown("intranetCidrSectionEmpty"));
    // A row that was not created gives an empty caption, which fails the comparison instead of
    // ending the test program.
    const auto caption = [&](const char *row) {
        QQuickItem *r = w.item(QString::fromLatin1(row));
        return r ? test::findNamed(r, "intranetEntryCaption")->property("text").toString() : QString();
    };
    EXPECT_EQ(caption("intranetCidr_fd00::/8"), "IPv6 CIDR");
    EXPECT_EQ(caption("intranetCidr_172.30.0.0/16"), "IPv4 CIDR");
    EXPECT_EQ(caption("intranetSuffix_<b>corp</b>.example.com"), "+.<b>corp</b>.example.com 及其子域名");
    QQuickItem *value = test::findNamed(w.item("intranetSuffix_<b>corp</b>.example.com"), "intranetEntryValue");
    // The value 0 is Qt::PlainText.
    EXPECT_EQ(value->property("textFormat").toInt(), 0) << "user text shows as plain text";
    w.saveShot("intranet_page_filled.png");

    test::runTask(service.clearInternalNetwork());
    w.frame();
    EXPECT_TRUE(w.shown("intranetHeaderExample"));
}

TEST_F(IntranetPageTest, PopularSiteSuffixAsksAndThinkingAgainAddsNothing)
{
    ASSERT_TRUE(clickWhenShown("intranetSuffixSectionAdd"));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown("intranetEntryField"); }));
    w.frame();
    // The field was never clicked, so the text arrives only if the dialog gives it the focus on
    // opening.
    type("google.com");
    ASSERT_TRUE(w.click("intranetEntryAdd"));
    // Waiting for the entry field to go as well makes sure that the title read next belongs to the
    // confirmation and not to a dialog still closing.
    ASSERT_TRUE(test::waitUntil([&] { return isShown("ruleConfirmText") && !isShown("intranetEntryField"); }));
    EXPECT_EQ(text("dialogTitle"), "这个域名加到内网风险较大");
    EXPECT_TRUE(text("ruleConfirmText").contains("google.com"));
    EXPECT_TRUE(isShown("ruleConfirmNote"));
    w.saveShot("intranet_risk_dialog.png");
    ASSERT_EQ(text("ruleConfirmCancel"), "我再想想");
    ASSERT_TRUE(clickWhenShown("ruleConfirmCancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !isShown("ruleConfirmText"); }));
    // Thinking again must leave both sides untouched: no suffix stored and no reapply requested.
    EXPECT_TRUE(service.settings().domainSuffixes.isEmpty());
    EXPECT_EQ(applies, 0);
}

TEST_F(IntranetPageTest, ClearAllAsksAlsoWhenEmptyAndThenStoresTheEmptySettings)
{
    ASSERT_TRUE(clickWhenShown("intranetClearAll"));
    ASSERT_TRUE(test::waitUntil([&] { return isShown("ruleConfirmText"); }));
    EXPECT_EQ(text("dialogTitle"), "清空全部");
    EXPECT_EQ(text("ruleConfirmOk"), "全部清空");
    w.saveShot("intranet_clear_dialog.png");
    // The log is emptied after the dialog opened, so a key found in it later was written by the
    // confirmed clearing, even though there was nothing to remove.
    prefs.clearWriteLog();
    ASSERT_TRUE(clickWhenShown("ruleConfirmOk"));
    ASSERT_TRUE(test::waitUntil([&] { return applies == 1; }));
    EXPECT_TRUE(prefs.writtenKeys().contains(kInternalNetworkKey));
}

TEST_F(IntranetPageTest, DeleteActsOnlyOnConfirmation)
{
    test::runTask(service.addInternalCidr("10.8.0.0/16"));
    w.frame();
    QQuickItem *row = w.item("intranetCidr_10.8.0.0/16");
    ASSERT_NE(row, nullptr);
    QQuickItem *del = test::findNamed(row, "intranetEntryDelete");
    // The position is computed on each call, while the button itself is looked up once. That works
    // because a cancelled deletion leaves the row in place.
    const auto clickDelete = [&] {
        const QPointF c = del->mapToScene(QPointF(del->width() / 2, del->height() / 2));
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, c.toPoint());
    };
    clickDelete();
    ASSERT_TRUE(test::waitUntil([&] { return isShown("ruleConfirmText"); }));
    EXPECT_EQ(text("ruleConfirmText"), "确认删除 \"10.8.0.0/16\" 吗？");
    ASSERT_TRUE(clickWhenShown("ruleConfirmCancel"));
    // The dialog has to be gone before the next click, or it could catch the click meant for the
    // row.
    ASSERT_TRUE(test::waitUntil([&] { return !isShown("ruleConfirmText"); }));
    EXPECT_EQ(service.settings().cidrs, QList<QString>{"10.8.0.0/16"});

    clickDelete();
    ASSERT_TRUE(clickWhenShown("ruleConfirmOk"));
    ASSERT_TRUE(test::waitUntil([&] { return service.settings().cidrs.isEmpty(); }));
    // Two questions were asked but one was confirmed, hence one reapply.
    EXPECT_EQ(applies, 1);
}

} // namespace
} // namespace bw
