// The start-up failure record the diagnosis reads back from the application
// support or temporary directory. Any bytes give a record or none, never a
// crash; a record written again from its fields reads the same.

#include "diagnostics/diagnostic_runner.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const std::optional<DiagnosticEvent> record = parseStartupFailureRecord(fuzz::bytesOf(data, size));
    if (!record)
        return 0;
    const Json again = diagnosticEventToJson(*record);
    const std::optional<DiagnosticEvent> reread =
        parseStartupFailureRecord(QByteArray::fromStdString(again.dump(-1, ' ', false, Json::error_handler_t::replace)));
    BW_FUZZ_CHECK(reread.has_value());
    BW_FUZZ_CHECK(reread->timestampMs == record->timestampMs);
    (void)startupFailureItem(*record, record->timestampMs);
    return 0;
}
