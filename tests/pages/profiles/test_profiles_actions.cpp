// The profiles page, its cards and the add page, over the fake neighbours:
// the visible list, sync all, the account refresh, the order, preview,
// export, delete, and adding by URL, file or QR code.

#include "pages/profiles/profiles_actions.h"
#include "pages/profiles/profiles_page_model.h"
#include "profiles_fixture.h"
#include "models/state/debouncer.h"
#include "models/state/global_state.h"
#include "platform/file_picker.h"
#include "platform/qr_decoder.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using bw::test::runTask;
using Import = ProfilesActions::ImportOutcome;

const QString kServed = QStringLiteral("http://127.0.0.1:9/sub");

// Hands out whatever the test has set and counts the calls, so a test can also show that no picker
// was opened. An unset file stands for a picker the user cancelled.
class FakeFilePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickSingleFile() override
    {
        ++files;
        // The member stays set after a pick, so AddingByFile can pick the same file twice without
        // setting it again.
        co_return std::optional<PickedFile>(file); // co_return would move the member
    }
    QCoro::Task<std::optional<PickedFile>> pickImage() override
    {
        ++images;
        co_return std::optional<PickedFile>(image);
    }
    std::optional<PickedFile> file, image;
    int files = 0, images = 0;
};

// Images here are their own text: "qr:" followed by the codes, one a line.
class FakeQrDecoder final : public QrDecoder
{
public:
    std::optional<QString> firstQrText(const QByteArray &bytes) const override
    {
        // Without the prefix the image has no code at all, which is not the same as a code whose
        // text is useless. AddingByQrCode expects one notice for both.
        if (!bytes.startsWith("qr:"))
            return std::nullopt;
        // Only the first line counts. "qr:" with nothing after it gives an empty text, not a
        // missing one.
        return QString::fromUtf8(bytes.mid(3)).split(QLatin1Char('\n')).value(0);
    }
};

// Runs the actions against a fake picker and decoder that are installed for the length of one
// test. Notices reach a test by two ways, the signal of the global state and the feedback object,
// and noticesShown() joins them.
class ProfilesActionsTest : public ProfilesFixture
{
protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        m_usePicker.emplace(installedFilePicker(), &picker);
        m_useDecoder.emplace(installedQrDecoder(), &decoder);
        actions.setNoticeContext(&feedback.dummyContext);
        // Counts the requests to go back to the profiles page, which a successful import makes.
        actions.showProfilesPage = [this] { ++shownPages; };
        neighbours.served[kServed] = {QStringLiteral("Office.yaml"), SubscriptionInfo{1, 2, 300, 0}, "proxies: []",
                                      {}};
    }
    void TearDown() override
    {
        // Applies that are still waiting are dropped first, while the fixture they would act on is
        // whole. The two overrides are then undone in the reverse order of their installation.
        debouncer().cancelAll();
        m_useDecoder.reset();
        m_usePicker.reset();
        ProfilesFixture::TearDown();
    }
    // A picked file of that content in the temporary root.
    PickedFile pickedFile(const QString &name, const QByteArray &content)
    {
        const QString path = root.file(name);
        // The file is closed and flushed as this object leaves the scope, so the content is on
        // disk once the caller has the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The size is that of the content given. A test that needs another size builds its
        // PickedFile by hand, as the 16 MiB case does.
        return {name, path, content.size()};
    }
    // The notices of the signal come first and those of the feedback object after them, so the
    // joined list is not in order of time. Its last entry is a feedback notice whenever there is
    // one.
    QStringList noticesShown() const
    {
        QStringList texts;
        // The text is the second argument of the signal.
        for (const QList<QVariant> &args : notices)
            texts.append(args.at(1).toString());
        return texts + feedback.notices;
    }
    // The ids in the order the provider holds them, which is what the sorting tests compare.
    QList<qint64> listedIds()
    {
        QList<qint64> ids;
        for (const Profile &p : container.read(profilesProvider))
            ids.append(p.id);
        return ids;
    }

    test::TempAppRoot root;
    FakeFilePicker picker;
    FakeQrDecoder decoder;
    ProfilesActions actions{container, store};
    // Listens from the construction of the fixture on, so a test that counts notices clears it
    // before the step it looks at.
    QSignalSpy notices{&globalState(), &GlobalState::noticeRequested};
    int shownPages = 0;

