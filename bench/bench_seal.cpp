// Sealing and opening a profile of subscription size through the vault,
// against EVP AES-256-GCM on the same bytes into buffers made beforehand.

#include "bench_pairs.h"
#include "evp_floor.h"
#include "fixtures.h"
#include "vault_calls.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using bw::bench::subscriptionFixture;

// EVP takes unsigned bytes where QByteArray holds char. The pointer is borrowed and lasts only
// while the array lives unchanged.
const unsigned char *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// Both directions report the plaintext size, so the rates of sealing and opening compare directly.
void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * subscriptionFixture().size());
    state.counters["input_MB"] = double(subscriptionFixture().size()) / 1e6;
}

void BM_VaultSeal(benchmark::State &state)
{
    const QByteArray &plain = subscriptionFixture();
    bw::bench::VaultSealer sealer;
    for (auto _ : state) {
        // The sealed array is made and destroyed inside the timed loop, whereas the EVP half
        // writes into one buffer for all its rounds.
        QByteArray sealed = sealer.seal(plain);
        benchmark::DoNotOptimize(sealed.data());
    }
    setBytes(state);
}

void BM_VaultOpen(benchmark::State &state)
{
    const QByteArray &plain = subscriptionFixture();
    bw::bench::VaultSealer sealer;
    // Sealed once ahead of the loop, so only opening is timed, and by the same sealer that opens
    // it.
    const QByteArray sealed = sealer.seal(plain);
    for (auto _ : state) {
        auto opened = sealer.open(sealed);
        // Comparing sizes catches a short result without adding a pass over the whole profile to
        // the measured time.
        if (!opened || opened->size() != plain.size()) {
            state.SkipWithError("the sealed profile did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->data());
    }
    setBytes(state);
}

void BM_EvpSeal(benchmark::State &state)
{
    const QByteArray &plain = subscriptionFixture();
    bw::bench::EvpGcm gcm;
    std::vector<unsigned char> out(std::size_t(plain.size()) + 16);
    unsigned char nonce[12];
    unsigned char tag[16];
    for (auto _ : state) {
        if (!gcm.seal(bytesOf(plain), int(plain.size()), out.data(), nonce, tag)) {
            state.SkipWithError("EVP refused to seal");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

void BM_EvpOpen(benchmark::State &state)
{
    const QByteArray &plain = subscriptionFixture();
    bw::bench::EvpGcm gcm;
    std::vector<unsigned char> sealed(std::size_t(plain.size()) + 16);
    std::vector<unsigned char> out(std::size_t(plain.size()) + 16);
    unsigned char nonce[12];
    unsigned char tag[16];
    // The nonce and tag from this one seal serve every open below, which has to use the same gcm
    // object. If it fails there is nothing to open, so the benchmark ends before its loop.
    if (!gcm.seal(bytesOf(plain), int(plain.size()), sealed.data(), nonce, tag)) {
        state.SkipWithError("EVP refused to seal");
        return;
    }
    for (auto _ : state) {
        // GCM ciphertext is as long as its plaintext and the tag travels separately, so the length
        // passed is plain.size(), not the size of the larger buffer.
        if (!gcm.open(sealed.data(), int(plain.size()), nonce, tag, out.data())) {
            state.SkipWithError("EVP refused to open");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

} // namespace

// The unit affects only the console table; the reporter converts times to seconds before it takes
// ratios.
BENCHMARK(BM_VaultSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpOpen)->Unit(benchmark::kMicrosecond);

// The names must match the registered benchmarks exactly, or the pair prints as not run. With a
// floor of 200 us, 250 us just meets 1.25, while 260 us gives 1.3 and makes the program exit with
// 1.
BW_BENCH_PAIR(seal, "seal profile", "BM_VaultSeal", "BM_EvpSeal", 1.25);
BW_BENCH_PAIR(open, "open profile", "BM_VaultOpen", "BM_EvpOpen", 1.25);
