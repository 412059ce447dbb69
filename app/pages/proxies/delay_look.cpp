/*
 * Chooses a proxy card's look from the delay's presence, sign and size.
 */
#include "pages/proxies/delay_look.h"

namespace bw {

DelayLook delayLook(std::optional<qint64> value)
{
    if (!value)
        return {};
    if (*value == 0)
        return {DelayLook::Kind::ring, {}, {}};
    if (*value < 0)
        return {DelayLook::Kind::text, QStringLiteral("Timeout"), QStringLiteral("#F44336")};
    // 599 gets the first colour, 600 already the second.
    return {DelayLook::Kind::text, QString::number(*value) + QStringLiteral(" ms"),
            *value < 600 ? QStringLiteral("#4CAF50") : QStringLiteral("#C57F0A")};
}

} // namespace bw
