// The profiles page in a real (offscreen) window over the fake neighbours:
// both faces, the card and its menu, the add and edit pages, the sort sheet.
//
// With BW_SCREENSHOT_DIR set, pictures of them, narrow and wide, go there.

#include "controls/page_text.h"
#include "controls/donut_chart.h"
#include "pages/profiles/profiles_page_model.h"
#include "profiles_fixture.h"
#include "models/state/debouncer.h"
#include "storage/db/app_database.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace {

using bw::test::waitUntil;

const QString kUrl = QStringLiteral("http://127.0.0.1:9/sub");

class ProfilesQmlTest : public ProfilesFixture
{
protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        // The types are registered before open() loads any QML, because the engine has to know
        // them when it meets their names.
        registerPageTextQmlTypes();
        registerControlItemTypes();
        registerProfilesQmlTypes();
    }
    void TearDown() override
    {
        // The window goes first, so that no item is still bound to the model when that is
        // destroyed. Waiting applies are cancelled next, while the container still exists.
        qml.window.reset();
        model.reset();
        debouncer().cancelAll();
        ProfilesFixture::TearDown();
    }
    // Builds a new model and loads the page into a window of the given size. A test that opens a
    // second time drops the old window and model first. A failed load ends this helper but not the
    // calling test, which then fails at its next check.
    void open(int width = 900, int height = 700)
    {
        model = std::make_unique<ProfilesPageModel>(container, store);
        // Set before the load, since the page binds to this name while it is being created. The
        // context merely refers to the model; the fixture owns it.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("profilesModel"), model.get());
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: %2; visible: true
                StackView {
                    id: stack
                    anchors.fill: parent
                    initialItem: ProfilesPage { objectName: "thePage"; model: profilesModel }
                }
                function depth() { return stack.depth }
            }
        )")
                                 .arg(width)
                                 .arg(height)));
        // The page serves as the context for notices, so this has to wait until the load has
        // created it.
        model->setNoticeContext(qml.item(QStringLiteral("thePage")));
        qml.frame();
    }
    QQuickItem *item(const QString &name) const { return qml.item(name); }
    bool shown(const QString &name) const { return qml.shown(name); }
    // Reads through the item without a check, so the name must belong to an item that exists.
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    // Three profiles that differ in what a card shows: a current one with a URL, traffic and an
    // age, one with a blank label and no URL, and a plain one with a URL.
    void sample()
    {
        Profile sub = urlProfile(1, kUrl, QStringLiteral("Office"));
        sub.subscriptionInfo = SubscriptionInfo{1073741824, 536870912, 10737418240, 0};
        // 7500 seconds are 2 hours and 5 minutes, which the card rounds down to "2 hours ago".
        sub.lastUpdateDate = clock->localNow().addSecs(-7500);
        Profile file = urlProfile(2, QString(), QStringLiteral("   "));
        seed({sub, file, urlProfile(3, kUrl, QStringLiteral("Backup"))});
        container.set(currentProfileIdProvider, std::optional<qint64>(1));
    }

    std::unique_ptr<ProfilesPageModel> model;
    test::FakeAccountSession session;
    // Declared after the model and so destroyed before it, the same order that TearDown keeps.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(ProfilesQmlTest, SignedOutWithoutProfiles)
{
    open();
    EXPECT_TRUE(shown(QStringLiteral("profilesEmpty")));
    EXPECT_EQ(item(QStringLiteral("profilesEmpty"))->property("label").toString(),
              QStringLiteral("No profile, Please add a profile"));
    // With no profiles there is nothing to sync or sort, so both buttons are hidden, while adding
    // stays possible.
    EXPECT_FALSE(shown(QStringLiteral("syncAllButton")));
    EXPECT_FALSE(shown(QStringLiteral("sortButton")));
    EXPECT_TRUE(shown(QStringLiteral("addProfileButton")));
}

