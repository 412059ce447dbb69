// The edit page: its checks, Save's three paths, Upload, the code editor's
// validation, and the refusals while signed in.

#include "pages/profiles/edit_profile.h"
#include "profiles_fixture.h"
#include "models/state/debouncer.h"
#include "platform/file_picker.h"
#include "storage/vault/core_validator.h"
#include "storage/vault/profile_files.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using bw::test::runTask;
using Save = EditProfileSession::SaveOutcome;

// Only kNew is in the served table, so a download of kOld would fail with 404. Tests that expect
// no download rely on that as well.
const QString kOld = QStringLiteral("http://127.0.0.1:9/old");
const QString kNew = QStringLiteral("https://127.0.0.1:9/new");

// Hands out the same file at each call and counts the calls, so a test can show that the picker
// was never opened.
class OnePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickSingleFile() override
    {
        ++calls;
        co_return std::optional<PickedFile>(file); // co_return would move the member
    }
    std::optional<PickedFile> file;
    int calls = 0;
};

// Judges by content and remembers the paths it was asked about.
class JudgingValidator final : public CoreValidator
{
public:
    std::optional<qint64> connectionGeneration() const override { return 1; }
    // There are three outcomes: none when no answer came, a message for a refused document, and
    // QString() for an accepted one.
    QCoro::Task<std::optional<QString>> validate(QString path, qint64, SendGuard) override
    {
        paths.append(path);
        QFile file(path);
        // Opening the file here also proves that the text is on disk while the core is being
        // asked.
        if (!file.open(QIODevice::ReadOnly))
            co_return QStringLiteral("unreadable");
        const QByteArray bytes = file.readAll();
        if (bytes.contains("silent"))
            co_return std::nullopt;
        co_return bytes.contains("bad:") ? QStringLiteral("yaml: line 1: bad") : QString();
    }
    QCoro::Task<std::optional<Expected<Json, QString>>> readBack(QString, SendGuard) override
    {
        co_return std::nullopt;
    }
    QStringList paths;
};

