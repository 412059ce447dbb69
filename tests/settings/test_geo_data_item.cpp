// The resources page's geo data rows against the stand-in core's own
// session, run on the test's loop with its home in the application data:
// the location edit, the sync with its three outcomes and the status line.

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "core_session.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "settings/geo_data_item.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace bw {
namespace {

// One message request as the user would see it. The tests read these to tell a silent result from
// a reported one.
struct Shown
{
    QString title;
    QString message;
};

class GeoDataItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory must exist before writeFile puts files there and before the core session
        // takes it as its home.
        ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir()));
        globalState().setNavigator(&navigator);
        // The navigator is the context object, so the connection ends with it. Each message is
        // recorded and answered at once, which leaves no dialog open.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &navigator,
                         [this](int id, const QString &title, const QString &message) {
                             shown.push_back({title, message});
                             globalState().answerMessage(id, true);
                         });
    }
    void TearDown() override
    {
        // Taken down from user to used: the items hold a plain pointer to the client, and the
        // client refers to the ipc object. Global state outlives the fixture, so its pointer to
        // the navigator member is cleared as well.
        items.clear();
        session.reset();
        client.reset();
        ipc.reset();
        globalState().setNavigator(nullptr);
    }

    // Brings up both ends of the connection. The ipc client comes first, because the session takes
    // its socket path from the client's link. The wait at the end means that a sync started right
    // after this call finds the link connected.
    void startCore(const QString &faults = {})
    {
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        standin::SessionOptions options;
        options.socketPath = ipc->link().socketPath();
        options.homeDir = Paths::appSupportDir();
        options.faults = standin::CoreFaults::parse(faults);
        session = std::make_unique<standin::CoreSession>(options);
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(test::waitUntil([&] { return ipc->link().isConnected(); }));
    }

    // The file is closed when the function returns, so its full size is on disk before a row reads
    // it.
    static void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(Paths::appSupportDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The client pointer is taken at this moment, so a test that syncs must call startCore first;
    // the edit tests run with a null client. The size formatter gives the bare byte count, which
    // makes the status line exact. References stay valid when more items are added, because the
    // vector moves the owning pointers and not the models.
    GeoDataItemModel &item(const QString &name)
    {
        items.push_back(std::make_unique<GeoDataItemModel>(
            c, *geoDataEntryNamed(name), [](const FileInfo &info) { return QString::number(info.size); },
            client.get()));
        return *items.back();
    }

    test::TempAppRoot root;
    QObject navigator;
    ProviderContainer c;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<standin::CoreSession> session;
    std::vector<std::unique_ptr<GeoDataItemModel>> items;
    std::vector<Shown> shown;
};

TEST_F(GeoDataItemTest, EditStoresOnlyAddressesAndOnlyThisLocation)
{
    ClashConfig start;
    start.mixedPort = 7000;
    // A location that isn't the default, stored beside the one under edit, shows up any edit that
    // rewrites the whole set.
    start.geoXUrl.mmdb = QStringLiteral("https://mirror.test/mmdb");
    c.set(patchClashConfigProvider, start);
    GeoDataItemModel &geoip = item(QStringLiteral("GEOIP"));
    const QString before = geoip.location();
    ASSERT_EQ(before, GeoXUrl{}.geoip);

    // The text is checked as typed, with no trimming and no change of case: a leading space or an
    // upper-case HTTPS is refused, while ftp is accepted.
    const struct
    {
        const char *text;
        bool stored;
    } cases[] = {
        {"HTTPS://mirror.test/geoip.dat", false},
        {"mirror.test/geoip.dat", false},
        {" http://mirror.test/geoip.dat", false},
        {"ftp://mirror.test/geoip.dat", true},
        {"http://mirror.test/geoip.dat", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        // Worked out before the edit, since a refused text must leave the location as it stands.
        // The rows build on each other: the http address in the last one replaces the ftp address
        // stored just before it.
        const QString expected = k.stored ? QString::fromLatin1(k.text) : geoip.location();
        shown.clear();
        EXPECT_EQ(geoip.applyEdit(QString::fromLatin1(k.text)), k.stored);
        EXPECT_EQ(geoip.location(), expected);
        if (k.stored) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, QStringLiteral("GEOIP"));
            EXPECT_EQ(shown[0].message, QStringLiteral("Invalid url"));
        }
    }
    ClashConfig expected = start;
    expected.geoXUrl.geoip = QStringLiteral("http://mirror.test/geoip.dat");
    EXPECT_EQ(c.read(patchClashConfigProvider), expected) << "every other field and location stays";

    // The same text again is no edit: no message and no write.
    shown.clear();
    // The result is false as for a refused text, but without the message, so the return value
    // alone doesn't tell the two apart.
    EXPECT_FALSE(geoip.applyEdit(geoip.location()));
    EXPECT_TRUE(shown.empty());
    // Reset answers the default, which is stored like any other text.
    EXPECT_TRUE(geoip.applyEdit(geoip.defaultLocation()));
    // With geoip back at its default the locations equal the starting ones, including the mirror
    // set for mmdb.
    EXPECT_EQ(c.read(patchClashConfigProvider).geoXUrl, start.geoXUrl);
}