TEST_F(ProfilesQmlTest, CardsAndTheirMenu)
{
    sample();
    open();
    qml.saveShot(QStringLiteral("profiles_wide.png"));
    ASSERT_TRUE(shown(QStringLiteral("profileCard_1")));
    EXPECT_TRUE(item(QStringLiteral("profileCard_1"))->property("selected").toBool());
    EXPECT_TRUE(shown(QStringLiteral("syncAllButton")));
    EXPECT_TRUE(shown(QStringLiteral("sortButton")));

    // The blank label shows the id; a tap selects.
    QQuickItem *fileCard = item(QStringLiteral("profileCard_2"));
    EXPECT_EQ(test::findNamed(fileCard, QStringLiteral("profileTitle"))->property("text").toString(),
              QStringLiteral("2"));
    ASSERT_TRUE(qml.click(QStringLiteral("profileCard_2")));
    EXPECT_EQ(container.read(currentProfileIdProvider), std::optional<qint64>(2));
    // Lets the cards be built again after the selection changed. From here on they are looked up
    // by name once more, since a pointer taken earlier may belong to a card that is gone.
    qml.frame();
    EXPECT_EQ(test::findNamed(item(QStringLiteral("profileCard_1")), QStringLiteral("subscriptionText"))
                  ->property("text")
                  .toString(),
              QStringLiteral("1.5GB / 10GB · Long term effective"));
    EXPECT_EQ(test::findNamed(item(QStringLiteral("profileCard_1")), QStringLiteral("updatedText"))
                  ->property("text")
                  .toString(),
              QStringLiteral("2 hours ago"));

    // A file profile's menu: no Sync, no Copy link. (The cards were made
    // anew when the selection changed.)
    QQuickItem *button = test::findNamed(item(QStringLiteral("profileCard_2")), QStringLiteral("profileMenuButton"));
    // The click is sent to the window, so the centre of the button is turned from its own
    // coordinates into those of the scene. The button is searched for inside its card, because the
    // cards use the same names for their parts.
    const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, at.toPoint());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("menu_edit")); }));
    qml.saveShot(QStringLiteral("profiles_menu.png"));
    // This profile has no URL, so there is nothing to sync from, and further down no link to copy.
    EXPECT_FALSE(shown(QStringLiteral("menu_sync")));
    EXPECT_TRUE(shown(QStringLiteral("menu_delete")));
    EXPECT_TRUE(shown(QStringLiteral("menu_more")));
    // The choice is handed to the card directly, in place of a click on the entry, and opens the
    // second menu.
    QMetaObject::invokeMethod(item(QStringLiteral("profileCard_2")), "choose", Q_ARG(QVariant, QStringLiteral("more")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("menu_exportFile")); }));
    EXPECT_FALSE(shown(QStringLiteral("menu_copyLink")));
    EXPECT_TRUE(shown(QStringLiteral("menu_override")));

    // In progress: the ring in place of the menu button.
    container.set(isUpdatingProvider(QStringLiteral("profile_3")), true);
    qml.frame();
    QQuickItem *busy = item(QStringLiteral("profileCard_3"));
    EXPECT_TRUE(test::findNamed(busy, QStringLiteral("profileUpdating"))->isVisible());
    EXPECT_FALSE(test::findNamed(busy, QStringLiteral("profileMenuButton"))->isVisible());
}

TEST_F(ProfilesQmlTest, TheCardsOverrideEntryOpensTheOverridePage)
{
    // The page's rule lists follow the database.
    test::TempAppRoot root;
    AppDatabase db;
    // Installed for this test alone and declared after the database, so it is undone before the
    // database is destroyed.
    const ScopedOverride<AppDatabase *> useDb(installedAppDatabase(), &db);
    sample();
    // sample() fills the provider. The override page reads from the database, so the same profiles
    // are stored there as well.
    for (const Profile &p : container.read(profilesProvider))
        ASSERT_TRUE(test::runTask(storeProfile(db, p)).hasValue());
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("profileCard_1")); }));
    QMetaObject::invokeMethod(item(QStringLiteral("profileCard_1")), "choose", Q_ARG(QVariant, QStringLiteral("override")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("overridePage")); }));
    // The profiles page and the override page on top of it.
    EXPECT_EQ(qml.call("depth").toInt(), 2);
    EXPECT_TRUE(shown(QStringLiteral("addedRulesSection")));
    EXPECT_TRUE(shown(QStringLiteral("previewButton")));
    // The database and its override are local and end with this body, before TearDown runs. The
    // window goes now so that the open page does not outlive what it reads from.
    qml.window.reset();
}