// Profile 1 has a URL and profile 2 is a plain file; the tests pick one of them by id through
// open() and listed().
class EditProfileTest : public ProfilesFixture
{
protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        m_usePicker.emplace(installedFilePicker(), &picker);
        neighbours.served[kNew] = {QStringLiteral("new.yaml"), std::nullopt, "proxies: []", {}};
        Profile url = urlProfile(1, kOld, QStringLiteral("Sub"));
        // Differs from the "30" that a test saves later, so a changed interval can be told from
        // the seeded one.
        url.autoUpdateDuration = std::chrono::minutes(90);
        seed({url, urlProfile(2, QString(), QStringLiteral("Local"))});
    }
    void TearDown() override
    {
        // Drops refreshes still waiting in the debouncer, which would otherwise work on a
        // container that is about to go away.
        debouncer().cancelAll();
        m_usePicker.reset();
        ProfilesFixture::TearDown();
    }
    Profile listed(qint64 id)
    {
        for (const Profile &p : container.read(profilesProvider))
            if (p.id == id)
                return p;
        // An unknown id gives a default Profile, so a lost profile shows up as a failed comparison
        // and not as a crash.
        return {};
    }
    // The session starts from the profile as it is listed now, so a page opened later in a test
    // sees what earlier saves stored.
    std::unique_ptr<EditProfileSession> open(qint64 id)
    {
        auto session = std::make_unique<EditProfileSession>(container, store, listed(id));
        session->setNoticeContext(&feedback.dummyContext);
        return session;
    }
    PickedFile picked(const QByteArray &content)
    {
        // Each call writes to the same path, so a new file replaces the one picked before.
        const QString path = root.file(QStringLiteral("upload.yaml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The QFile closes when this function returns, so the bytes are complete on disk before
        // upload() reads them.
        file.write(content);
        return {QStringLiteral("upload.yaml"), path, content.size()};
    }

    test::TempAppRoot root;
    OnePicker picker;

private:
    std::optional<ScopedOverride<FilePicker *>> m_usePicker;
};

// An empty expectation means that the field passes, so each row also checks that no other field
// complains.
TEST_F(EditProfileTest, FieldChecks)
{
    const Profile url = urlProfile(1, kOld);
    const Profile file = urlProfile(2, QString());
    const struct
    {
        const Profile *profile;
        EditProfileFields fields;
        std::optional<QString> name, urlError, interval;
    } rows[] = {
        {&url, {QStringLiteral("A"), kOld, true, QStringLiteral("60")}, {}, {}, {}},
        {&url, {QString(), kOld, true, QStringLiteral("60")}, QStringLiteral("Please input the profile name"), {}, {}},
        {&url, {QStringLiteral("A"), QString(), true, QStringLiteral("60")}, {}, QStringLiteral("Please input the profile URL"), {}},
        {&url, {QStringLiteral("A"), QStringLiteral("ftp://127.0.0.1/x"), true, QStringLiteral("1")}, {}, {}, {}},
        {&url, {QStringLiteral("A"), QStringLiteral("127.0.0.1/x"), true, QStringLiteral("60")}, {}, QStringLiteral("Please input a valid profile URL"), {}},
        {&url, {QStringLiteral("A"), QStringLiteral("HTTP://127.0.0.1/x"), true, QStringLiteral("60")}, {}, QStringLiteral("Please input a valid profile URL"), {}},
        {&url, {QStringLiteral("A"), kOld, true, QString()}, {}, {}, QStringLiteral("Please enter the auto update interval time")},
        {&url, {QStringLiteral("A"), kOld, true, QStringLiteral("0")}, {}, {}, QStringLiteral("Please input a valid interval time format")},
        {&url, {QStringLiteral("A"), kOld, true, QStringLiteral("-5")}, {}, {}, QStringLiteral("Please input a valid interval time format")},
        {&url, {QStringLiteral("A"), kOld, true, QStringLiteral("abc")}, {}, {}, QStringLiteral("Please input a valid interval time format")},
        {&url, {QStringLiteral("A"), kOld, true, QStringLiteral("525600")}, {}, {}, {}},
        {&url, {QStringLiteral("A"), kOld, true, QStringLiteral("525601")}, {}, {}, QStringLiteral("Please input a valid interval time format")},
        // Hidden fields are not checked.
        {&url, {QStringLiteral("A"), kOld, false, QStringLiteral("abc")}, {}, {}, {}},
        {&file, {QStringLiteral("A"), QString(), true, QStringLiteral("abc")}, {}, {}, {}},
    };
    for (const auto &row : rows) {
        const EditProfileErrors errors = validateEditProfile(*row.profile, row.fields);
        const std::string where = (row.fields.url + QLatin1Char('|') + row.fields.interval).toStdString();
        EXPECT_EQ(errors.name, row.name) << where;
        EXPECT_EQ(errors.url, row.urlError) << where;
        EXPECT_EQ(errors.interval, row.interval) << where;
    }

    // A hidden interval that is no number keeps the stored duration.
    Profile stored = url;
    stored.autoUpdateDuration = std::chrono::minutes(90);
    EXPECT_EQ(editedProfile(stored, {QStringLiteral("A"), kOld, false, QStringLiteral("abc")}).autoUpdateDuration,
              std::chrono::minutes(90));
    // The field shows whole minutes, so a stored duration of 90 minutes opens as "90".
    EXPECT_EQ(initialEditFields(stored).interval, QStringLiteral("90"));
}

// The address decides the path: unchanged or absent, Save stores at once; changed, it leaves the
// work to a delayed refresh.
TEST_F(EditProfileTest, SaveWithoutAFile)
{
    // A file profile: a new name is stored, nothing downloaded.
    EXPECT_EQ(runTask(open(2)->save({QStringLiteral("Renamed"), QString(), true, QStringLiteral("x")})), Save::stored);
    // The interval "x" did not stop the save, because a file profile's interval is not checked.
    EXPECT_EQ(listed(2).label, QStringLiteral("Renamed"));

    // Only the interval of a URL profile: stored at once.
    EXPECT_EQ(runTask(open(1)->save({QStringLiteral("Sub"), kOld, true, QStringLiteral("30")})), Save::stored);
    EXPECT_EQ(listed(1).autoUpdateDuration, std::chrono::minutes(30));
    // Covers both saves above: neither the new name nor the new interval needs a download.
    EXPECT_TRUE(neighbours.fetched.isEmpty());

    // A new URL: the page closes and the refresh comes 300 ms later.
    EXPECT_EQ(runTask(open(1)->save({QStringLiteral("Moved"), kNew, true, QStringLiteral("30")})), Save::updating);
    // Save has already returned, but the delay has not run out, so nothing may have been fetched
    // yet.
    EXPECT_TRUE(neighbours.fetched.isEmpty());
    // The delay runs on the fake clock, so the test moves it on by hand and does not sleep.
    clock->advance(300);
    // The refresh is asynchronous even after the delay, so the test waits for the new address to
    // appear in the list.
    ASSERT_TRUE(test::waitUntil([&] { return listed(1).url == kNew; }));
    EXPECT_EQ(listed(1).label, QStringLiteral("Moved"));
    EXPECT_EQ(neighbours.fetched, QStringList{kNew});
    EXPECT_EQ(neighbours.upserts, 2);
}

TEST_F(EditProfileTest, UploadAndSave)
{
    // The answer is to "disable auto update?", so true ends with it off and false leaves it on.
    // The second row finds it switched off by the first; the fields given to save() ask for it
    // again, which brings the question back.
    const struct
    {
        std::optional<bool> answer;
        bool autoUpdateAfter;
    } rows[] = {{true, false}, {false, true}};
    for (const auto &row : rows) {
        feedback.messageAnswer = row.answer;
        // Emptied for each row, so the comparison below also proves that the question was asked
        // exactly once.
        feedback.messages.clear();
        auto page = open(1);
        // The trailing 0 or 1 makes the two uploads differ, so the check on the last validated
        // bytes cannot be met by the other row.
        const QByteArray content = "proxies: [] # " + QByteArray::number(row.autoUpdateAfter);
        picker.file = picked(content);
        EXPECT_TRUE(runTask(page->upload()));
        // Picking a file only marks it as pending; until it is saved, leaving the page needs a
        // question.
        EXPECT_TRUE(page->leaveNeedsQuestion());
        EXPECT_EQ(runTask(page->save({QStringLiteral("Sub"), kOld, true, QStringLiteral("90")})), Save::stored);
        EXPECT_EQ(feedback.messages,
                  QStringList{QStringLiteral("The profile has been modified. Do you want to disable auto update?")});
        EXPECT_EQ(listed(1).autoUpdate, row.autoUpdateAfter);
        EXPECT_EQ(neighbours.validated.last(), content);
        // A successful save clears the pending content, so it is not stored a second time.
        EXPECT_FALSE(page->pending().has_value());
    }

    // A rejected upload: the core's message in a dialog, the page stays with
    // its pending content, nothing stored.
    feedback.messages.clear();
    auto page = open(2);
    picker.file = picked("bad: document");
    // The rows above have already stored profiles, so the check is against this count and not
    // against zero.
    const int upserts = neighbours.upserts;
    ASSERT_TRUE(runTask(page->upload()));
    EXPECT_EQ(runTask(page->save({QStringLiteral("Local"), QString(), true, QStringLiteral("1")})), Save::failed);
    // The core's message stands alone: the question about auto update is not asked for a file
    // profile.
    EXPECT_EQ(feedback.messages, QStringList{QStringLiteral("core rejected the document")});
    EXPECT_TRUE(page->pending().has_value());
    EXPECT_EQ(neighbours.upserts, upserts);

    // Over the cap: refused unread, nothing pending.
    auto other = open(2);
    // The reported size is 16777217 bytes, one over the cap, and the path does not exist, so there
    // is nothing to read.
    picker.file = PickedFile{QStringLiteral("huge"), root.file(QStringLiteral("absent")), 16 * 1024 * 1024 + 1};
    EXPECT_FALSE(runTask(other->upload()));
    EXPECT_FALSE(other->pending().has_value());
}

// Pending text takes the place of the stored file for both the editor and the file info.
TEST_F(EditProfileTest, EditorTextAndFileInfo)
{
    auto page = open(1);
    ASSERT_TRUE(page->fileInfo().has_value());
    // Nothing is pending yet, so the editor gets the bytes that seed() stored for profile 1.
    EXPECT_EQ(runTask(page->textForEditor()), QStringLiteral("stored: 1"));
    page->acceptEditorText(QStringLiteral("mode: rule"));
    EXPECT_EQ(page->pending(), QByteArray("mode: rule"));
    // "mode: rule" is 10 bytes long. The time is the clock's current one, whereas the fake dates
    // stored files at the epoch.
    EXPECT_EQ(page->fileInfo(), (FileInfo{10, clock->localNow()}));
    EXPECT_EQ(runTask(page->textForEditor()), QStringLiteral("mode: rule"));

    // Without a file no editor opens and no file info is shown.
    neighbours.files.remove(2);
    auto bare = open(2);
    EXPECT_FALSE(bare->fileInfo().has_value());
    EXPECT_EQ(runTask(bare->textForEditor()), std::nullopt);
}

TEST_F(EditProfileTest, OpeningThePageCreatesNoFile)
{
    // With the fake installed, the file info would come from its table and never touch the disk,
    // and the last check would prove nothing.
    const ScopedOverride<ProfilesNeighbours *> plain(installedProfilesNeighbours(), nullptr);
    // Id 99 is not among the seeded profiles, so no file exists for it beforehand.
    EditProfileSession page(container, store, urlProfile(99, QString()));
    EXPECT_FALSE(page.fileInfo().has_value());
    EXPECT_FALSE(QFileInfo::exists(profileYamlPath(99)));
}

// Opening the page still works while signed in; the refusal comes from each action by itself.
TEST_F(EditProfileTest, SignedInEveryWriteRefuses)
{
    neighbours.signedIn = true;
    auto page = open(1);
    // A valid file is ready, so a successful upload would be possible if the sign-in check were
    // missing.
    picker.file = picked("proxies: []");
    EXPECT_EQ(runTask(page->save({QStringLiteral("X"), kNew, true, QStringLiteral("5")})), Save::refused);
    EXPECT_FALSE(runTask(page->upload()));
    EXPECT_EQ(runTask(page->textForEditor()), std::nullopt);
    // The refusal comes before the picker opens, not after a file has been chosen.
    EXPECT_EQ(picker.calls, 0);
    // One notice for each refused action: the save, the upload and the editor.
    EXPECT_EQ(feedback.notices, QStringList(3, QStringLiteral("线路配置由服务器自动管理，无法手动编辑")));
    EXPECT_EQ(listed(1).label, QStringLiteral("Sub"));
    EXPECT_EQ(neighbours.upserts, 0);
}

TEST_F(EditProfileTest, EditedTextIsJudgedByTheCoreAndTheTemporaryFileGoes)
{
    JudgingValidator validator;
    const ScopedOverride<CoreValidator *> use(installedCoreValidator(), &validator);
    // For validateEditedYaml() none means accepted, whereas a validator that gives none has not
    // answered.
    EXPECT_EQ(runTask(validateEditedYaml(QStringLiteral("mode: rule"))), std::nullopt);
    EXPECT_EQ(runTask(validateEditedYaml(QStringLiteral("bad: x"))), QStringLiteral("yaml: line 1: bad"));
    // No answer in time is a failure, not a pass.
    const bool threw = runTask([]() -> QCoro::Task<bool> {
        // The failure is thrown where the task is awaited, so the try has to stand inside a
        // coroutine; co_return is allowed in a handler, co_await is not.
        try {
            co_await validateEditedYaml(QStringLiteral("silent"));
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    }());
    EXPECT_TRUE(threw);
    // One path for each document; without this check the loop below would also pass on an empty
    // list.
    ASSERT_EQ(validator.paths.size(), 3);
    // Covers the accepted, the refused and the throwing case, so the temporary file has to go on
    // each way out.
    for (const QString &path : validator.paths)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}

} // namespace
