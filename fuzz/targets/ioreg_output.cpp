// What "ioreg -rd1 -c IOPlatformExpertDevice" prints, read for the machine
// identifier the "auth.bin" key is derived from. The identifier read is the
// trimmed quoted value; a listing with a known identifier in front of the
// output gives that identifier, whatever the output holds.

#include "platform/machine_identifier.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QByteArray output = fuzz::bytesOf(data, size);
    const QString uuid = ioregPlatformUuid(output);
    BW_FUZZ_CHECK(uuid == uuid.trimmed() && !uuid.contains(QLatin1Char('"')));
    const QByteArray known = "+-o IOPlatformExpertDevice  <class IOPlatformExpertDevice>\n"
                             "    {\n      \"IOPlatformUUID\" = \"5E2A7D51-0C9B-4F0E-9C2B-8D0A3F6E1B47\"\n";
    BW_FUZZ_CHECK(ioregPlatformUuid(known + output) == QStringLiteral("5E2A7D51-0C9B-4F0E-9C2B-8D0A3F6E1B47"));
    return 0;
}
