// The providers view's operations against the stand-in core's own session,
// run on the test's loop with an HTTP proxy provider and a file rule
// provider whose files lie in the application data.

#include "controller/provider_core_ops.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "core/groups_refresh.h"
#include "core_session.h"
#include "models/records/app_exception.h"
#include "models/state/app_state_providers.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "rules/overrides/providers_view.h"
#include "support/fake_clock.h"
#include "support/fake_file_picker.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

// Counts the groups reads it was asked for instead of making them.
class CountingOps final : public ProviderCoreOps
{
public:
    // The client is borrowed by reference, so it must outlive this object; TearDown() drops ops
    // before client for that reason.
    explicit CountingOps(CoreClient &client) : real(client) {}
    QCoro::Task<std::optional<QString>> updateExternalProvider(QString name) override
    {
        // Counted before the call is passed on, so an update that ends in an error or gets no
        // answer is counted as well.
        ++updates;
        return real.updateExternalProvider(std::move(name));
    }
    QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) override
    {
        // This method is a plain function that returns a Task, and C++ does not let one body mix
        // return with co_return. The failing reply therefore comes from a coroutine of its own,
        // and the core is not asked at all.
        if (unreadable)
            return unreadableReply();
        return real.getExternalProvider(std::move(name));
    }
    static QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> unreadableReply()
    {
        co_return unexpected(QStringLiteral("provider reply is not a JSON text"));
    }
    QCoro::Task<std::optional<QString>> sideLoadExternalProvider(QString name, QString data) override
    {
        ++sideLoads;
        return real.sideLoadExternalProvider(std::move(name), std::move(data));
    }
    void updateGroupsDebounced() override { ++groupReads; }

    CoreClientProviderOps real;
    int updates = 0, sideLoads = 0, groupReads = 0;
    // Reading an entry back fails, as a reply the client cannot read does.
    bool unreadable = false;
};

class ProvidersViewTest : public ::testing::Test
{
protected:
    void start(const QString &faults = {})
    {
        // Only the data directory itself is made. The providers and rules directories under it,
        // and the two files, stay missing, so the upload tests can see whether a write took place.
        ASSERT_TRUE(QDir().mkpath(support()));
        airportFile = QDir(support()).filePath(QStringLiteral("providers/airport.yaml"));
        rulesFile = QDir(support()).filePath(QStringLiteral("rules/local.yaml"));
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        // Each object is built on the one before it: the client uses *ipc and the ops use *client.
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        ops = std::make_unique<CountingOps>(*client);
        standin::SessionOptions options;
        // The path is read back from the client's link, so both ends are sure to meet at the same
        // socket.
        options.socketPath = ipc->link().socketPath();
        options.faults = standin::CoreFaults::parse(faults);
        options.document = Json{
            {"proxy-providers",
             {{"airport", {{"type", "http"}, {"url", "http://127.0.0.1:9/sub"}, {"path", toStd(airportFile)}}}}},
            {"rule-providers", {{"local-rules", {{"type", "file"}, {"path", toStd(rulesFile)}}}}},
        };
        session = std::make_unique<standin::CoreSession>(options);
        ASSERT_TRUE(session->start());
        // The link comes up through the event loop, so the test waits for it here; loadProviders()
        // sends a request over it straight afterwards.
        ASSERT_TRUE(test::waitUntil([&] { return ipc->link().isConnected(); }));
        loadProviders();
    }
    // Takes the objects down in the reverse of the order start() built them. Doing it here rather
    // than in the destructor means they go while the container, declared after them, still exists.
    void TearDown() override
    {
        session.reset();
        ops.reset();
        client.reset();
        ipc.reset();
    }
    static QString support() { return Paths::appSupportDir(); }

    // Fills the container from the core's own answer instead of a handmade list, so the entries
    // carry the vehicle types and update times the core reports.
    void loadProviders()
    {
        const QString text = runTask(client->getExternalProviders());
        const auto read = readExternalProviders(Json::parse(text.toStdString()));
        ASSERT_TRUE(read.hasValue()) << read.error().toStdString();
        c.set(providersProvider, read.value());
    }
    // Returns a copy, so an entry taken before a refresh can be compared with the one that
    // replaces it. Index 0 is airport and index 1 is local-rules; any other index is out of range
    // for the list start() loads.
    ExternalProvider provider(int i) { return c.read(providersProvider).at(i); }

