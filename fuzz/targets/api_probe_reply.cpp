// The reachability probe's reply: a status, a location header and a body of
// any shape. The answer is ok, a portal or a plain failure, never a crash,
// and an ok answer never carries a finding.

#include "diagnostics/network_checks.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input in(data, size);
    const int high = in.byte();
    const int status = (high << 8 | in.byte()) % 600;
    const QByteArray location = in.take(in.byte() % 64);
    const QByteArray body = in.rest();
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!location.isEmpty())
        headers.append({QByteArrayLiteral("location"), location});
    const ApiProbeOutcome outcome = classifyApiProbeReply(status, headers, body, QStringLiteral("api.brindlewave.test"));
    BW_FUZZ_CHECK(!(outcome.ok && outcome.portalFinding));
    BW_FUZZ_CHECK(!outcome.ok || status == 200);
    return 0;
}
