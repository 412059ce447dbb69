#pragma once

// The record of the last failed start-up. The start-up failure report writes
// it and the diagnosis reads it back; both go through this one key list.

#include "platform/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bw {

struct DiagnosticEvent
{
    // Only version 1 is read back.
    int v = 1;
    qint64 timestampMs = 0;
    QString brand;
    QString version;
    QString buildId;
    QString platform;
    // The start-up step that failed.
    QString stage;
    QString category;
    QString title;
    QString summary;
    QString redactedDigest;
    bool operator==(const DiagnosticEvent &) const = default;
};

// "v", "timestamp_ms", "brand", "version", "build_id", "platform", "stage",
// "category", "title", "summary", "redacted_digest", in this order.
Json diagnosticEventToJson(const DiagnosticEvent &event);
// Nothing for text that is not such an object, a "v" other than 1 or a key of
// the wrong type; a key that is missing reads as empty.
std::optional<DiagnosticEvent> diagnosticEventFromJson(const QByteArray &text);

} // namespace bw