    // Runs the upload and turns a raised exception into its text. An empty result means that
    // nothing was raised, which covers both a finished upload and one where no file was picked.
    QString uploadFailure(ExternalProvider p)
    {
        const test::Caught caught = runTask(test::caughtFailureOf(uploadProviderFile(c, *ops, std::move(p))));
        return caught.error ? exceptionText(caught.error) : QString();
    }
    // A picked file with those bytes.
    void pick(const QByteArray &bytes)
    {
        // The counter gives each pick a file of its own (pick1.yaml, then pick2.yaml), while the
        // name handed to the view stays pick.yaml.
        const QString path = picks.filePath(QStringLiteral("pick%1.yaml").arg(++picked));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The size is a separate field from the bytes on disk, so a test can overstate it without
        // writing a large file.
        picker.file = PickedFile{QStringLiteral("pick.yaml"), path, qint64(bytes.size())};
    }

    test::TempAppRoot root;
    QTemporaryDir picks;
    int picked = 0;
    test::RecordingFilePicker picker;
    // Declared after the picker whose address it holds, so it is destroyed before the picker is.
    const ScopedOverride<FilePicker *> usePicker{installedFilePicker(), &picker};
    // Must stay above ipc, which is given its address.
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CountingOps> ops;
    std::unique_ptr<standin::CoreSession> session;
    ProviderContainer c;
    QString airportFile, rulesFile;
};

TEST_F(ProvidersViewTest, OneSectionPerKindInTheCoresOrder)
{
    start();
    // A copy of the airport entry with a type that is neither proxy nor rule. The list then has
    // three entries but the sections hold one each, so the odd one is left out rather than put
    // under a wrong heading.
    ExternalProvider other = provider(0);
    other.name = QStringLiteral("odd");
    other.type = QStringLiteral("Inline");
    QList<ExternalProvider> list = c.read(providersProvider);
    list.append(other);
    const ProviderSections sections = providerSections(list);
    ASSERT_EQ(sections.proxy.size(), 1);
    ASSERT_EQ(sections.rule.size(), 1);
    EXPECT_EQ(sections.proxy[0].name, QStringLiteral("airport"));
    EXPECT_EQ(sections.proxy[0].vehicleType, QStringLiteral("HTTP"));
    EXPECT_EQ(sections.rule[0].name, QStringLiteral("local-rules"));
    EXPECT_EQ(sections.rule[0].vehicleType, QStringLiteral("File"));
    // A kind without entries gives an empty list.
    EXPECT_TRUE(providerSections({sections.rule[0]}).proxy.isEmpty());
}

TEST_F(ProvidersViewTest, SyncReadsTheEntryAgainAndKeepsItsPlace)
{
    start();
    const QDateTime before = provider(0).updateAt;
    std::vector<bool> flags;
    // Records the new value at each change of the flag. The exact match with {true, false} below
    // shows one rise and one fall, with no call for the value the flag had before.
    const Subscription watch = c.listen(isUpdatingProvider(providerItemKey(QStringLiteral("airport"))),
                                        [&](const bool &, const bool &now) { flags.push_back(now); });
    // An empty string is the refresh's word for success.
    EXPECT_EQ(runTask(refreshExternalProvider(c, *ops, provider(0))), QString());
    EXPECT_GT(provider(0).updateAt, before) << "the renewed entry replaced the old one";
    EXPECT_EQ(provider(0).name, QStringLiteral("airport"));
    EXPECT_EQ(provider(1).name, QStringLiteral("local-rules"));
    EXPECT_EQ(flags, std::vector<bool>({true, false}));
}

TEST_F(ProvidersViewTest, UpdateAllListsTheOneScriptedErrorAndStillReadsTheGroups)
{
    start(QStringLiteral("provider-error=local-rules"));
    const QList<ProviderRefreshFailure> failures = runTask(updateAllProviders(c, *ops));
    EXPECT_EQ(ops->updates, 2) << "a file provider is asked too";
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], (ProviderRefreshFailure{QStringLiteral("local-rules"),
                                                   QStringLiteral("stand-in update of local-rules failed")}));
    // One groups read for the whole run: two updates were sent, yet the count is 1, and the
    // failure did not suppress it.
    EXPECT_EQ(ops->groupReads, 1);
    EXPECT_FALSE(c.read(isUpdatingProvider(providerItemKey(QStringLiteral("local-rules")))));
}

TEST_F(ProvidersViewTest, ARefreshThatRaisesIsARowOfUpdateAll)
{
    start();
    // The updates themselves still go through to the core; what fails is reading each entry back.
    // The raised text becomes the message of a row, and the first failure does not stop the second
    // provider, hence two rows.
    ops->unreadable = true;
    const QList<ProviderRefreshFailure> failures = runTask(updateAllProviders(c, *ops));
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0].message, QStringLiteral("provider reply is not a JSON text"));
    EXPECT_EQ(ops->groupReads, 1);
    EXPECT_FALSE(c.read(isUpdatingProvider(providerItemKey(QStringLiteral("airport"))))) << "down after a raise";
}

