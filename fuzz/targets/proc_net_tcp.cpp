// Linux's socket tables (/proc/net/tcp, tcp6), read for the listener on a
// loopback port. The first byte picks the IPv6 form, the next two are the
// port, the rest the table. A table reads whole or not at all; a read row
// keeps its port in range, and a listener found stays found in the same
// table with a blank line added.

#include "platform/proc_net_tcp.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size < 3)
        return 0;
    const bool v6 = (data[0] & 1) != 0;
    const int port = int(data[1]) << 8 | data[2];
    const QByteArray table = fuzz::bytesOf(data + 3, size - 3);
    const auto rows = proc_net::parseInetTable(table, v6);
    if (!rows)
        return 0;
    for (const proc_net::InetRow &row : *rows)
        BW_FUZZ_CHECK(row.port >= 0 && row.port <= 65535 && row.state >= 0 && row.state <= 0xFF);
    const QList<uint64_t> found = proc_net::loopbackListeners(*rows, port);
    const auto again = proc_net::parseInetTable(table + "\n\n", v6);
    BW_FUZZ_CHECK(again.has_value() && proc_net::loopbackListeners(*again, port) == found);
    return 0;
}
