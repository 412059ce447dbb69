// What the core answers and pushes besides the configuration: the reply to
// the initialisation query, its log events and its traffic samples. The
// first byte picks the reader, the rest is the JSON text. The query reply
// reads as a status whatever its shape; a log entry or a sample that reads
// writes back to the core's form and reads to the same entry.

#include "core/core_init.h"
#include "core/core_records.h"
#include "support/fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    fuzz::ensureApp();
    const QByteArray text = fuzz::bytesOf(data + 1, size - 1);
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);

    switch (data[0] % 3) {
    case 0: {
        const std::optional<Json> reply = json.is_discarded() ? std::nullopt : std::optional<Json>(json);
        const CoreInitStatus status = parseCoreInitStatus(reply);
        if (reply && reply->is_boolean())
            BW_FUZZ_CHECK(status.init == reply->get<bool>() && !status.caps);
        if (!reply || (!reply->is_boolean() && !reply->is_object()))
            BW_FUZZ_CHECK(!status.init && !status.caps);
        if (status.caps) {
            // Only whole numbers the core listed count as versions.
            for (const char *key : {"handoff", "vault"}) {
                const QSet<qint64> &read = QByteArrayView(key) == "handoff" ? status.caps->handoff : status.caps->vault;
                const Json &listed = (*reply)["caps"];
                for (qint64 v : read) {
                    BW_FUZZ_CHECK(listed.contains(key) && listed[key].is_array());
                    BW_FUZZ_CHECK(std::any_of(listed[key].begin(), listed[key].end(), [v](const Json &e) {
                        return e.is_number_integer() && e.get<qint64>() == v;
                    }));
                }
            }
        }
        (void)status.toString();
        return 0;
    }
    case 1: {
        if (json.is_discarded())
            return 0;
        const Expected<Log, JsonError> log = readCoreLog(json);
        if (!log) {
            BW_FUZZ_CHECK(!log.error().text().isEmpty());
            return 0;
        }
        const Json resent{{"LogLevel", toJson(log->logLevel)}, {"Payload", toStd(log->payload)}};
        const Expected<Log, JsonError> again = readCoreLog(resent);
        BW_FUZZ_CHECK(again && again->logLevel == log->logLevel && again->payload == log->payload);
        return 0;
    }
    default: {
        const Expected<Traffic, JsonError> traffic = readTrafficText(QString::fromUtf8(text));
        if (!traffic) {
            BW_FUZZ_CHECK(!traffic.error().text().isEmpty());
            return 0;
        }
        const QString resent = fromStd(toJson(*traffic).dump());
        const Expected<Traffic, JsonError> again = readTrafficText(resent);
        BW_FUZZ_CHECK(again && *again == *traffic);
        return 0;
    }
    }
}
