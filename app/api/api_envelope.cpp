#include "api/api_envelope.h"

#include "api/api_json_read.h"

namespace bw {

int envelopeCode(const Json &value)
{
    if (const auto code = lenientInt(value); code && *code >= std::numeric_limits<int>::min()
                                             && *code <= std::numeric_limits<int>::max())
        return int(*code);
    if (!value.is_string()) {
        bool ok = false;
        const int parsed = QString::fromStdString(value.dump()).toInt(&ok);
        if (ok)
            return parsed;
    }
    return -1;
}

bool isEnvelope(const Json &body)
{
    const Json *code = jsonMember(body, "code");
    const Json *message = jsonMember(body, "message");
    return code && message && message->is_string() && lenientInt(*code).has_value();
}

RawApiEnvelope parseEnvelope(const Json &body, const ApiDecoder &decode)
{
    RawApiEnvelope out;
    const Json *code = jsonMember(body, "code");
    out.code = code ? envelopeCode(*code) : -1;
    const Json *message = jsonMember(body, "message");
    out.message = message ? jsonText(*message).value_or(QString()) : QString();
    if (const Json *data = jsonMember(body, "data"); data && !data->is_null())
        out.data = decode ? decode(*data) : std::any(*data);
    if (const Json *meta = jsonMember(body, "meta"); meta && meta->is_object())
        out.meta = parseMeta(*meta);
    return out;
}

bool hasEnvelopeKeys(const Json &body)
{
    return body.is_object() && body.contains("code") && body.contains("message");
}

bool isSuccessEnvelope(const Json &body)
{
    return hasEnvelopeKeys(body) && envelopeCode(body["code"]) == 0;
}

} // namespace bw
