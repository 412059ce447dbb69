#include "models/records/diagnostic_event.h"

namespace bw {

Json diagnosticEventToJson(const DiagnosticEvent &event)
{
    Json out = Json::object();
    out["v"] = event.v;
    out["timestamp_ms"] = event.timestampMs;
    out["brand"] = toStd(event.brand);
    out["version"] = toStd(event.version);
    out["build_id"] = toStd(event.buildId);
    out["platform"] = toStd(event.platform);
    out["stage"] = toStd(event.stage);
    out["category"] = toStd(event.category);
    out["title"] = toStd(event.title);
    out["summary"] = toStd(event.summary);
    out["redacted_digest"] = toStd(event.redactedDigest);
    return out;
}

std::optional<DiagnosticEvent> diagnosticEventFromJson(const QByteArray &text)
{
    const Json doc = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    const auto version = doc.find("v");
    if (version == doc.end() || !version->is_number_integer() || version->get<qint64>() != 1)
        return std::nullopt;
    DiagnosticEvent event;
    const auto stamp = doc.find("timestamp_ms");
    if (stamp != doc.end()) {
        if (!stamp->is_number_integer())
            return std::nullopt;
        event.timestampMs = stamp->get<qint64>();
    }
    const std::pair<const char *, QString DiagnosticEvent::*> texts[] = {
        {"brand", &DiagnosticEvent::brand},       {"version", &DiagnosticEvent::version},
        {"build_id", &DiagnosticEvent::buildId},  {"platform", &DiagnosticEvent::platform},
        {"stage", &DiagnosticEvent::stage},       {"category", &DiagnosticEvent::category},
        {"title", &DiagnosticEvent::title},       {"summary", &DiagnosticEvent::summary},
        {"redacted_digest", &DiagnosticEvent::redactedDigest},
    };
    for (const auto &[key, field] : texts) {
        const auto it = doc.find(key);
        if (it == doc.end())
            continue;
        if (!it->is_string())
            return std::nullopt;
        event.*field = fromStd(it->get<std::string>());
    }
    return event;
}

} // namespace bw