private:
    // Declared after the picker and the decoder, and so destroyed before them, should they still
    // be set. The installed pointers never outlast the objects they point at.
    std::optional<ScopedOverride<FilePicker *>> m_usePicker;
    std::optional<ScopedOverride<QrDecoder *>> m_useDecoder;
};

TEST_F(ProfilesActionsTest, VisibleListAndSortRows)
{
    // Profile 2 has no URL. It is still the one shown when its id is the managed one, so a missing
    // URL does not hide a profile.
    const QList<Profile> all{urlProfile(1, kServed), urlProfile(2, QString()), urlProfile(3, kServed)};
    const struct
    {
        bool signedIn;
        std::optional<qint64> managed;
        QList<qint64> shown;
    } rows[] = {
        {false, std::nullopt, {1, 2, 3}},
        {false, 2, {1, 2, 3}},
        {true, std::nullopt, {}},
        {true, 9, {}},
        {true, 2, {2}},
    };
    // Signed out, the managed id changes nothing. Signed in, a missing id and the id 9, which no
    // profile has, both give an empty list and not the full one.
    for (const auto &row : rows) {
        QList<qint64> ids;
        for (const Profile &p : visibleProfiles(all, row.signedIn, row.managed))
            ids.append(p.id);
        EXPECT_EQ(ids, row.shown) << row.signedIn << row.managed.value_or(-1);
    }

    // The first of three dropped below the last ends last.
    QList<Profile> sheet = all;
    // The target counts the gaps of the list before the move, so 3 is the gap below the last of
    // three rows. Once the row is taken out of place 0 it lands at index 2.
    moveSortRow(sheet, 0, 3);
    QList<qint64> ids;
    for (const Profile &p : sheet)
        ids.append(p.id);
    EXPECT_EQ(ids, (QList<qint64>{2, 3, 1}));
}

TEST_F(ProfilesActionsTest, SyncAllGivesOneListOfTheFailures)
{
    // Nothing is served at this address, so the download ends in a 404.
    const QString missing = QStringLiteral("http://127.0.0.1:9/missing");
    neighbours.served[QStringLiteral("http://127.0.0.1:9/rejected")] = {std::nullopt, std::nullopt, "bad: x", {}};
    // The labels try the shown name in the failure list: blanks alone become the id "2", and "
    // Three " is trimmed. The last profile has no URL and is passed over without counting as a
    // failure.
    seed({urlProfile(1, kServed, QStringLiteral("One")), urlProfile(2, missing, QStringLiteral("  ")),
          urlProfile(3, QStringLiteral("http://127.0.0.1:9/rejected"), QStringLiteral(" Three ")),
          urlProfile(4, QString(), QStringLiteral("File"))});

    const QList<ProfileSyncFailure> failures =
        runTask(actions.syncAllProfiles(container.read(profilesProvider)));
    // The entries are indexed right below, so a wrong count has to end the test here.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0], (ProfileSyncFailure{QStringLiteral("2"), QStringLiteral("404 Not Found")}));
    EXPECT_EQ(failures[1].label, QStringLiteral("Three"));
    EXPECT_TRUE(failures[1].text.startsWith(QStringLiteral("core rejected")));
    // All three ran; the file profile was not touched.
    EXPECT_EQ(neighbours.fetched.size(), 3);
    EXPECT_FALSE(neighbours.fetched.contains(QString()));
    // The flag for the whole run and the mark of each profile are cleared again, also for the two
    // that failed.
    EXPECT_FALSE(actions.syncing());
    for (qint64 id : {1, 2, 3})
        EXPECT_FALSE(updating(id));
}

