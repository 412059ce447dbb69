// A script the user imports to rewrite the configuration, run by the app's
// script engine. The first byte picks the input's form: the script itself,
// run on a fixed document, which either gives a document or fails with a
// named cause; or a JSON document, handed through a script that returns its
// argument, which comes back as the same document.

#include "config/override_script.h"
#include "config/qjs_override_script_engine.h"
#include "platform/replaceable.h"
#include "support/fuzz_support.h"

#include <nlohmann/json.hpp>

namespace {

using namespace bw;

// Numbers a script sees as doubles: integers beyond 2^53 and fractions may
// come back in another spelling, so those documents are only run.
bool numbersSurviveScript(const Json &j)
{
    if (j.is_number_float())
        return false;
    if (j.is_number_unsigned())
        return j.get<std::uint64_t>() <= (std::uint64_t(1) << 53);
    if (j.is_number_integer()) {
        const qint64 v = j.get<qint64>();
        return v <= (qint64(1) << 53) && v >= -(qint64(1) << 53);
    }
    if (j.is_structured())
        for (const Json &e : j)
            if (!numbersSurviveScript(e))
                return false;
    return true;
}

// Key order aside: the engine lists integer-like keys first.
nlohmann::json unordered(const Json &j)
{
    return nlohmann::json::parse(j.dump());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ensureApp();
    static QjsOverrideScriptEngine engine;
    static const ScopedOverride<OverrideScriptEngine *> installed(installedOverrideScriptEngine(), &engine);
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);

    if (data[0] % 2 == 0) {
        const Json document = Json::parse(R"({"mixed-port": 7890, "proxies": [{"name": "a", "type": "ss"}],
                                              "proxy-groups": [], "rules": ["MATCH,DIRECT"]})");
        const Expected<Json, QString> result = runOverrideScript(QString::fromUtf8(rest), document);
        if (result)
            BW_FUZZ_CHECK(result->is_object());
        else
            BW_FUZZ_CHECK(result.error().startsWith(QStringLiteral("override script failed: ")));
        return 0;
    }
    Json document = Json::parse(rest.begin(), rest.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return 0;
    const Expected<Json, QString> result =
        runOverrideScript(QStringLiteral("function main(config) { return config; }"), document);
    BW_FUZZ_CHECK(result.hasValue());
    if (!document.contains("proxy-providers") || document["proxy-providers"].is_null())
        document["proxy-providers"] = Json::object();
    if (numbersSurviveScript(document))
        BW_FUZZ_CHECK(unordered(*result) == unordered(document));
    return 0;
}
