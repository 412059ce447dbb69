// The package icon loader on the fake clock: shared loads, the time bound
// and its cached "none", a view dropping an older request's result, and the
// once-per-package render log.

#include "controls/package_icon_loader.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Answers each name when the test settles its gate.
struct GatedSource
{
    // Looking up a missing name creates its gate, so the test and the source meet at the same
    // entry whichever asks first. The tests rely on copies of a gate sharing one state: answer()
    // awaits a copy while the test completes the one kept here.
    QHash<QString, OneShot<PackageIcon>> gates;
    int calls = 0;

    // Takes the gate by value, so the waiting coroutine owns its copy and holds no reference into
    // the hash, which may move its entries when another name is added.
    static QCoro::Task<PackageIcon> answer(OneShot<PackageIcon> gate) { co_return co_await gate; }

    PackageIconSource source()
    {
        // Keeps a pointer to this object, so a GatedSource has to outlive the loader using it; the
        // tests declare it first for that. The count goes up when the source is asked, not when it
        // answers.
        return [this](QString name) {
            ++calls;
            return answer(gates[name]);
        };
    }
};

QCoro::Task<PackageIcon> awaitIcon(OneShot<PackageIcon> load)
{
    co_return co_await load;
}

TEST(PackageIconLoaderTest, TwoRequestsAtOnceShareOneSourceCall)
{
    test::ScopedFakeClock clock;
    GatedSource gated;
    QStringList lines;
    PackageIconLoader loader(gated.source(), [&lines](const QString &line) { lines.append(line); });

    OneShot<PackageIcon> first = loader.loadPackageIcon(QStringLiteral("org.example.app"));
    OneShot<PackageIcon> second = loader.loadPackageIcon(QStringLiteral("org.example.app"));
    EXPECT_TRUE(first.sameAs(second));
    // The source need not be asked inside loadPackageIcon() itself, so the test waits for the call
    // before it settles the gate.
    ASSERT_TRUE(test::waitUntil([&] { return gated.calls == 1; }));
    gated.gates[QStringLiteral("org.example.app")].complete(QByteArray("png"));

    EXPECT_EQ(test::runTaskWithFakeClock(*clock, awaitIcon(first)), PackageIcon(QByteArray("png")));
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, awaitIcon(second)), PackageIcon(QByteArray("png")));
    EXPECT_EQ(loader.cachedPackageIcon(QStringLiteral("org.example.app")), PackageIcon(QByteArray("png")));
    EXPECT_EQ(gated.calls, 1);
    EXPECT_TRUE(lines.isEmpty());

    EXPECT_TRUE(loader.loadPackageIcon(QString()).isSettled()) << "an empty name answers none at once";
    EXPECT_EQ(gated.calls, 1);
}

TEST(PackageIconLoaderTest, ASourceThatNeverAnswersGivesNoneAtTheLimitOnceAndCachesIt)
{
    test::ScopedFakeClock clock;
    GatedSource gated; // never settled
    QStringList lines;
    PackageIconLoader loader(gated.source(), [&lines](const QString &line) { lines.append(line); });
    const qint64 started = clock->monotonicMs();

    // Nothing completes this gate, so the task can only end through the loader's own time limit,
    // reached on the fake clock.
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, awaitIcon(loader.loadPackageIcon(QStringLiteral("slow")))),
              PackageIcon());
    EXPECT_EQ(clock->monotonicMs() - started, PackageIconLoader::kLoadTimeoutMs);
    ASSERT_EQ(lines.size(), 1);
    // Only the start of the line is compared, which leaves the wording of the timeout error open.
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("[package-icon] load failed: packageName=slow error=")))
        << lines.at(0).toStdString();

    EXPECT_TRUE(loader.hasCachedPackageIcon(QStringLiteral("slow"))) << "none is cached too";
    OneShot<PackageIcon> again = loader.loadPackageIcon(QStringLiteral("slow"));
    EXPECT_TRUE(again.isSettled());
    // Two levels of optional: the outer one holds a value because the load has settled, and that
    // value is an empty icon. An unsettled load must not be confused with "none".
    EXPECT_EQ(again.value(), std::optional<PackageIcon>(PackageIcon())) << "settled with none";
    EXPECT_EQ(gated.calls, 1);
    EXPECT_EQ(lines.size(), 1);
}