TEST_F(ProfilesActionsTest, EachRefreshObservationHasItsNotice)
{
    // A message means that the refresh itself failed, and it wins over the observation: the last
    // row reports "applied" and still gives the failure text. Without a message the observation
    // picks the notice, and an unknown and an unobserved state share one text.
    const struct
    {
        std::optional<QString> message;
        ApplyObservation observation;
        const char *notice;
    } rows[] = {
        {std::nullopt, ApplyObservation::notApplied, "配置已下载，但这次没能应用，请稍后重试"},
        {std::nullopt, ApplyObservation::applied, "配置已更新"},
        {std::nullopt, ApplyObservation::indeterminate, "配置已保存，应用状态待确认"},
        {std::nullopt, ApplyObservation::notObserved, "配置已保存，应用状态待确认"},
        {QStringLiteral("网络错误"), ApplyObservation::applied, "刷新失败: 网络错误"},
    };
    for (const auto &row : rows) {
        neighbours.accountResult.message = row.message;
        neighbours.accountResult.observation = row.observation;
        EXPECT_EQ(runTask(actions.refreshAccountSubscription()), QString::fromUtf8(row.notice));
    }
    // One fetch for each of the five rows, so no answer was reused from the row before.
    EXPECT_EQ(neighbours.accountFetches, 5);
}

TEST_F(ProfilesActionsTest, SavingTheOrderWritesOnlyWhatMoved)
{
    QList<Profile> stored{urlProfile(1, kServed), urlProfile(2, kServed), urlProfile(3, kServed)};
    // The order numbers match the positions, so saving the same list again finds nothing to write.
    for (int i = 0; i < stored.size(); ++i)
        stored[i].order = i;
    container.set(profilesProvider, stored);

    // No value means success; a failure gives back its text.
    EXPECT_EQ(runTask(actions.saveProfileOrder(stored)), std::nullopt);
    EXPECT_TRUE(store.calls.isEmpty());

    QList<Profile> sheet = stored;
    moveSortRow(sheet, 0, 3);
    EXPECT_EQ(runTask(actions.saveProfileOrder(sheet)), std::nullopt);
    // The move shifted all three positions, yet they go to the store in one call, so they are
    // saved or refused together.
    EXPECT_EQ(store.calls, QStringList{QStringLiteral("upsertProfiles")});
    EXPECT_EQ(listedIds(), (QList<qint64>{2, 3, 1}));

    // A failing batch is told and the stored order comes back.
    store.calls.clear();
    // The list is put back to 1, 2, 3 first, because the save above left it as 2, 3, 1 and the
    // sheet would then hold no change.
    container.set(profilesProvider, stored);
    store.failNext(QStringLiteral("database is locked"));
    EXPECT_EQ(runTask(actions.saveProfileOrder(sheet)), QStringLiteral("database is locked"));
    EXPECT_EQ(listedIds(), (QList<qint64>{1, 2, 3}));
    // The same text is both returned to the caller and shown once as a notice.
    EXPECT_EQ(feedback.notices, QStringList{QStringLiteral("database is locked")});
}

