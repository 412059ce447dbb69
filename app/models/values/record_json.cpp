/*
 * Derives a JSON key from a record's field name in the chosen style.
 */
#include "models/values/record_json.h"

namespace bw {

std::string styledKey(std::string_view field, KeyStyle style)
{
    if (style == KeyStyle::camelCase)
        return std::string(field);
    const char sep = style == KeyStyle::snakeCase ? '_' : '-';
    std::string out;
    out.reserve(field.size() + 4);
    for (char c : field) {
        if (c >= 'A' && c <= 'Z') {
            // Each capital splits, so "dnsURL" gives "dns_u_r_l"; a leading one is only lowered.
            if (!out.empty())
                out += sep;
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace bw
