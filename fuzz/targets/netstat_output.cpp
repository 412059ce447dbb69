// The listener table "netstat -ano" prints, read to find what holds a port.
// The first two bytes are the port, the rest the table. An occupied port
// names a process only from a listening line that carries that very port;
// the same table with such a line added is occupied by that line's process.

#include "system_proxy/loopback_probes.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size < 2)
        return 0;
    const int port = int(data[0]) << 8 | data[1];
    const QString table = QString::fromUtf8(fuzz::bytesOf(data + 2, size - 2));
    const PortListenResult result = parseWindowsListeningPorts(table, port);
    BW_FUZZ_CHECK(result.state == PortListenState::free || result.state == PortListenState::occupied);
    BW_FUZZ_CHECK(result.pid.has_value() == (result.state == PortListenState::occupied));
    if (result.state == PortListenState::free) {
        const QString listening =
            QStringLiteral("  TCP    127.0.0.1:%1    0.0.0.0:0    LISTENING    4242\n").arg(port);
        const PortListenResult added = parseWindowsListeningPorts(table + QLatin1Char('\n') + listening, port);
        BW_FUZZ_CHECK(added.state == PortListenState::occupied && added.pid == 4242);
    }
    return 0;
}
