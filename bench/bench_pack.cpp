// Packing a subscription for the core (gzip, then seal under a fresh key),
// against zlib deflate at level 6 in the gzip wrapper and EVP sealing the
// result, both into buffers made beforehand.

#include "bench_pairs.h"
#include "evp_floor.h"
#include "fixtures.h"
#include "vault_calls.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace {

using bw::bench::subscriptionFixture;

// Throughput counts the uncompressed input for both halves, so their rates compare directly. Call
// it after the timing loop, when iterations() holds the rounds run. A 5,000,000-byte input shows
// as input_MB 5.
void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * subscriptionFixture().size());
    state.counters["input_MB"] = double(subscriptionFixture().size()) / 1e6;
}

void BM_HandoffPack(benchmark::State &state)
{
    const QByteArray &plain = subscriptionFixture();
    for (auto _ : state) {
        const auto sealedSize = bw::bench::packHandoff(plain);
        // A refused pack would end early and pass for a fast one, so the result is tested in every
        // round before it is dereferenced.
        if (!sealedSize) {
            state.SkipWithError("the hand-off pack was refused");
            break;
        }
        benchmark::DoNotOptimize(*sealedSize);
    }
    setBytes(state);
}

void BM_ZlibEvpPack(benchmark::State &state)
{
    const QByteArray &plain = subscriptionFixture();
    // Zeroed because deflateInit2 reads the allocator fields, and null there selects zlib's own.
    z_stream zs{};
    // 15 + 16: the gzip wrapper, as the hand-off format has it.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        state.SkipWithError("zlib setup failed");
        return;
    }
    // The bound depends on the wrapper and level, so it is asked for after deflateInit2. With that
    // much room a single Z_FINISH call can finish the stream.
    std::vector<unsigned char> compressed(deflateBound(&zs, uLong(plain.size())));
    std::vector<unsigned char> sealed(compressed.size() + 16);
    bw::bench::EvpGcm gcm;
    unsigned char nonce[12];
    unsigned char tag[16];
    for (auto _ : state) {
        // Keeps zlib's allocated state but sets total_out back to zero, so the length sealed below
        // is this round's alone.
        deflateReset(&zs);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
        zs.avail_in = uInt(plain.size());
        zs.next_out = compressed.data();
        zs.avail_out = uInt(compressed.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END
            || !gcm.seal(compressed.data(), int(zs.total_out), sealed.data(), nonce, tag)) {
            state.SkipWithError("zlib or EVP failed");
            break;
        }
        benchmark::DoNotOptimize(sealed.data());
    }
    // Reached after a break as well, so the zlib state is freed on either way out of the loop.
    deflateEnd(&zs);
    setBytes(state);
}

} // namespace

BENCHMARK(BM_HandoffPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibEvpPack)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(pack, "hand-off pack", "BM_HandoffPack", "BM_ZlibEvpPack", 1.3);