// A profile without a URL has nothing to sync from, and a preview whose page
// went before the YAML was ready opens nothing, while one still shown does.
TEST_F(ProfilesActionsTest, SyncNeedsAUrlAndAPreviewOutlivedByItsPageOpensNothing)
{
    Profile file = urlProfile(8, QString(), QStringLiteral("Local"));
    Profile served = urlProfile(9, kServed, QStringLiteral("Office"));
    seed({file, served});
    // Calls made while seeding must not count in the check below.
    store.calls.clear();
    runTask(actions.syncProfile(file));
    EXPECT_TRUE(neighbours.fetched.isEmpty());
    EXPECT_TRUE(store.calls.isEmpty());

    neighbours.mergedDocument = Json{{"mode", "rule"}};
    // Held by pointer so that it can be destroyed while its preview is still being made.
    auto gone = std::make_unique<ProfilesPageModel>(container, store);
    bool goneOpened = false;
    QObject::connect(gone.get(), &ProfilesPageModel::previewReady, [&goneOpened] { goneOpened = true; });
    ProfilesPageModel shown(container, store);
    QSignalSpy opened(&shown, &ProfilesPageModel::previewReady);
    // This preview is asked for first, so it has had its turn by the time the second one opens.
    // With the order reversed, the check at the end could pass merely because it came too early.
    gone->preview(QStringLiteral("9"));
    gone.reset();
    shown.preview(QStringLiteral("9"));
    // The preview is made in the background, so the test runs the event loop until the signal has
    // come.
    ASSERT_TRUE(bw::test::waitUntil([&] { return opened.size() == 1; }));
    // The second argument of the signal is the YAML text.
    EXPECT_EQ(opened.at(0).at(1).toString(), QStringLiteral("mode: \"rule\"\n"));
    EXPECT_FALSE(goneOpened);
}

TEST_F(ProfilesActionsTest, CardActions)
{
    Profile blank = urlProfile(7, kServed, QStringLiteral("   "));
    Profile file = urlProfile(8, QString(), QStringLiteral("Local"));
    seed({blank, file});
    // Nobody is signed in during this test. The id matters for the delete below, which refuses the
    // stored profile all the same.
    neighbours.storedId = 8;

    // Preview: the merged document as YAML; a failing merge shows an empty
    // document after its notice.
    neighbours.mergedDocument = Json{{"mode", "rule"}};
    EXPECT_EQ(runTask(actions.previewYaml(blank)), QStringLiteral("mode: \"rule\"\n"));
    // With no merged document set, the merge fails.
    neighbours.mergedDocument.reset();
    EXPECT_EQ(runTask(actions.previewYaml(blank)), QString());
    EXPECT_TRUE(noticesShown().contains(QStringLiteral("merge failed")));

    // Export: a missing file is made empty and exported under the shown name.
    EXPECT_TRUE(runTask(actions.exportProfile(blank)));
    ASSERT_EQ(neighbours.exported.size(), 1);
    // The label of this profile is blank, so the shown name is the id "7".
    EXPECT_EQ(neighbours.exported[0], (std::pair<QString, QByteArray>{QStringLiteral("7"), QByteArray()}));
    EXPECT_EQ(feedback.notices.last(), QStringLiteral("Export Success"));
    // With no place to save to, the export gives false and stays silent. The old notices are
    // cleared so that "Export Success" from above does not count.
    neighbours.saveTo.reset();
    feedback.notices.clear();
    EXPECT_FALSE(runTask(actions.exportProfile(file)));
    EXPECT_TRUE(feedback.notices.isEmpty());

    // Delete: the stored service profile is refused even signed out; another
    // goes after the question, and only on Confirm.
    using Delete = ProfilesActions::DeleteOutcome;
    EXPECT_EQ(runTask(actions.deleteProfile(file)), Delete::refused);
    EXPECT_EQ(feedback.notices.last(), QStringLiteral("此配置由服务器自动管理，无法删除"));
    // With the page's floating bar the refusal goes there instead.
    QStringList snacks;
    actions.showSnackBar = [&snacks](const QString &text) { snacks.append(text); };
    // The first refusal has already left its notice, so the count is compared with this value and
    // not with zero.
    const qsizetype noticesBefore = feedback.notices.size();
    EXPECT_EQ(runTask(actions.deleteProfile(file)), Delete::refused);
    EXPECT_EQ(snacks, QStringList{QStringLiteral("此配置由服务器自动管理，无法删除")});
    EXPECT_EQ(feedback.notices.size(), noticesBefore);
    // Two refusals so far and no question asked: the managed id is checked before the user is.
    EXPECT_TRUE(feedback.messages.isEmpty());
    // The fake's answer to the question, where false stands for not confirming.
    feedback.messageAnswer = false;
    EXPECT_EQ(runTask(actions.deleteProfile(blank)), Delete::cancelled);
    feedback.messageAnswer = true;
    EXPECT_EQ(runTask(actions.deleteProfile(blank)), Delete::deleted);
    EXPECT_EQ(feedback.messages.last(), QStringLiteral("Are you sure you want to delete the current Profile?"));
    // Holds the one confirmed delete. The refused and the cancelled attempts never got this far.
    EXPECT_EQ(neighbours.deleted, QList<qint64>{7});
}

