// The icon file cache against a local HTTP server: what is fetched, kept,
// refetched and evicted, and what is refused.

#include "controls/cached_icon_image.h"
#include "controls/page_text.h"
#include "controls/icon_cache.h"
#include "controls/page_images.h"
#include "platform/paths.h"
#include "support/fake_clock.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QImage>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace bw {
namespace {

// A real 4 by 4 picture, since the cache keeps only what decodes. The buffer writes straight into
// the byte array, which is therefore complete once save() returns.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Each test gets its own server, temporary root and clock, so the request count and the files on
// disk start from nothing and age moves only when a test advances the clock.
class IconCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The count goes up before the name is looked at, so a request answered with 404 counts as
        // well. The two SVG names serve the same bytes and differ only in the suffix, which leaves
        // the suffix as the one cause of a different result.
        server.route("/<arg>", [this](const QString &name) {
            ++requests;
            if (name == u"icon.png")
                return QHttpServerResponse("image/png", pngBytes());
            if (name == u"icon.svg" || name == u"icon.SVG")
                return QHttpServerResponse("image/svg+xml",
                                           "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
            if (name == u"big.png")
                return QHttpServerResponse("image/png", QByteArray(3 * 1024 * 1024, 'x'));
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. url()
        // is usable only after this.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }
    QString url(const char *name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(name)); }
    QStringList files() const { return QDir(dir).entryList(QDir::Files); }
    // Runs the download to its end before returning; the result is empty when no file was kept.
    std::optional<QString> fetch(const char *name) { return test::runTask(cache.download(url(name))); }

    // The order of these members matters: the clock exists before the override that points to it
    // and outlives it, and the root comes before the directory and the cache built from it.
    test::FakeClock fakeClock;
    const ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    test::TempAppRoot root;
    QString dir = root.file(QStringLiteral("icons"));
    IconFileCache cache{dir};
    QHttpServer server;
    int port = 0;
    int requests = 0;
};

TEST_F(IconCacheTest, KeepsWhatDecodesAndRefusesTheRest)
{
    const std::optional<QString> png = fetch("icon.png");
    ASSERT_TRUE(png);
    EXPECT_FALSE(QImage(*png).isNull());
    EXPECT_EQ(QFileInfo(*png).fileName(), IconFileCache::fileNameFor(url("icon.png"))) << "named by a hash";
    ASSERT_TRUE(fetch("icon.svg"));

    // The choice between SVG and raster drawing is made from the address alone, and the case of
    // the suffix counts.
    EXPECT_TRUE(drawsAsSvg(url("icon.svg")));
    EXPECT_FALSE(drawsAsSvg(url("icon.SVG"))) << "capitals decode as a raster image";

    EXPECT_FALSE(fetch("missing.png"));
    EXPECT_FALSE(fetch("big.png")) << "beyond the cap nothing is kept";
    // On a Unix system this file exists, so the empty result comes from the scheme and not from a
    // missing file.
    EXPECT_FALSE(test::runTask(cache.download(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(test::runTask(cache.download(QStringLiteral("ftp://127.0.0.1/icon.png"))));
    // One PNG and one SVG: the four refused downloads left no partial file behind.
    EXPECT_EQ(files().size(), 2);
}

TEST_F(IconCacheTest, ASecondViewNeedsNoRequestAndAnExpiredEntryShowsThenRefetches)
{
    QStringList shown;
    // Called once for each path the loader offers, so the size of the list tells how often the
    // view would have been redrawn.
    const auto show = [&](const QString &path) { shown.append(path); };
    test::runTask(loadCachedRemoteImage(cache, url("icon.png"), show));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(requests, 1);
    test::runTask(loadCachedRemoteImage(cache, url("icon.png"), show));
    EXPECT_EQ(requests, 1) << "a fresh entry needs no request";
    EXPECT_EQ(shown.size(), 2);

    // 31 days are 2,678,400,000 ms, more than a 32-bit int holds; the LL makes the whole product
    // 64-bit.
    fakeClock.advance(31LL * 24 * 60 * 60 * 1000);
    shown.clear();
    test::runTask(loadCachedRemoteImage(cache, url("icon.png"), show));
    EXPECT_EQ(shown.size(), 2) << "the old file at once, then the new one";
    EXPECT_EQ(requests, 2);
    // The refetch renews the entry as well as the picture: under the advanced clock it counts as
    // fresh again, so a further view would need no request.
    EXPECT_TRUE(cache.lookup(url("icon.png"))->fresh);

    shown.clear();
    test::runTask(loadCachedRemoteImage(cache, url("missing.png"), show));
    EXPECT_TRUE(shown.isEmpty()) << "a failure shows nothing, so the fallback stays";
}

TEST_F(IconCacheTest, TheFileAfterTheLastPlaceEvictsTheOldest)
{
    ASSERT_TRUE(QDir().mkpath(dir));
    // Fills the cache to its limit with files one second apart: old0 is 200 seconds old and old199
    // one second.
    for (int i = 0; i < 200; ++i) {
        QFile f(QDir(dir).filePath(QStringLiteral("old%1").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The byte must reach the file before its time is set; written later, at close, it would
        // set the modification time to the present.
        f.flush();
        f.setFileTime(QDateTime::fromMSecsSinceEpoch(fakeClock.nowMs() - (200 - i) * 1000),
                      QFileDevice::FileModificationTime);
    }
    // The download makes 201 files, so exactly one has to go. That old1 survives shows that the
    // cache stops at the limit instead of clearing further.
    ASSERT_TRUE(fetch("icon.png"));
    const QStringList left = files();
    EXPECT_EQ(left.size(), 200);
    EXPECT_FALSE(left.contains(QStringLiteral("old0")));
    EXPECT_TRUE(left.contains(QStringLiteral("old1")));
}

// The view: what it draws and when it keeps its fallback.
TEST_F(IconCacheTest, TheViewDrawsPngAndSvgAndFallsBackOtherwise)
{
    registerPageTextQmlTypes();
    QQmlEngine engine;
    // The views below keep their files in the application's cache, not in the fixture's, so this
    // is the one to ask whether a fetch has ended.
    const IconFileCache appCache = appIconCache();
    // The item outlives the component that made it but not the engine, which is why the engine is
    // declared outside and the items are dropped first.
    const auto view = [&](const char *name) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import Brindlewave\nCachedIconImage { width: 16; height: 16; address: \"%1\" }")
                              .arg(url(name))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        return item;
    };
    // Waits for the file to be cached instead of for "loaded", which serves the case where the
    // picture must not load and there is no signal of success to wait for.
    const auto settled = [&](const char *name) {
        return test::waitUntil([&] { return appCache.lookup(url(name)).has_value(); });
    };
    for (const char *name : {"icon.png", "icon.svg"}) {
        const auto item = view(name);
        EXPECT_TRUE(test::waitUntil([&] { return item->property("loaded").toBool(); })) << name;
    }
    {
        const auto item = view("icon.SVG");
        ASSERT_TRUE(settled("icon.SVG"));
        EXPECT_FALSE(item->property("loaded").toBool()) << "SVG bytes under a capital suffix are no raster image";
    }
    {
        // Nothing is cached for a 404, so the request count is the sign that the view has asked.
        // The events processed after it give the view a chance to take the reply before it is
        // checked.
        const int before = requests;
        const auto item = view("missing.png");
        ASSERT_TRUE(test::waitUntil([&] { return requests > before; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(item->property("loaded").toBool());
    }
}

// A proxy's icon given by address, as the group cards show it: the fetched
// picture in place of the default icon, which stays where nothing can be had.
TEST_F(IconCacheTest, AProxyIconByAddressIsDrawnFromTheCache)
{
    registerPageTextQmlTypes();
    test::QmlWindow qml{bw::test::qmlModuleDir()};
    installPageImages(qml.engine.get());
    ASSERT_TRUE(qml.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 200; height: 100; visible: true
            Row {
                ProxyIconImage { objectName: "fetched"; side: 40; source: "%1" }
                ProxyIconImage { objectName: "missing"; side: 40; source: "%2" }
            }
        }
    )")
                             .arg(url("icon.png"), url("missing.png"))));
    // Both icons hold children with the same names, so the search starts from the named icon. A
    // null result means the child is not there yet, and the wait below simply tries again.
    const auto in = [&](const char *icon, const char *name) {
        QQuickItem *i = qml.item(QString::fromLatin1(icon));
        return i ? test::findNamed(i, QString::fromLatin1(name)) : nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *drawn = in("fetched", "cachedIconImage");
        return drawn && drawn->property("loaded").toBool();
    }));
    EXPECT_FALSE(in("fetched", "cachedFallbackIcon")->isVisible());
    EXPECT_TRUE(appIconCache().lookup(url("icon.png")).has_value());

    // One request for each icon: the picture already drawn is not fetched a second time, and the
    // missing one is not tried again at once.
    ASSERT_TRUE(test::waitUntil([&] { return requests == 2; }));
    QCoreApplication::processEvents();
    ASSERT_NE(in("missing", "cachedFallbackIcon"), nullptr);
    EXPECT_TRUE(in("missing", "cachedFallbackIcon")->isVisible());
    EXPECT_FALSE(in("missing", "cachedIconImage")->property("loaded").toBool());
}

} // namespace
} // namespace bw
