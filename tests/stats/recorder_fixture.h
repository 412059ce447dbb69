// The traffic-sample recorder on a fake clock with its file and core seams
// wrapped, so a test can see the order of reads and writes, fail a write,
// slow a fetch or act in the middle of a write.

#pragma once

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/local_addresses.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/usage_aggregation.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QCoreApplication>

#include <functional>

#include <gtest/gtest.h>

namespace {

class NoLocalAddresses final : public bw::LocalAddressEnumerator
{
public:
    bw::Expected<QList<QString>, QString> addresses() override { return QList<QString>{}; }
};

class RecorderFixture : public ::testing::Test
{
protected:
    explicit RecorderFixture(qint64 startWallMs = bw::test::FakeClock::kDefaultStartMs) : clock(startWallMs) {}

    void SetUp() override
    {
        using namespace bw;
        // The sink captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto &ops = recorder.ops;
        // The seams read the fixture's flags at call time, so a test can flip proxyRuns or
        // lockUncertain midway and the next call sees it.
        ops.readIsStart = [this] { return proxyRuns; };
        ops.lockAuthorityUncertain = [this] { return lockUncertain; };
        ops.storageKey = []() -> QCoro::Task<SecretBytes> { co_return SecretBytes::copyOf(QByteArray(32, 'k')); };
        ops.random = [] { return 0.5; };
        ops.fetchConnections = [this]() -> QCoro::Task<ConnectionsSnapshot> {
            // Counted before the delay, so a fetch still sleeping is already included.
            ++fetches;
            // The sleep runs on the installed fake clock, not in real time. With 0 the fetch
            // finishes without suspending here.
            if (fetchDelayMs > 0)
                co_await bw::clock().sleep(fetchDelayMs);
            ConnectionsSnapshot s;
            s.ok = true;
            co_return s;
        };
        // The earlier operation is copied out before the seam is replaced, because the wrapper
        // forwards to it and would otherwise call itself.
        const auto read = ops.readFile;
        ops.readFile = [this, read](const QString &path, qint64 max) {
            // Only the last path component is kept, so "/a/b/x.dat" is logged as "read x.dat".
            events.append(QStringLiteral("read ") + path.section(QLatin1Char('/'), -1));
            if (readsTransient)
                return UsageFileRead{};
            return read(path, max);
        };
        const auto write = ops.writeFile;
        ops.writeFile = [this, write](const QString &path, const QByteArray &bytes) {
            events.append(QStringLiteral("write ") + path.section(QLatin1Char('/'), -1));
            // Runs after the event is logged but before writesFail is checked, so a callback that
            // sets writesFail fails this same write.
            if (whileWriting)
                whileWriting();
            // The real write is skipped, so a failed write appears in events but leaves the file
            // as it was.
            if (writesFail)
                return IoResult::failure(QStringLiteral("disk full"));
            return write(path, bytes);
        };
        const auto remove = ops.deleteFileSet;
        ops.deleteFileSet = [this, remove](const QString &path) {
            events.append(QStringLiteral("delete ") + path.section(QLatin1Char('/'), -1));
            remove(path);
        };
    }
    void TearDown() override
    {
        // Stopping comes first so that settle() can drain what is left while the log sink is still
        // in place.
        recorder.stopTrafficSampleRecorder();
        settle();
        bw::setAppLogListSink({});
    }

    // Runs the loop until the chain and the workers are idle.
    void settle()
    {
        // Handling the last events may queue new jobs or links after both counts reach zero, so
        // the wait is repeated.
        for (int round = 0; round < 3; ++round) {
            bw::test::waitUntil([&] {
                QCoreApplication::processEvents();
                return bw::backgroundJobsInFlight() == 0 && recorder.pendingLinks() == 0;
            });
            QCoreApplication::processEvents();
        }
    }
    void startAndLoad(qint64 account = 7)
    {
        recorder.startTrafficSampling(account, true);
        settle();
        // A failed ASSERT returns only from this helper, and the calling test carries on unless it
        // checks for fatal failures.
        ASSERT_EQ(recorder.hydrateState, bw::TrafficHydrateState::ok);
    }

    // Members are destroyed in reverse order, so the recorder goes before the address override,
    // clock and temporary root declared above it.
    bw::test::TempAppRoot root;
    bw::test::ScopedFakeClock clock;
    NoLocalAddresses noAddresses;
    bw::ScopedOverride<bw::LocalAddressEnumerator *> useAddresses{bw::installedLocalAddressEnumerator(),
                                                                   &noAddresses};
    bw::TrafficSampleRecorder recorder;
    bool proxyRuns = false;
    bool lockUncertain = false;
    bool readsTransient = false;
    bool writesFail = false;
    qint64 fetchDelayMs = 0;
    int fetches = 0;
    std::function<void()> whileWriting;
    QStringList events;
    QStringList logs;
};

} // namespace
