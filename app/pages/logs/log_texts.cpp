/*
 * Filters log lines by level and search text, picks a colour for each level, and renders lines and
 * a file name for the export. Filtering works on the enumerator's name as text, so keywords have
 * to be spelled like the enumerators. Most colours are fixed strings; the warning colour is
 * computed by a trip through HSL and back.
 */
#include "pages/logs/log_texts.h"

#include "models/values/enum_support.h"

#include <algorithm>
#include <cmath>

namespace bw {

namespace {

QString levelName(LogLevel level)
{
    const std::string_view name = memberName(level);
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString hexColor(double r, double g, double b)
{
    // Clamping first keeps small rounding errors from leaving 0 to 255, which would break the
    // two-digit form. 0.5 gives 127.5, rounded to 128, hex 80.
    auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(r), 2, 16, QLatin1Char('0'))
        .arg(channel(g), 2, 16, QLatin1Char('0'))
        .arg(channel(b), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The colour with its HSL lightness moved by delta (clamped to 0..1).
QString withLightness(unsigned rgb, double delta)
{
    const double r = ((rgb >> 16) & 0xFF) / 255.0;
    const double g = ((rgb >> 8) & 0xFF) / 255.0;
    const double b = (rgb & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double chroma = max - min;
    double hue = 0;
    if (chroma > 0) {
        // The strongest channel selects the base angle and the other two the offset. For 0xFFAB40
        // red leads: 60 * (171 - 64) / 191 is about 33.6 degrees.
        if (max == r)
            hue = 60 * std::fmod((g - b) / chroma, 6.0);
        else if (max == g)
            hue = 60 * ((b - r) / chroma + 2);
        else
            hue = 60 * ((r - g) / chroma + 4);
    }
    // fmod() keeps the sign of its dividend, so a red with more blue than green comes out
    // negative: -30 becomes 330.
    if (hue < 0)
        hue += 360;
    const double lightness = (max + min) / 2;
    // Black and white have no saturation, and the divisor would be 0 for them.
    const double saturation = (lightness == 0 || lightness == 1) ? 0 : chroma / (1 - std::fabs(2 * lightness - 1));
    const double l = std::clamp(lightness + delta, 0.0, 1.0);
    const double c = (1 - std::fabs(2 * l - 1)) * saturation;
    const double x = c * (1 - std::fabs(std::fmod(hue / 60, 2.0) - 1));
    // Added to all three channels, m puts the midpoint of the strongest and the weakest at the new
    // lightness.
    const double m = l - c / 2;
    double rr = 0, gg = 0, bb = 0;
    // In each 60-degree sector one channel gets c, one x and the third stays 0; at 33.6 degrees
    // red gets c and green x.
    if (hue < 60) {
        rr = c, gg = x;
    } else if (hue < 120) {
        rr = x, gg = c;
    } else if (hue < 180) {
        gg = c, bb = x;
    } else if (hue < 240) {
        gg = x, bb = c;
    } else if (hue < 300) {
        rr = x, bb = c;
    } else {
        rr = c, bb = x;
    }
    return hexColor(rr + m, gg + m, bb + m);
}

} // namespace

QList<Log> filterLogs(const LogsState &state)
{
    const QString query = state.query.toLower();
    QList<Log> visible;
    for (const Log &log : state.logs) {
        const QString name = levelName(log.logLevel);
        // A line is dropped as soon as one keyword differs from its level name. No keywords let
        // every line through, and two different ones match none.
        if (std::any_of(state.keywords.cbegin(), state.keywords.cend(), [&](const QString &k) { return k != name; }))
            continue;
        // The payload is lowercased to match the query, while the name is compared as it is. An
        // empty query is contained in every text and so hides nothing.
        if (log.payload.toLower().contains(query) || name.contains(query))
            visible.append(log);
    }
    return visible;
}

QString logLevelColor(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("#BDBDBD");
    case LogLevel::info:
        // An empty string means the level has no colour of its own.
        return {};
    case LogLevel::warning:
        // Lightness falls from about 0.625 to 0.525 with the hue kept, which gives #FF950D.
        return withLightness(0xFFAB40, -0.10);
    case LogLevel::error:
        return QStringLiteral("#FF5252");
    case LogLevel::silent:
        return QStringLiteral("#616161");
    }
    return {};
}

QString logTextForm(const Log &log)
{
    return QStringLiteral("Log(logLevel: ") + enumText(log.logLevel) + QStringLiteral(", payload: ") + log.payload +
           QStringLiteral(", dateTime: ") + log.dateTime + QLatin1Char(')');
}

QString joinLogLines(const QList<Log> &logs)
{
    QStringList lines;
    lines.reserve(logs.size());
    for (const Log &log : logs)
        lines.append(logTextForm(log));
    // The break goes between entries, with none after the last; an empty list gives an empty text.
    // A payload with line breaks spans several lines.
    return lines.join(QLatin1Char('\n'));
}

QString logExportFileName(const QDateTime &localNow)
{
    // The name carries the day but no time, so two exports on one day propose the same name.
    return QStringLiteral("Vornell_") + localNow.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

} // namespace bw
