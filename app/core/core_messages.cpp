/*
 * Writes Action and ActionResult as readable text with the values of "key" members masked. Both
 * append methods pass data through redactedForText, which works on a copy, so the message itself
 * keeps its values; the walk covers objects, arrays and JSON held inside strings.
 */
#include "core/core_messages.h"

namespace bw {

namespace {

inline constexpr const char *kRedacted = "***";

bool redactInPlace(Json &j)
{
    bool changed = false;
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == "key" && !it.value().is_null()) {
                it.value() = kRedacted;
                changed = true;
            } else {
                // The recursive call stands left of the ||, so it runs even when changed is
                // already true; the other way round, members after the first masked one would be
                // skipped.
                changed = redactInPlace(it.value()) || changed;
            }
        }
    } else if (j.is_array()) {
        for (auto &e : j)
            changed = redactInPlace(e) || changed;
    } else if (j.is_string()) {
        // Most actions send their parameters as a JSON text inside "data".
        const std::string &s = j.get_ref<const std::string &>();
        const auto first = s.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && (s[first] == '{' || s[first] == '[')) {
            Json inner = Json::parse(s, nullptr, false);
            if (!inner.is_discarded() && redactInPlace(inner)) {
                // The string is written anew just when something inside was masked, so other texts
                // keep their spacing: {"key": "abc"} becomes {"key":"***"}, while {"a": 1} stays
                // as it came.
                j = inner.dump();
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace

Json redactedForText(const Json &data)
{
    Json copy = data;
    redactInPlace(copy);
    return copy;
}

void TextForm<Action>::append(QString &out, const Action &a)
{
    out += QLatin1String("Action(method: ");
    appendText(out, a.method);
    out += QLatin1String(", data: ");
    appendText(out, redactedForText(a.data));
    out += QLatin1String(", id: ");
    appendText(out, a.id);
    out += QLatin1Char(')');
}

void TextForm<ActionResult>::append(QString &out, const ActionResult &r)
{
    out += QLatin1String("ActionResult(method: ");
    appendText(out, r.method);
    out += QLatin1String(", data: ");
    appendText(out, redactedForText(r.data));
    out += QLatin1String(", id: ");
    appendText(out, r.id);
    out += QLatin1String(", code: ");
    appendText(out, r.code);
    out += QLatin1Char(')');
}

} // namespace bw
