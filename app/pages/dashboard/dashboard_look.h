#pragma once

// The dashboard's texts, sizes and colours as pure functions: the title, the
// run time, the text metrics of the current text scale, and how the connect
// block and the line row look in each state. Colours are either a colour role
// of the theme by name ("primaryContainer") or a fixed "#AARRGGBB".

#include "models/records/account_records.h"
#include "system_proxy/connect_button.h"
#include "models/state/current_proxy_latency.h"
#include "models/state/text_metrics.h"
#include "models/state/text_metrics.h"

#include <QString>

#include <functional>
#include <optional>

namespace bw {

QString dashboardTitle(const std::optional<UserInfo> &user);

// HH:MM:SS, capped at 99:59:59; nothing running reads 00:00:00.
QString formatRunTime(std::optional<qint64> ms);

// s is the text scale in effect.
double textScaleFactor(double s, double n);
double cardWidthForColumns(double s, int n);
double defaultCardPadding(double s);

// The names under which measured line heights are kept.
inline constexpr const char *kBodyMediumHeight = "bodyMediumHeight";
inline constexpr const char *kBodySmallHeight = "bodySmallHeight";
inline constexpr const char *kLabelSmallHeight = "labelSmallHeight";
inline constexpr const char *kTitleMediumHeight = "titleMediumHeight";

// The height kept under name in the context's cache; measure runs only when
// the context has none yet. Without a context it measures every time.
double measureLineHeight(TextMeasurer *context, const QString &name, const std::function<double()> &measure);

struct TextStyle
{
    std::optional<quint32> argb;
    double fontSize = 14;
    int weight = 400;
    bool operator==(const TextStyle &) const = default;
};
TextStyle mutedTextStyle(TextStyle style);
TextStyle resizedTextStyle(TextStyle style, double n);

struct ConnectLook
{
    QString background;
    QString foreground;
    QString pillBackground;
    QString pillText;
    bool busy = false;
    bool connected = false;
    // The glow under the button, in the background colour.
    bool glow = false;
    // The green dot before the label.
    bool dot = false;
    // Code point of the icon; none while the ring shows.
    std::optional<uint> icon;
};
ConnectLook connectLook(ConnectButtonState state);

struct LatencyLook
{
    enum class Kind { none, checking, delay, unstable };
    Kind kind = Kind::none;
    QString text;
    QString color;
    double opacity = 1.0;
};
// What follows the line's name; the name itself shows whenever it is set.
LatencyLook latencyLook(const CurrentProxyLatency &latency);

} // namespace bw
