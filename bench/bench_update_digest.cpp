// The update digest of a 64 MiB download, through the background worker,
// against EVP SHA-256 of the same file on the calling thread.

#include "bench_pairs.h"
#include "evp_floor.h"
#include "fixtures.h"
#include "update/update_digest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kFileBytes = 64LL << 20;


struct DigestFixture
{
    // Removes the directory and the file in it when the fixture is destroyed, so path is good only
    // as long as the fixture lives.
    QTemporaryDir dir;
    QString path;
    // The expected digest in lowercase hex. It stays empty when the file could not be opened.
    QString hex;

    DigestFixture()
    {
        path = dir.filePath(QStringLiteral("Brindlewave-bench.dmg"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // 64 blocks of 1 MiB make exactly kFileBytes. The i * 7 shifts the pattern from block to
        // block: they start with the bytes 0, 7, 14 and so on. Each block goes to the file and
        // into the hash in one pass, so the file is not read back here.
        for (qint64 written = 0, i = 0; written < kFileBytes; written += block.size(), ++i) {
            for (qsizetype j = 0; j < block.size(); ++j)
                block[j] = char((j * 31 + i * 7) & 0xff);
            f.write(block);
            hash.addData(block);
        }
        hex = QString::fromLatin1(hash.result().toHex());
    }
};

// Built on the first call. Both benchmarks call it ahead of their timing loop, so writing the file
// is not measured.
const DigestFixture &fixture()
{
    static DigestFixture f;
    return f;
}

bool verifyOnce(const DigestFixture &f)
{
    bool done = false;
    bool result = false;
    // The coroutine reaches its captures through this closure, so run has to stay a named local
    // that outlives the co_await.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await bw::verifySha256(f.path, f.hex);
        done = true;
    };
    auto running = run();
    // The coroutine resumes on this thread, so the loop has to keep handling events; a plain
    // blocking wait would leave done false.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return result;
}

void BM_UpdateVerifySha256(benchmark::State &state)
{
    // The worker hands its result back through the event loop.
    bw::bench::ensureApplication();
    const DigestFixture &f = fixture();
    for (auto _ : state) {
        if (!verifyOnce(f)) {
            state.SkipWithError("the digest did not match");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileBytes);
}

void BM_EvpSha256File(benchmark::State &state)
{
    const DigestFixture &f = fixture();
    // Converted once, outside the loop: the C file API needs the path in the file system's
    // encoding.
    const QByteArray path = QFile::encodeName(f.path);
    unsigned char digest[32];
    for (auto _ : state) {
        if (!bw::bench::evpSha256File(path.constData(), digest)) {
            state.SkipWithError("EVP could not hash the file");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileBytes);
}

} // namespace

BENCHMARK(BM_UpdateVerifySha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpSha256File)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(updateDigest, "update digest 64 MiB", "BM_UpdateVerifySha256", "BM_EvpSha256File", 1.25);
