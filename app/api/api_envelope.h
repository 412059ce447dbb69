#pragma once

#include "api/api_meta.h"
#include "platform/json.h"

#include <QString>

#include <any>
#include <functional>
#include <optional>
#include <utility>

namespace bw {

// What every client API call ends with: code 0 is success, a positive code a
// business error of the service, a gateway HTTP status a failed gateway, -1
// a local or transport failure with a user text in message.
template <typename T = Json>
struct ApiEnvelope
{
    int code = -1;
    QString message;
    std::optional<T> data;
    std::optional<ApiMeta> meta;
};

// Turns a reply's "data" into the caller's type; throws when it cannot.
using ApiDecoder = std::function<std::any(const Json &)>;
// The envelope as the pipeline carries it: data is a Json without a decoder,
// else whatever the decoder made.
using RawApiEnvelope = ApiEnvelope<std::any>;

inline RawApiEnvelope localEnvelope(int code, QString message)
{
    RawApiEnvelope out;
    out.code = code;
    out.message = std::move(message);
    return out;
}

// A JSON object whose "code" is an integer (or a text holding one) and whose
// "message" is a text.
bool isEnvelope(const Json &body);
// Parses an envelope: a missing or null "data" stays absent and never reaches
// the decoder. Throws when the decoder or parseMeta throws.
RawApiEnvelope parseEnvelope(const Json &body, const ApiDecoder &decode);
// The body is an object holding both "code" and "message", whatever their values.
bool hasEnvelopeKeys(const Json &body);
// A "code" value as parseEnvelope reads it: an integer, else the value's
// text form parsed as one, else -1.
int envelopeCode(const Json &value);
// hasEnvelopeKeys and "code", read as parseEnvelope reads it, is 0.
bool isSuccessEnvelope(const Json &body);

// The caller's view of a pipeline envelope (data of the decoder's type T).
template <typename T>
ApiEnvelope<T> typedEnvelope(RawApiEnvelope raw)
{
    ApiEnvelope<T> out;
    out.code = raw.code;
    out.message = std::move(raw.message);
    out.meta = std::move(raw.meta);
    if (raw.data) {
        if (T *value = std::any_cast<T>(&*raw.data))
            out.data = std::move(*value);
    }
    return out;
}

} // namespace bw
