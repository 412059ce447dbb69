// Our own pictures: the seven empty states and the proxy icons, drawn in the
// four placeholder colours only, so that themeSvgText can recolour them.

#include "controls/empty_state_art.h"

#include <QHash>

namespace bw {
namespace {

const char *const kLog = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<rect x="52" y="34" width="96" height="132" rx="10" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4"/>
<rect x="66" y="54" width="18" height="8" rx="4" fill="#6750A4"/>
<rect x="90" y="54" width="44" height="8" rx="4" fill="#C4C7C5"/>
<rect x="66" y="76" width="18" height="8" rx="4" fill="#6750A4"/>
<rect x="90" y="76" width="34" height="8" rx="4" fill="#C4C7C5"/>
<rect x="66" y="98" width="18" height="8" rx="4" fill="#6750A4"/>
<rect x="90" y="98" width="44" height="8" rx="4" fill="#C4C7C5"/>
<rect x="66" y="120" width="18" height="8" rx="4" fill="#6750A4"/>
<rect x="90" y="120" width="24" height="8" rx="4" fill="#C4C7C5"/>
<circle cx="140" cy="146" r="22" fill="#FDF7FF" stroke="#6750A4" stroke-width="6"/>
<path d="M156 162 L172 178" stroke="#6750A4" stroke-width="8" stroke-linecap="round"/>
</svg>)svg";

const char *const kProxy = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<circle cx="100" cy="100" r="56" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4"/>
<ellipse cx="100" cy="100" rx="24" ry="56" fill="none" stroke="#C4C7C5" stroke-width="4"/>
<path d="M46 84 H154 M46 116 H154" stroke="#C4C7C5" stroke-width="4"/>
<path d="M58 62 L100 100 L146 70 M100 100 L128 148" fill="none" stroke="#6750A4" stroke-width="5" stroke-linecap="round"/>
<circle cx="58" cy="62" r="10" fill="#6750A4"/>
<circle cx="146" cy="70" r="10" fill="#6750A4"/>
<circle cx="128" cy="148" r="10" fill="#6750A4"/>
<circle cx="100" cy="100" r="13" fill="#FDF7FF" stroke="#6750A4" stroke-width="5"/>
</svg>)svg";

const char *const kData = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<rect x="40" y="44" width="120" height="112" rx="12" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4"/>
<rect x="58" y="110" width="16" height="30" rx="4" fill="#C4C7C5"/>
<rect x="84" y="86" width="16" height="54" rx="4" fill="#6750A4"/>
<rect x="110" y="98" width="16" height="42" rx="4" fill="#C4C7C5"/>
<rect x="136" y="70" width="10" height="70" rx="4" fill="#6750A4"/>
<path d="M56 80 L82 66 L108 76 L140 56" fill="none" stroke="#6750A4" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)svg";

const char *const kProfile = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<rect x="64" y="40" width="88" height="108" rx="10" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4"/>
<rect x="48" y="54" width="88" height="108" rx="10" fill="#FDF7FF" stroke="#6750A4" stroke-width="4"/>
<path d="M66 82 H118 M66 102 H110 M66 122 H96" stroke="#C4C7C5" stroke-width="6" stroke-linecap="round"/>
<circle cx="136" cy="140" r="20" fill="#6750A4"/>
<path d="M136 130 V150 M126 140 H146" stroke="#FDF7FF" stroke-width="5" stroke-linecap="round"/>
</svg>)svg";

const char *const kScript = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<rect x="38" y="48" width="124" height="104" rx="12" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4"/>
<path d="M38 70 H162" stroke="#C4C7C5" stroke-width="4"/>
<circle cx="52" cy="59" r="4" fill="#6750A4"/>
<circle cx="64" cy="59" r="4" fill="#C4C7C5"/>
<path d="M82 92 L66 110 L82 128 M118 92 L134 110 L118 128" fill="none" stroke="#6750A4" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M106 88 L94 132" stroke="#C4C7C5" stroke-width="6" stroke-linecap="round"/>
</svg>)svg";

const char *const kRule = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<path d="M100 36 L152 56 V98 C152 130 130 152 100 164 C70 152 48 130 48 98 V56 Z" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4" stroke-linejoin="round"/>
<path d="M72 80 H128 M72 102 H118" stroke="#C4C7C5" stroke-width="6" stroke-linecap="round"/>
<path d="M78 126 L94 140 L124 114" fill="none" stroke="#6750A4" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)svg";

const char *const kConnection = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<rect x="34" y="76" width="48" height="48" rx="10" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="4"/>
<rect x="118" y="76" width="48" height="48" rx="10" fill="#FDF7FF" stroke="#6750A4" stroke-width="4"/>
<path d="M86 90 H112 M104 82 L112 90 L104 98" fill="none" stroke="#6750A4" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M114 110 H88 M96 102 L88 110 L96 118" fill="none" stroke="#C4C7C5" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>
<circle cx="58" cy="100" r="8" fill="#C4C7C5"/>
<circle cx="142" cy="100" r="8" fill="#6750A4"/>
</svg>)svg";

const char *const kProxyDefault = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">
<circle cx="24" cy="24" r="20" fill="#E8DEF8"/>
<circle cx="24" cy="24" r="12" fill="none" stroke="#6750A4" stroke-width="3"/>
<ellipse cx="24" cy="24" rx="5" ry="12" fill="none" stroke="#6750A4" stroke-width="2.5"/>
<path d="M12 24 H36" stroke="#6750A4" stroke-width="2.5"/>
</svg>)svg";

const char *const kError = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">
<rect x="6" y="8" width="36" height="32" rx="4" fill="#FDF7FF" stroke="#C4C7C5" stroke-width="3"/>
<path d="M6 32 L16 22 L24 30 L20 36 M28 26 L34 20 L42 28" fill="none" stroke="#C4C7C5" stroke-width="3" stroke-linejoin="round"/>
<circle cx="34" cy="34" r="9" fill="#6750A4"/>
<path d="M34 29 V35" stroke="#FDF7FF" stroke-width="3" stroke-linecap="round"/>
<circle cx="34" cy="39" r="1.6" fill="#FDF7FF"/>
</svg>)svg";

} // namespace

std::optional<QString> bundledSvg(const QString &path)
{
    static const QHash<QString, const char *> assets = {
        {QStringLiteral("assets/images/empty/log.svg"), kLog},
        {QStringLiteral("assets/images/empty/proxy.svg"), kProxy},
        {QStringLiteral("assets/images/empty/data.svg"), kData},
        {QStringLiteral("assets/images/empty/profile.svg"), kProfile},
        {QStringLiteral("assets/images/empty/script.svg"), kScript},
        {QStringLiteral("assets/images/empty/rule.svg"), kRule},
        {QStringLiteral("assets/images/empty/connection.svg"), kConnection},
        {QStringLiteral("assets/images/icons/proxy_default.svg"), kProxyDefault},
        {QStringLiteral("assets/images/icons/error.svg"), kError},
    };
    const auto hit = assets.constFind(path);
    if (hit == assets.constEnd())
        return std::nullopt;
    return QString::fromUtf8(*hit);
}

} // namespace bw
