/*
 * Works out the dashboard's title, run time, sizes and state colours without keeping any state of
 * its own; the one thing written is the line-height cache of the measurer passed in. The size
 * functions share growth(), which follows the text scale at half its pace. Both look functions
 * start from a default look and fill in what the state calls for, so fields they leave alone keep
 * the defaults declared in the header.
 */
#include "pages/dashboard/dashboard_look.h"

#include "models/state/account_session.h"

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

// The fixed colours of the block, from the Material palette.
const QString kGreen500 = QStringLiteral("#FF4CAF50");
// The tints repeat the RGB of their base colour with a low alpha: 0x1F is 31 of 255, about 12 %,
// and 0x24 is 36, about 14 %.
const QString kGreen500Tint = QStringLiteral("#1F4CAF50");
const QString kLookGreen700 = QStringLiteral("#FF388E3C");
const QString kOrange500 = QStringLiteral("#FFFF9800");
const QString kOrange500Tint = QStringLiteral("#24FF9800");
const QString kLookOrange700 = QStringLiteral("#FFF57C00");
const QString kOrange700Tint = QStringLiteral("#1FF57C00");
const QString kOrange800 = QStringLiteral("#FFEF6C00");
const QString kRed500 = QStringLiteral("#FFF44336");
const QString kWhite = QStringLiteral("#FFFFFFFF");
// The scheme has no surface-container roles; the variant surface is nearest.
const QString kSurfaceHighest = QStringLiteral("surfaceVariant");

// Puts a zero in front and keeps the last two characters: 7 gives "07", and 42 gives "42" out of
// "042". It fits 0 to 99 only, as a longer number loses its leading digits.
QString twoDigits(qint64 n)
{
    return (QStringLiteral("0") + QString::number(n)).right(2);
}

// Halves the scale's distance from 1: 1.2 gives 1.1 and 0.8 gives 0.9.
double growth(double s)
{
    return (s - 1) * 0.5 + 1;
}

} // namespace

QString dashboardTitle(const std::optional<UserInfo> &user)
{
    return user && isEnterprisePlanType(user->planType) ? QStringLiteral("Brindlewave企业仪表盘")
                                                        : QStringLiteral("Brindlewave仪表盘");
}

