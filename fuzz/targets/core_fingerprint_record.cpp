// The core fingerprint record (core_fingerprint.json), read from the
// application-support directory. Any bytes give a record or none, never a
// crash; a record read back from its own keys reads the same.

#include "diagnostics/core_checks.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const std::optional<CoreFingerprintRecord> record = parseCoreFingerprintRecord(fuzz::bytesOf(data, size));
    if (!record)
        return 0;
    Json again = Json::object();
    again["core_basename"] = toStd(record->coreBasename);
    again["mtime_ms"] = record->mtimeMs;
    again["size"] = record->size;
    again["app_version"] = toStd(record->appVersion);
    again["app_build"] = toStd(record->appBuild);
    again["recorded_at_ms"] = record->recordedAtMs;
    const std::optional<CoreFingerprintRecord> reread =
        parseCoreFingerprintRecord(QByteArray::fromStdString(again.dump(-1, ' ', false, Json::error_handler_t::replace)));
    BW_FUZZ_CHECK(reread.has_value());
    BW_FUZZ_CHECK(reread->mtimeMs == record->mtimeMs && reread->size == record->size);
    return 0;
}