TEST_F(ProfilesActionsTest, AddingByUrl)
{
    seed({urlProfile(1, kServed, QStringLiteral("First"))});

    // Listed last, named by the download, the current profile kept.
    container.set(currentProfileIdProvider, std::optional<qint64>(1));
    EXPECT_EQ(runTask(actions.importProfileFromUrl(kServed)), Import::added);
    ASSERT_EQ(container.read(profilesProvider).size(), 2);
    const Profile added = container.read(profilesProvider).last();
    EXPECT_EQ(added.label, QStringLiteral("Office.yaml"));
    EXPECT_EQ(added.url, kServed);
    EXPECT_EQ(added.subscriptionInfo, (SubscriptionInfo{1, 2, 300, 0}));
    // A new profile has no order number and is still listed last.
    EXPECT_EQ(added.order, std::nullopt);
    EXPECT_EQ(container.read(currentProfileIdProvider), std::optional<qint64>(1));
    EXPECT_EQ(shownPages, 1);

    // With none selected the new one becomes current.
    container.set(currentProfileIdProvider, std::optional<qint64>());
    // The same address is added a second time. An import does not look for an equal URL, so this
    // gives a further profile.
    EXPECT_EQ(runTask(actions.importProfileFromUrl(kServed)), Import::added);
    EXPECT_EQ(container.read(currentProfileIdProvider), container.read(profilesProvider).last().id);

    // A 404, a rejected document and "ftp://" add nothing and give a notice.
    neighbours.served[QStringLiteral("http://127.0.0.1:9/bad")] = {std::nullopt, std::nullopt, "bad: x", {}};
    const struct
    {
        const char *url;
        const char *notice;
    } failing[] = {
        {"http://127.0.0.1:9/none", "404 Not Found"},
        {"http://127.0.0.1:9/bad", "core rejected"},
        {"ftp://127.0.0.1/sub", "Protocol ftp is unknown"},
    };
    for (const auto &row : failing) {
        // Cleared for each row, so the count of one below belongs to this address alone.
        notices.clear();
        EXPECT_EQ(runTask(actions.importProfileFromUrl(QString::fromUtf8(row.url))), Import::failed);
        // The next line reads the first notice, so the test must stop here if there is none.
        ASSERT_EQ(notices.size(), 1) << row.url;
        EXPECT_TRUE(notices[0][1].toString().startsWith(QString::fromUtf8(row.notice))) << row.url;
    }
    // One seeded and two added; the three failures left nothing behind.
    EXPECT_EQ(container.read(profilesProvider).size(), 3);
}