TEST_F(ProfilesQmlTest, SignedInShowsTheServiceProfileAlone)
{
    sample();
    // Set before the page is opened, so it starts with the signed-in face.
    neighbours.signedIn = true;
    neighbours.storedId = 2;
    open(400);
    qml.saveShot(QStringLiteral("profiles_signed_in_narrow.png"));
    EXPECT_TRUE(shown(QStringLiteral("profileCard_2")));
    EXPECT_FALSE(shown(QStringLiteral("profileCard_1")));
    EXPECT_FALSE(shown(QStringLiteral("addProfileButton")));
    EXPECT_FALSE(shown(QStringLiteral("sortButton")));
    // Syncing remains available when signed in, while adding, sorting and the menu of the card are
    // hidden.
    EXPECT_TRUE(shown(QStringLiteral("syncAllButton")));
    QQuickItem *card = item(QStringLiteral("profileCard_2"));
    EXPECT_FALSE(test::findNamed(card, QStringLiteral("profileMenuButton"))->isVisible());
    EXPECT_EQ(test::findNamed(card, QStringLiteral("managedText"))->property("text").toString(),
              QStringLiteral("由服务器自动管理"));

    // An id that matches nothing: the account's empty view.
    neighbours.storedId = 77;
    model.reset();
    qml.window.reset();
    // Opened anew with the changed id in place. The three profiles are still listed, but none has
    // the id 77, so the page is empty with the text for accounts and not the one that asks for a
    // profile.
    open(400);
    EXPECT_EQ(item(QStringLiteral("profilesEmpty"))->property("label").toString(),
              QStringLiteral("当前账号的配置尚未准备完成，请返回首页重试"));
}

TEST_F(ProfilesQmlTest, AddEditAndSortPages)
{
    sample();
    // 500 wide is the narrow layout, where the add page takes the place of the profiles page.
    open(500);
    // The add page, over the page's navigator in a narrow window.
    ASSERT_TRUE(qml.click(QStringLiteral("addProfileButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("addBy_url")); }));
    qml.saveShot(QStringLiteral("profiles_add_narrow.png"));
    EXPECT_TRUE(shown(QStringLiteral("addBy_qrcode")));
    EXPECT_TRUE(shown(QStringLiteral("addBy_file")));
    QMetaObject::invokeMethod(item(QStringLiteral("addProfilePage")), "choose", Q_ARG(QVariant, QStringLiteral("url")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("inputField")); }));
    // An empty answer means the text is accepted. The second address fails because it has no
    // scheme; the same one with https passes.
    EXPECT_EQ(model->urlError(QString()), QStringLiteral("cannot be empty"));
    EXPECT_EQ(model->urlError(QStringLiteral("127.0.0.1/sub")), QStringLiteral("must be a url"));
    EXPECT_EQ(model->urlError(QStringLiteral("https://127.0.0.1/sub")), QString());

    // The edit page of a URL profile shows URL, switch and interval.
    qml.window.reset();
    model.reset();
    open(900);
    // This edit model belongs to the test, which deletes it below. The page is opened on its own
    // through openEdit.
    QObject *edit = model->editModel(QStringLiteral("1"));
    ASSERT_NE(edit, nullptr);
    QMetaObject::invokeMethod(item(QStringLiteral("thePage")), "openEdit", Q_ARG(QVariant, QStringLiteral("1")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("intervalField")); }));
    qml.saveShot(QStringLiteral("profiles_edit_wide.png"));
    EXPECT_TRUE(shown(QStringLiteral("urlField")));
    EXPECT_TRUE(shown(QStringLiteral("autoUpdateSwitch")));
    EXPECT_TRUE(shown(QStringLiteral("saveProfileButton")));
    auto *editModel = qobject_cast<EditProfileModel *>(edit);
    ASSERT_NE(editModel, nullptr);
    // The errors are keyed by field. Label and URL are fine here, and an interval of "0" is
    // refused although it is a number.
    const QVariantMap errors = editModel->check(QStringLiteral("A"), kUrl, true, QStringLiteral("0"));
    EXPECT_EQ(errors.value(QStringLiteral("interval")).toString(),
              QStringLiteral("Please input a valid interval time format"));
    delete edit;

    // The sort sheet holds its own copy until the check mark.
    qml.window.reset();
    model.reset();
    open(900);
    ASSERT_TRUE(qml.click(QStringLiteral("sortButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("sortRow_3")); }));
    qml.saveShot(QStringLiteral("profiles_sort_wide.png"));
    // Moves profile 1 to the end of the sheet's copy. The provider still starts with 1 right
    // after, so closing the sheet without saving would lose nothing but the move.
    model->moveSortRow(0, 3);
    EXPECT_EQ(container.read(profilesProvider).first().id, 1);
    ASSERT_TRUE(qml.click(QStringLiteral("saveSortButton")));
    // The click just starts the save, so the test waits until the provider lists 1 at the end.
    ASSERT_TRUE(waitUntil([&] { return container.read(profilesProvider).last().id == 1; }));
}

} // namespace
