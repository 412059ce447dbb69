// The support bundle's two heavy steps: the gzip of a log bundle of a
// thousand entries beside zlib's own compress2 at the same level over the
// same bytes, and the forensics shaping of a host answer of 200 KB and of
// 2 MB (cut to its byte budget) beside one dump of that answer.

#include "bench_pairs.h"

#include "diagnostics/core_forensics.h"
#include "diagnostics/log_upload.h"
#include "platform/gzip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <map>

namespace {

// Built on first use and then kept, so both compressors work on the very same bytes.
const QByteArray &bundleBytes()
{
    static const QByteArray bytes = [] {
        QList<bw::Log> logs;
        // Number and duration vary, so the lines are similar without being identical: entry 100
        // reads "request 100" and "took 3 ms", since 100 % 97 is 3.
        for (int i = 0; i < 1000; ++i)
            logs.append({bw::LogLevel::info,
                         QStringLiteral("[APP] [core] request %1 to proxy group 自动选择 took %2 ms").arg(i).arg(i % 97),
                         QStringLiteral("2026-01-02 03:04:05")});
        bw::LogBundleHeader header;
        header.installationLine = QStringLiteral("App-InstallationId: unknown");
        return bw::buildLogBundleText(header, QString(), logs).toUtf8();
    }();
    return bytes;
}

// About a kilobyte a candidate.
const bw::Json &largeAnswer(int candidateCount)
{
    // A std::map keeps its elements in place when others are added, so a reference returned for
    // one size stays valid after another size is built.
    static std::map<int, bw::Json> answers;
    auto it = answers.find(candidateCount);
    if (it != answers.end())
        return it->second;
    bw::Json candidates = bw::Json::array();
    // The 900-byte path and the field names come to about 1 KB, so 200 candidates make some 200 KB
    // and 2000 some 2 MB.
    for (int i = 0; i < candidateCount; ++i)
        candidates.push_back(bw::Json{{"pid", i},
                                      {"path", std::string(900, 'p')},
                                      {"socket_status", "complete"},
                                      {"connected_unix", bw::Json::array()},
                                      {"connected_unix_count", 0},
                                      {"connected_unix_truncated", false},
                                      {"identity_changed", false}});
    return answers
        .emplace(candidateCount, bw::Json{{"schema_version", 1}, {"status", "complete"}, {"candidates", candidates}})
        .first->second;
}

void BM_BundleGzip(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::gzipCompress(bundleBytes(), 6));
}

void BM_ZlibCompress2(benchmark::State &state)
{
    const QByteArray &in = bundleBytes();
    // compressBound gives the worst-case size, so compress2 cannot run out of room, even on input
    // that does not shrink.
    std::vector<Bytef> out(compressBound(uLong(in.size())));
    for (auto _ : state) {
        // compress2 takes size as the room available and overwrites it with the compressed length,
        // so each round has to start from the full buffer again.
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()), 6);
        benchmark::DoNotOptimize(size);
    }
}

void BM_ForensicsShrink(benchmark::State &state)
{
    // Fetched before the loop, so building the answer is not timed. It is const, so each round
    // shapes the full answer and not one already cut.
    const bw::Json &answer = largeAnswer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bw::shapeForensicsEvidence(answer, nullptr, nullptr, QStringLiteral("a"), QStringLiteral("b")));
}

// The yardstick for the shaping: one serialisation of the same uncut answer.
void BM_NlohmannDump(benchmark::State &state)
{
    const bw::Json &answer = largeAnswer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(answer.dump());
}

} // namespace

BENCHMARK(BM_BundleGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForensicsShrink)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BW_BENCH_PAIR(bundleGzip, "support bundle gzip", "BM_BundleGzip", "BM_ZlibCompress2", 0);
// The "/200" is the suffix Google Benchmark adds for Arg(200), so a changed argument above must be
// changed in these names as well.
BW_BENCH_PAIR(forensicsShrink, "forensics cut of 200 KB", "BM_ForensicsShrink/200", "BM_NlohmannDump/200", 1.6);
BW_BENCH_PAIR(forensicsShrink2M, "forensics cut of 2 MB", "BM_ForensicsShrink/2000", "BM_NlohmannDump/2000", 1.6);
// Refers to the two pairs above by their titles, not by benchmark names, so the titles must stay
// the same in both places.
BW_BENCH_GROWTH(forensicsShrink, "forensics cut 2 MB / 200 KB", "forensics cut of 200 KB", "forensics cut of 2 MB",
                1.2);