TEST_F(ProvidersViewTest, ACoreThatNeverAnswersFailsTheRefresh)
{
    start(QStringLiteral("no-reply=updateExternalProvider"));
    // Installed after start(), so connecting and the first read ran on the usual clock.
    test::FakeClock clock;
    const ScopedOverride useClock(installedClock(), &clock);
    const ExternalProvider before = provider(0);
    EXPECT_EQ(test::runTaskWithFakeClock(clock, refreshExternalProvider(c, *ops, before)),
              QStringLiteral("The core did not answer"));
    // The whole entry is compared, so a refresh without an answer must leave the old one
    // untouched.
    EXPECT_EQ(provider(0), before);
    const QList<ProviderRefreshFailure> failures = test::runTaskWithFakeClock(clock, updateAllProviders(c, *ops));
    EXPECT_EQ(failures.size(), 2) << "no answer is no success for update-all either";
}

TEST_F(ProvidersViewTest, UploadInsideTheDataDirectoryWritesAndSideLoads)
{
    start();
    // Two proxies, which is the count the entry must show once the core has taken the text.
    const QByteArray yaml = "proxies:\n  - {name: a, type: ss}\n  - {name: b, type: ss}\n";
    pick(yaml);
    EXPECT_EQ(uploadFailure(provider(0)), QString());
    QFile written(airportFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the missing file and its directory are made";
    EXPECT_EQ(written.readAll(), yaml);
    // Masks out the owner's bits: what remains must be empty, so neither the group nor others may
    // read the written file.
    EXPECT_EQ(written.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(provider(0).count, 2) << "the entry was read again after the side-load";
    EXPECT_EQ(ops->groupReads, 1);

    pick("");
    // Clears the pick made just above, which leaves the picker with no file to return. That is not
    // a failure, and the side-load count stays at the 1 of the first upload.
    picker.file.reset();
    EXPECT_EQ(uploadFailure(provider(1)), QString()) << "nothing picked";
    EXPECT_EQ(ops->sideLoads, 1);
}

TEST_F(ProvidersViewTest, RefusedUploadsWriteAndSendNothing)
{
    start();
    QTemporaryDir outside;
    // This file is not created, so its existence after an upload would prove a write outside the
    // data directory. Three of the targets below lead to it: directly, through a linked file and
    // through a linked directory.
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    // The directory must exist before a link can be placed in it, and it also serves as the target
    // that is a directory.
    ASSERT_TRUE(QDir().mkpath(QDir(support()).filePath(QStringLiteral("rules"))));
    const QString linked = QDir(support()).filePath(QStringLiteral("rules/linked.yaml"));
    // QFile::link() takes the target first and the new link second. The link dangles, because
    // victim does not exist.
    ASSERT_TRUE(QFile::link(victim, linked));
    const QString linkedDir = QDir(support()).filePath(QStringLiteral("away"));
    ASSERT_TRUE(QFile::link(outside.path(), linkedDir));
    const QString aDirectory = QDir(support()).filePath(QStringLiteral("rules"));

    const struct
    {
        const char *what;
        QString path;
    } targets[] = {
        {"a file outside the data", victim},
        {"a climb out of the data", QDir(support()).filePath(QStringLiteral("../victim.txt"))},
        {"a relative path", QStringLiteral("rules/local.yaml")},
        {"a link inside the data", linked},
        {"a linked directory on the way", linkedDir + QStringLiteral("/victim.txt")},
        {"a directory", aDirectory},
        {"the data directory itself", support()},
    };
    // The provider keeps its name and kind and only the path changes, so a refusal can be traced
    // to the path. The pick is small, valid text for the same reason.
    for (const auto &t : targets) {
        pick("payload:\n  - DOMAIN,a.test\n");
        ExternalProvider p = provider(1);
        p.path = t.path;
        EXPECT_FALSE(uploadFailure(p).isEmpty()) << t.what;
        EXPECT_FALSE(QFile::exists(victim)) << t.what;
    }
    EXPECT_EQ(ops->sideLoads, 0);

    pick("payload: []\n");
    // Only the stated size goes one byte over the cap; the file on disk is still a few bytes long.
    picker.file->size = kPickedFileMaxBytes + 1;
    EXPECT_FALSE(uploadFailure(provider(1)).isEmpty()) << "a file over the cap";
    EXPECT_FALSE(QFile::exists(rulesFile));

    // The bytes 0xFF and 0xFE cannot occur in UTF-8. The text is checked before anything is
    // written, since the rules file must still be missing afterwards.
    pick(QByteArray("payload:\n  - DOMAIN,\xff\xfe.test\n"));
    EXPECT_EQ(uploadFailure(provider(1)), QStringLiteral("The file is not UTF-8 text"));
    EXPECT_FALSE(QFile::exists(rulesFile));
    EXPECT_EQ(ops->sideLoads, 0);
    EXPECT_EQ(ops->groupReads, 0);
}

} // namespace
} // namespace bw