TEST_F(ProfilesActionsTest, AddingByFile)
{
    picker.file = pickedFile(QStringLiteral("home.yaml"), "proxies: []");
    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::added);
    // The same file again gives a second profile with an id of its own.
    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::added);
    const QList<Profile> listed = container.read(profilesProvider);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_NE(listed[0].id, listed[1].id);
    EXPECT_EQ(listed[1].label, QStringLiteral("home.yaml"));
    // Without a URL the profile counts as a file profile, which a sync passes over.
    EXPECT_TRUE(listed[1].url.isEmpty());
    EXPECT_EQ(neighbours.validated.last(), QByteArray("proxies: []"));

    // Over 16 MiB: refused before anything is read (the path does not even exist).
    picker.file = PickedFile{QStringLiteral("huge.yaml"), root.file(QStringLiteral("absent")), 16 * 1024 * 1024 + 1};
    // The stated size is 16777217 bytes, one over the limit. Cleared here, the list of validated
    // documents shows afterwards that nothing got as far as the check.
    neighbours.validated.clear();
    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::failed);
    EXPECT_EQ(noticesShown().last(), QStringLiteral("The file is larger than 16 MiB and was not read"));
    EXPECT_TRUE(neighbours.validated.isEmpty());

    // A rejected document, a cancelled picker and an empty file add nothing.
    picker.file = pickedFile(QStringLiteral("broken.yaml"), "bad: x");
    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::failed);
    picker.file.reset();
    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::cancelled);
    picker.file = pickedFile(QStringLiteral("empty.yaml"), QByteArray());
    // An empty file counts as cancelled, not as failed, although a file was picked.
    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::cancelled);
    EXPECT_EQ(container.read(profilesProvider).size(), 2);
}

TEST_F(ProfilesActionsTest, AddingByQrCode)
{
    // The first code alone decides. An address followed by plain words is added, while plain words
    // followed by an address fail, although a usable code is there.
    const struct
    {
        QByteArray image;
        Import outcome;
    } rows[] = {
        {"qr:" + kServed.toUtf8(), Import::added},
        {"qr:" + kServed.toUtf8() + "\nplain words", Import::added},
        {"qr:plain words\n" + kServed.toUtf8(), Import::failed},
        {"no code here", Import::failed},
    };
    for (const auto &row : rows) {
        picker.image = pickedFile(QStringLiteral("code.png"), row.image);
        notices.clear();
        EXPECT_EQ(runTask(actions.importProfileFromQr()), row.outcome) << row.image.toStdString();
        // value() gives an empty text when no notice came, so a missing one fails the comparison
        // and does not read past the end.
        if (row.outcome == Import::failed)
            EXPECT_EQ(notices.value(0).value(1).toString(), QStringLiteral("Please upload a valid QR code"));
    }
    // One profile for each of the two rows that expect to be added.
    EXPECT_EQ(container.read(profilesProvider).size(), 2);

    picker.image.reset();
    notices.clear();
    EXPECT_EQ(runTask(actions.importProfileFromQr()), Import::cancelled);
    // Cancelling is the user's own choice and gives no notice.
    EXPECT_EQ(notices.size(), 0);
}

TEST_F(ProfilesActionsTest, SignedInNothingIsAddedAndOnlyTheServiceProfileIsListed)
{
    neighbours.signedIn = true;
    neighbours.storedId = 2;
    // Both pickers hold usable content, so the refusals below come from being signed in and not
    // from a lack of input.
    picker.file = pickedFile(QStringLiteral("home.yaml"), "proxies: []");
    picker.image = pickedFile(QStringLiteral("code.png"), "qr:" + kServed.toUtf8());
    const QString refusal = QStringLiteral("线路配置由服务器自动管理，无需手动导入");

    EXPECT_EQ(runTask(actions.importProfileFromFile()), Import::refused);
    EXPECT_EQ(runTask(actions.importProfileFromQr()), Import::refused);
    EXPECT_EQ(runTask(actions.importProfileFromUrl(kServed)), Import::refused);
    // The refusal comes before a picker is opened, so the user does not choose a file in vain.
    EXPECT_EQ(picker.files + picker.images, 0);
    EXPECT_EQ(feedback.notices, (QStringList{refusal, refusal, refusal}));
    EXPECT_TRUE(neighbours.fetched.isEmpty());

    seed({urlProfile(1, kServed), urlProfile(2, QString()), urlProfile(3, kServed)});
    // Signing in narrows the view and not the list. The provider keeps the three profiles, and the
    // one shown is the file profile with the stored id.
    const QList<Profile> shown = visibleProfiles(container.read(profilesProvider), actions.signedIn(),
                                                 actions.readManagedProfileId());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].id, 2);
    EXPECT_EQ(container.read(profilesProvider).size(), 3);
}

} // namespace