TEST_F(GeoDataItemTest, TheRowFollowsOnlyItsOwnLocation)
{
    GeoDataItemModel &asn = item(QStringLiteral("ASN"));
    int redraws = 0;
    QObject::connect(&asn, &GeoDataItemModel::locationChanged, [&] { ++redraws; });
    // This changes another row's location and a field outside the locations in one write. Neither
    // may redraw the ASN row.
    updateNotifierValue(c, patchClashConfigProvider, [](ClashConfig config) {
        config.geoXUrl.mmdb = QStringLiteral("https://mirror.test/mmdb");
        config.mixedPort = 7001;
        return std::optional<ClashConfig>(config);
    });
    EXPECT_EQ(redraws, 0);
    updateNotifierValue(c, patchClashConfigProvider, [](ClashConfig config) {
        config.geoXUrl.asn = QStringLiteral("https://mirror.test/asn");
        return std::optional<ClashConfig>(config);
    });
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(asn.location(), QStringLiteral("https://mirror.test/asn"));
}

TEST_F(GeoDataItemTest, MmdbAsksForItsTypeAndFile)
{
    // The comparison is on the exact text, so the key names and their order count too. The entry
    // named MMDB asks for the file GEOIP.metadb.
    EXPECT_EQ(toJson(geoDataParamsOf(*geoDataEntryNamed(QStringLiteral("MMDB")))).dump(),
              R"({"geo-type":"MMDB","geo-name":"GEOIP.metadb"})");
}

TEST_F(GeoDataItemTest, SyncShowsTheIndicatorThenTheNewFile)
{
    // The late reply keeps the sync running long enough to observe the updating state and to press
    // and edit meanwhile.
    startCore(QStringLiteral("late-reply=updateGeoData:300"));
    writeFile(QStringLiteral("GEOIP.metadb"), "placeholder");
    GeoDataItemModel &mmdb = item(QStringLiteral("MMDB"));
    GeoDataItemModel &asn = item(QStringLiteral("ASN"));
    // The placeholder text is 11 bytes long, and the formatter shows just that number.
    EXPECT_EQ(mmdb.statusLine(), QStringLiteral("11"));
    EXPECT_EQ(asn.statusLine(), QString()) << "a missing file gives a blank line";

    mmdb.sync();
    EXPECT_TRUE(mmdb.updating());
    EXPECT_FALSE(asn.updating());
    mmdb.sync(); // the indicator stands where Sync was: a second press does nothing
    EXPECT_TRUE(mmdb.applyEdit(QStringLiteral("https://mirror.test/mmdb"))) << "Edit works while syncing";

    ASSERT_TRUE(test::waitUntil([&] { return !mmdb.updating(); }));
    // Neither the ignored second press nor the edit made during the sync brought up a message.
    EXPECT_TRUE(shown.empty());
    // The line now gives the size of the file the session wrote, so the row read the file again
    // after the sync.
    EXPECT_EQ(mmdb.statusLine(), QString::number(standin::CoreSession::kGeoFileSize));
    EXPECT_EQ(asn.statusLine(), QString()) << "only the synced file was fetched";
}

TEST_F(GeoDataItemTest, AnErrorTextFailsTheSyncInTheDialog)
{
    startCore(QStringLiteral("geo-error=GEOIP.dat"));
    GeoDataItemModel &geoip = item(QStringLiteral("GEOIP"));
    geoip.sync();
    ASSERT_TRUE(test::waitUntil([&] { return !geoip.updating(); }));
    ASSERT_EQ(shown.size(), 1u);
    // A failed sync uses the general tip title, unlike a refused edit, which is titled with the
    // row's name. The core's error text is shown unchanged.
    EXPECT_EQ(shown[0].title, GlobalState::tipTitle());
    EXPECT_EQ(shown[0].message, QStringLiteral("stand-in update of GEOIP.dat failed"));
}

// No answer is no success: nothing was fetched, and the user is told so.
TEST_F(GeoDataItemTest, NoAnswerFailsTheSyncInTheDialog)
{
    startCore(QStringLiteral("no-reply=updateGeoData"));
    test::FakeClock clock;
    // The fake clock goes in after startCore, so the connection was made on the real one. It is
    // declared before the override, which therefore ends while the clock still exists.
    const ScopedOverride useClock(installedClock(), &clock);
    GeoDataItemModel &site = item(QStringLiteral("GEOSITE"));
    site.sync();
    EXPECT_TRUE(site.updating());
    ASSERT_TRUE(test::waitUntil([&] {
        // The fake clock moves only when told to, so every poll steps it forward until the sync
        // gives up. The test needn't sit through the real waiting time.
        clock.advanceToNext();
        return !site.updating();
    }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, GlobalState::tipTitle());
    EXPECT_EQ(shown[0].message, QStringLiteral("The core did not answer"));
    EXPECT_FALSE(QFile::exists(QDir(Paths::appSupportDir()).filePath(QStringLiteral("GEOSITE.dat"))));
}

} // namespace
} // namespace bw