QString formatRunTime(std::optional<qint64> ms)
{
    if (!ms)
        return QStringLiteral("00:00:00");
    // For 3725000 ms t is 3725: hours are 1, minutes are 62 modulo 60 = 2 and seconds are 5, which
    // reads 01:02:05.
    const double t = double(*ms) / 1000.0;
    const auto hours = qint64(std::floor(t / 3600));
    // From 100 hours on twoDigits() would cut the hours to "00", so the text stops at the cap.
    if (hours > 99)
        return QStringLiteral("99:59:59");
    const auto minutes = qint64(std::floor(std::fmod(t / 60, 60)));
    const auto seconds = qint64(std::floor(std::fmod(t, 60)));
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

// Shrinks but never enlarges: at a text scale of 1.4 the factor is capped and n comes back as it
// is, at 0.8 the result is 0.9 n.
double textScaleFactor(double s, double n)
{
    return n * std::min(1.0, growth(s));
}

// Counts n columns with a gap each and takes the last gap off: at scale 1 two columns give 2 * 174
// - 14 = 334. Columns widen with the scale while the gap never exceeds 14. For n = 0 the sum is
// negative and becomes 0.
double cardWidthForColumns(double s, int n)
{
    const double f = growth(s);
    const double g = std::min(1.0, f);
    return std::max(0.0, n * (160 * f + 14 * g) - 14 * g);
}

double defaultCardPadding(double s)
{
    return textScaleFactor(s, 16);
}

// The name is the whole key and a kept height is never measured again here, so within one context
// a name has to stand for one style at one text scale.
double measureLineHeight(TextMeasurer *context, const QString &name, const std::function<double()> &measure)
{
    if (context == nullptr)
        return measure();
    const auto hit = context->cache.constFind(name);
    if (hit != context->cache.constEnd())
        return *hit;
    const double height = measure();
    context->cache.insert(name, height);
    return height;
}

// The alpha is replaced by 204 of 255 (80 %), not multiplied, so 0x80112233 becomes the more
// opaque 0xCC112233. A style without a colour stays without one.
TextStyle mutedTextStyle(TextStyle style)
{
    if (style.argb)
        style.argb = (*style.argb & 0x00FFFFFFu) | (204u << 24);
    return style;
}

TextStyle resizedTextStyle(TextStyle style, double n)
{
    style.fontSize += n;
    return style;
}

ConnectLook connectLook(ConnectButtonState state)
{
    ConnectLook look;
    using S = ConnectButtonState;
    look.busy = state == S::connecting || state == S::disconnecting || state == S::autoRecovering ||
                state == S::preparing;
    look.connected = state == S::connected || state == S::connectedWithProxyDegraded;
    look.glow = !look.connected;
    // Stricter than connected: the degraded state counts as connected but gets no dot.
    look.dot = state == S::connected;
    if (!look.busy)
        look.icon = state == S::failed ? 0xF00C1u : 0xF00B8u;
    // Without a default branch, a compiler that checks enum switches can point out a newly added
    // state that has no colours yet.
    switch (state) {
    case S::autoRecovering:
    case S::preparing:
    case S::connecting:
        look.background = look.pillBackground = QStringLiteral("primaryContainer");
        look.foreground = look.pillText = QStringLiteral("onPrimaryContainer");
        break;
    case S::disconnecting:
        look.background = look.pillBackground = kSurfaceHighest;
        look.foreground = look.pillText = QStringLiteral("onSurfaceVariant");
        break;
    case S::failed:
        look.background = kLookOrange700;
        look.foreground = kWhite;
        look.pillBackground = kOrange700Tint;
        look.pillText = kLookOrange700;
        break;
    case S::connected:
        look.background = kGreen500;
        look.foreground = kWhite;
        look.pillBackground = kGreen500Tint;
        look.pillText = kLookGreen700;
        break;
    case S::connectedWithProxyDegraded:
        look.background = kOrange500;
        look.foreground = kWhite;
        look.pillBackground = kOrange500Tint;
        look.pillText = kOrange800;
        break;
    case S::disconnected:
        look.background = QStringLiteral("primary");
        look.foreground = QStringLiteral("onPrimary");
        look.pillBackground = kSurfaceHighest;
        look.pillText = QStringLiteral("onSurface");
        break;
    }
    return look;
}

LatencyLook latencyLook(const CurrentProxyLatency &latency)
{
    using F = CurrentProxyLatencyStatus;
    LatencyLook look;
    switch (latency.freshness) {
    case F::checking:
        look.kind = LatencyLook::Kind::checking;
        look.text = QStringLiteral("正在检查");
        look.color = QStringLiteral("onSurfaceVariant");
        look.opacity = 0.7;
        break;
    case F::fresh:
    case F::stale:
        // A missing, zero or negative delay falls through to the default look, kind none with no
        // text.
        if (latency.delayMs && *latency.delayMs > 0) {
            const qint64 ms = *latency.delayMs;
            look.kind = LatencyLook::Kind::delay;
            look.text = QString::number(ms) + QStringLiteral("ms");
            // The limits belong to the slower class: 199 ms is green, 200 and 499 are orange, 500
            // is red.
            look.color = ms < 200 ? kGreen500 : ms < 500 ? kOrange500 : kRed500;
            // A stale delay keeps its number and colour and is only dimmed.
            look.opacity = latency.freshness == F::stale ? 0.55 : 1.0;
        }
        break;
    case F::unstable:
        look.kind = LatencyLook::Kind::unstable;
        look.text = QStringLiteral("暂时无响应");
        look.color = kOrange500;
        break;
    case F::unknown:
    case F::unsupported:
        break;
    }
    return look;
}

} // namespace bw
