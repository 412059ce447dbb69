// The support bundle's two heavy steps: the gzip of a log bundle of a
// thousand entries beside zlib's own compress2 at the same level over the
// same bytes, and the forensics shaping of a 200 KB host answer (a dump
// after each dropped candidate) beside one dump of that answer.

#include "bench_pairs.h"

#include "diagnostics/core_forensics.h"
#include "diagnostics/log_upload.h"
#include "platform/gzip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

const QByteArray &bundleBytes()
{
    static const QByteArray bytes = [] {
        QList<bw::Log> logs;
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

const bw::Json &largeAnswer()
{
    static const bw::Json envelope = [] {
        bw::Json candidates = bw::Json::array();
        for (int i = 0; i < 200; ++i)
            candidates.push_back(bw::Json{{"pid", i},
                                          {"path", std::string(900, 'p')},
                                          {"socket_status", "complete"},
                                          {"connected_unix", bw::Json::array()},
                                          {"connected_unix_count", 0},
                                          {"connected_unix_truncated", false},
                                          {"identity_changed", false}});
        return bw::Json{{"schema_version", 1}, {"status", "complete"}, {"candidates", candidates}};
    }();
    return envelope;
}

void BM_BundleGzip(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::gzipCompress(bundleBytes(), 6));
}

void BM_ZlibCompress2(benchmark::State &state)
{
    const QByteArray &in = bundleBytes();
    std::vector<Bytef> out(compressBound(uLong(in.size())));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()), 6);
        benchmark::DoNotOptimize(size);
    }
}

void BM_ForensicsShrink(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bw::shapeForensicsEvidence(largeAnswer(), nullptr, nullptr, QStringLiteral("a"), QStringLiteral("b")));
}

void BM_NlohmannDump(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(largeAnswer().dump());
}

} // namespace

BENCHMARK(BM_BundleGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForensicsShrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BW_BENCH_PAIR(bundleGzip, "support bundle gzip", "BM_BundleGzip", "BM_ZlibCompress2", 0);
BW_BENCH_PAIR(forensicsShrink, "forensics shrink of 200 KB", "BM_ForensicsShrink", "BM_NlohmannDump", 0);
