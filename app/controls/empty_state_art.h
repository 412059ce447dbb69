#pragma once

// The pictures of the empty states and the proxy icons: the themed SVG text,
// the star-shaped backdrops, our bundled assets, and how a proxy icon's source
// is read.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace bw {

// The scheme's colours (ARGB) put in place of the assets' placeholders.
struct SvgThemeColors {
    quint32 secondaryContainer = 0;
    quint32 primary = 0;
    quint32 surface = 0;
    quint32 outlineVariant = 0;
};

// Every "#E8DEF8", "#6750A4", "#FDF7FF" and "#C4C7C5" replaced by the
// secondary-container, primary, surface and outline-variant colour, each
// written "#RRGGBB" (alpha dropped).
QString themeSvgText(QString svg, const SvgThemeColors &colors);

// "#RRGGBB" of an ARGB colour.
QString hexRgb(quint32 argb);

struct EmptyStateStar {
    int points = 5;
    double innerRadiusRatio = 0.4;
    double pointRounding = 0;
    double valleyRounding = 0;
    double rotation = 0;  // radians, clockwise from the top
    double squash = 0;    // 0 keeps the star regular, 1 stretches it to the box
};

// An SVG path of the star inside a width by height box.
QString starBorderPath(const EmptyStateStar &star, double width, double height);

struct EmptyStateArt {
    QString asset;
    EmptyStateStar star;
    bool primaryBackdrop = false;  // else the secondary-container colour
};

// One of "log", "proxy", "data", "profile", "script", "rule", "connection".
std::optional<EmptyStateArt> emptyStateArt(const QString &kind);

// The text of a bundled picture ("assets/images/empty/log.svg", ...,
// "assets/images/icons/proxy_default.svg", "assets/images/icons/error.svg").
std::optional<QString> bundledSvg(const QString &path);

struct ProxyIconSource {
    enum class Kind { defaultIcon, image, address };
    Kind kind = Kind::defaultIcon;
    QByteArray image;  // decoded bytes, for Kind::image
    QString address;   // for Kind::address
    bool operator==(const ProxyIconSource &) const = default;
};

// Empty: the default icon. Holding "base64,": the standard Base64 after it,
// decoded, or the whole source as an address when that does not decode. Else
// an address.
ProxyIconSource readProxyIconSource(const QString &source);

} // namespace bw