QCoro::Task<PackageIcon> failing(QString)
{
    throw std::runtime_error("no such package");
    // Never reached, but a co_return is what makes this function a coroutine. Without it the
    // exception would leave the call directly instead of being stored in the task and thrown to
    // whoever awaits it.
    co_return std::nullopt;
}

TEST(PackageIconLoaderTest, AThrowingSourceGivesNoneAndLogsItsError)
{
    test::ScopedFakeClock clock;
    QStringList lines;
    PackageIconLoader loader(failing, [&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, awaitIcon(loader.loadPackageIcon(QStringLiteral("gone")))),
              PackageIcon());
    EXPECT_EQ(lines, QStringList{QStringLiteral("[package-icon] load failed: packageName=gone error=no such package")});
}

TEST(PackageIconViewStateTest, ANameChangeDropsTheOlderResultAndOffScreenShowsNothing)
{
    test::ScopedFakeClock clock;
    GatedSource gated;
    PackageIconLoader loader(gated.source(), [](const QString &) {});
    // The view is given no loader of its own, so this one is installed for the test. Being
    // declared after the loader, the override ends before the loader is destroyed.
    const ScopedOverride use(installedPackageIconLoader(), &loader);
    int changes = 0;
    bool onScreen = true;
    PackageIconViewState view([&changes] { ++changes; }, [&onScreen] { return onScreen; });

    view.setPackageName(QStringLiteral("old"));
    view.setPackageName(QStringLiteral("new"));
    EXPECT_EQ(view.requestCounter(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return gated.calls == 2; }));
    gated.gates[QStringLiteral("old")].complete(QByteArray("old-png"));
    // The old result still reaches the cache. Waiting for that, then running pending events, gives
    // a late delivery to the view its chance before the checks that nothing arrived.
    test::waitUntil([&] { return loader.hasCachedPackageIcon(QStringLiteral("old")); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.image().has_value()) << "the older request's result is dropped";
    EXPECT_EQ(changes, 0);

    gated.gates[QStringLiteral("new")].complete(QByteArray("new-png"));
    ASSERT_TRUE(test::waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(view.image(), PackageIcon(QByteArray("new-png")));

    view.setPackageName(QStringLiteral("old"));
    EXPECT_EQ(view.image(), PackageIcon(QByteArray("old-png"))) << "a cached name shows at once";

    // The name is still requested and its icon cached, but the view must not take it. The empty
    // image also shows that "old-png" does not stay up under the new name.
    onScreen = false;
    view.setPackageName(QStringLiteral("third"));
    ASSERT_TRUE(test::waitUntil([&] { return gated.calls == 3; }));
    gated.gates[QStringLiteral("third")].complete(QByteArray("third-png"));
    test::waitUntil([&] { return loader.hasCachedPackageIcon(QStringLiteral("third")); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.image().has_value()) << "a view no longer shown takes nothing";
}

TEST(PackageIconLoaderTest, RepeatedRenderFailuresLogOncePerPackage)
{
    QStringList lines;
    PackageIconLoader loader(noPackageIconSource(), [&lines](const QString &line) { lines.append(line); });
    for (int i = 0; i < 3; ++i)
        loader.recordPackageIconRenderFailure(QStringLiteral("a"), QStringLiteral("bad image"));
    loader.recordPackageIconRenderFailure(QStringLiteral("b"), QStringLiteral("bad image"));
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 2; }));
    // Four failures were recorded, three for "a" and one for "b". Once two lines are in, this lets
    // any surplus line arrive before the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[package-icon] render failed: packageName=a error=bad image"),
                                  QStringLiteral("[package-icon] render failed: packageName=b error=bad image")}));
}

TEST(PackageIconLoaderTest, AFailingLogIsIgnored)
{
    test::ScopedFakeClock clock;
    // The source fails and so does the log that reports it. The load must still settle with none
    // and cache it.
    PackageIconLoader loader(failing, [](const QString &) { throw std::runtime_error("log down"); });
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, awaitIcon(loader.loadPackageIcon(QStringLiteral("x")))),
              PackageIcon());
    EXPECT_TRUE(loader.hasCachedPackageIcon(QStringLiteral("x")));
}

} // namespace
