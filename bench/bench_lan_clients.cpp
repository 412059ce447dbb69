// The LAN client tracker's fold of one poll: a 5,000-connection reply from
// forty devices of the local network, the machine itself, the loopback and
// the core's fake-IP range, summed into one entry per device against the
// decode of that same reply into connection records.

#include "bench_pairs.h"

#include "core/core_records.h"
#include "diagnostics/lan_client_tracker.h"
#include "generators/connections_reply_generator.h"
#include "models/values/record_json.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kConnections = 5000;

// The generator's connections with their sources spread over the kinds the
// tracker tells apart.
const QByteArray &lanReply()
{
    static const QByteArray bytes = [] {
        const bw::ConnectionsSnapshot generated = bw::parseConnectionsReply(bw::bench::makeConnectionsReply(kConnections));
        bw::Json list = bw::Json::array();
        for (qsizetype i = 0; i < generated.connections.size(); ++i) {
            bw::TrackerInfo info = generated.connections[i];
            switch (i % 10) {
            case 0:
                info.metadata.sourceIP = QStringLiteral("127.0.0.1");
                break;
            case 1:
                info.metadata.sourceIP = QStringLiteral("198.18.0.7");
                break;
            case 2:
                info.metadata.sourceIP = QStringLiteral("192.168.1.5");
                break;
            default:
                // By the block of ten, so all forty addresses occur; i % 40
                // here would meet only the 28 that avoid the cases above.
                info.metadata.sourceIP = QStringLiteral("192.168.1.%1").arg(20 + (i / 10) % 40);
            }
            list.push_back(bw::toJson(info));
        }
        return QByteArray::fromStdString(bw::Json{{"connections", list}}.dump());
    }();
    return bytes;
}

const QSet<QString> &localAddresses()
{
    static const QSet<QString> local{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("192.168.1.5")};
    return local;
}

void BM_LanClientFold(benchmark::State &state)
{
    const bw::ConnectionsSnapshot snapshot = bw::parseConnectionsReply(lanReply());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767225600000);
    // The second poll of a session: every device has an entry already.
    const bw::LanClientList previous = bw::buildLanClientList(localAddresses(), now, {}, snapshot.connections);
    if (previous.size() != 40) {
        state.SkipWithError("the reply did not fold into 40 devices");
        return;
    }
    const QDateTime later = now.addSecs(5);
    for (auto _ : state) {
        bw::LanClientList next = bw::buildLanClientList(localAddresses(), later, previous, snapshot.connections);
        benchmark::DoNotOptimize(next);
    }
}

void BM_LanReplyDecode(benchmark::State &state)
{
    const QByteArray &reply = lanReply();
    for (auto _ : state) {
        bw::ConnectionsSnapshot snapshot = bw::parseConnectionsReply(reply);
        if (!snapshot.ok || snapshot.connections.size() != kConnections) {
            state.SkipWithError("the reply did not decode into 5,000 connections");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
}

} // namespace

BENCHMARK(BM_LanClientFold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanReplyDecode)->Unit(benchmark::kMillisecond);

// The fold reads two texts and two numbers of each connection the decode
// built; it should stay well under the decode's cost.
BW_BENCH_PAIR(lanClientFold, "LAN client fold", "BM_LanClientFold", "BM_LanReplyDecode", 0.5);
