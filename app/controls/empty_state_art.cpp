/*
 * Recolours SVG text, builds star outlines as SVG path data, looks up the art for a kind of empty
 * page and tells embedded icon data from an address. The functions keep no changing state, so they
 * can be called in any order. A found art carries an EmptyStateStar, which is the input
 * starBorderPath takes.
 */
#include "controls/empty_state_art.h"

#include <QList>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bw {

// Alpha is dropped and zeros pad to six digits: 0xFF00000A gives #00000A.
QString hexRgb(quint32 argb)
{
    return QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QString themeSvgText(QString svg, const SvgThemeColors &colors)
{
    // One pass over the text, so a colour written in cannot be replaced again
    // when it happens to equal a later placeholder.
    static const QString placeholders[] = {QStringLiteral("#E8DEF8"), QStringLiteral("#6750A4"),
                                           QStringLiteral("#FDF7FF"), QStringLiteral("#C4C7C5")};
    // Pairs with the placeholders by index, so both arrays and the loop's bound of 4 must change
    // together.
    const QString replacements[] = {hexRgb(colors.secondaryContainer), hexRgb(colors.primary),
                                    hexRgb(colors.surface), hexRgb(colors.outlineVariant)};
    QString out;
    out.reserve(svg.size());
    qsizetype i = 0;
    while (i < svg.size()) {
        bool replaced = false;
        if (svg.at(i) == QLatin1Char('#')) {
            for (int k = 0; k < 4; ++k) {
                // The comparison is case-sensitive, so a lower-case colour stays as it is. Near
                // the end of the text the slice is shorter than 7 and cannot match.
                if (QStringView(svg).mid(i, 7) == placeholders[k]) {
                    out += replacements[k];
                    i += 7;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += svg.at(i++);
    }
    return out;
}

QString starBorderPath(const EmptyStateStar &star, double width, double height)
{
    const int points = std::max(2, star.points);
    const int count = 2 * points;
    const double radius = std::min(width, height) / 2;
    // Also keeps the divisions by radius below away from zero.
    if (radius <= 0)
        return {};
    const double inner = radius * std::clamp(star.innerRadiusRatio, 0.0, 1.0);
    const double squash = std::clamp(star.squash, 0.0, 1.0);
    // Squash blends from a regular star (0) to one stretched to the box (1). At 200 by 100 the
    // radius is 50, so squash 1 gives sx 2 and sy 1, and squash 0.5 gives sx 1.5.
    const double sx = 1 + ((width / 2) / radius - 1) * squash;
    const double sy = 1 + ((height / 2) / radius - 1) * squash;
    // SVG's y axis points down, so -π/2 puts the first tip at the top before rotation.
    const double start = -std::numbers::pi / 2 + star.rotation;

    QList<QPointF> corners;
    for (int i = 0; i < count; ++i) {
        const double a = start + i * std::numbers::pi / points;
        // Even corners are tips and odd ones valleys; five points give ten corners 36 degrees
        // apart.
        const double r = i % 2 == 0 ? radius : inner;
        corners.append(QPointF(width / 2 + std::cos(a) * r * sx, height / 2 + std::sin(a) * r * sy));
    }
    // Each corner is cut back along both edges by its rounding times half the
    // shorter edge and joined by a curve through the corner.
    const auto length = [](QPointF v) { return std::hypot(v.x(), v.y()); };
    // QString::number ignores the locale and writes a decimal point, as path data requires.
    const auto number = [](double v) { return QString::number(v, 'f', 2); };
    QString path;
    for (int i = 0; i < count; ++i) {
        const QPointF here = corners[i];
        // Adding count - 1 instead of subtracting 1 keeps the index from going negative at corner
        // 0.
        const QPointF before = corners[(i + count - 1) % count];
        const QPointF after = corners[(i + 1) % count];
        const double rounding = std::clamp(i % 2 == 0 ? star.pointRounding : star.valleyRounding, 0.0, 1.0);
        const double toBefore = length(before - here);
        const double toAfter = length(after - here);
        // At most half an edge, so the cuts from its two ends cannot overlap. Edges of 10 and 6
        // with rounding 0.5 give 1.5.
        const double cut = rounding * 0.5 * std::min(toBefore, toAfter);
        // Coinciding corners have no direction to cut along, and dividing by their distance would
        // fail.
        const QPointF a = toBefore > 0 ? here + (before - here) * (cut / toBefore) : here;
        const QPointF b = toAfter > 0 ? here + (after - here) * (cut / toAfter) : here;
        path += (i == 0 ? QStringLiteral("M ") : QStringLiteral(" L ")) + number(a.x()) + QLatin1Char(' ') + number(a.y());
        path += QStringLiteral(" Q ") + number(here.x()) + QLatin1Char(' ') + number(here.y()) + QLatin1Char(' ')
                + number(b.x()) + QLatin1Char(' ') + number(b.y());
    }
    return path + QStringLiteral(" Z");
}

std::optional<EmptyStateArt> emptyStateArt(const QString &kind)
{
    struct Row {
        const char *kind;
        EmptyStateStar star;
    };
    // The star values follow EmptyStateStar's field order, so reordering its fields would change
    // these shapes.
    static const Row rows[] = {
        {"log", {5, 0.8, 0.7, 0.1, 0, 0.5}},
        {"proxy", {12, 0.8, 0.5, 0.4, 0, 0.6}},
        {"data", {3, 1.0, 0.3, 0.5, 0, 0.2}},
        {"profile", {8, 0.6, 1.0, 0.0, 0, 1.0}},
        {"script", {3, 0.6, 0.6, 0.2, 0, 0.1}},
        {"rule", {7, 0.3, 0.9, 0.1, 0, 0.0}},
        {"connection", {4, 0.1, 1.0, 0.0, 0.7853981633974483, 1.0}},
    };
    for (const Row &row : rows) {
        if (kind == QLatin1String(row.kind)) {
            // `kind` enters the path only after matching a row; other kinds give no art.
            return EmptyStateArt{QStringLiteral("assets/images/empty/") + kind + QStringLiteral(".svg"), row.star,
                                 kind == QLatin1String("log")};
        }
    }
    return std::nullopt;
}

ProxyIconSource readProxyIconSource(const QString &source)
{
    if (source.isEmpty())
        return {};
    const QLatin1String marker("base64,");
    const qsizetype at = source.indexOf(marker);
    if (at >= 0) {
        // Decoding is strict, so surrounding whitespace is trimmed first. A payload that is
        // malformed or decodes to nothing falls through, and the whole source is returned as an
        // address.
        const auto decoded = QByteArray::fromBase64Encoding(source.mid(at + marker.size()).trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            return {ProxyIconSource::Kind::image, decoded.decoded, {}};
    }
    return {ProxyIconSource::Kind::address, {}, source};
}

} // namespace bw
