#include "models/records/color_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bw {

namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white, Y = 100.
constexpr double kWhiteX = 95.047;
constexpr double kWhiteY = 100.0;
constexpr double kWhiteZ = 108.883;

double linearized(int channel)
{
    const double c = channel / 255.0;
    return 100.0 * (c <= 0.040449936 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Linear channel (0 to 100) to an 8-bit sRGB channel, clamped.
int delinearized(double linear)
{
    const double c = linear / 100.0;
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    const double cube = ft * ft * ft;
    return cube > e ? cube : (116.0 * ft - 16.0) / k;
}

// L*, a*, b* to linear sRGB (0 to 100 each, possibly out of range).
std::array<double, 3> linearRgbFromLab(double l, double a, double b)
{
    const double fy = (l + 16.0) / 116.0;
    const double fx = a / 500.0 + fy;
    const double fz = fy - b / 200.0;
    const double x = labInvF(fx) * kWhiteX;
    const double y = labInvF(fy) * kWhiteY;
    const double z = labInvF(fz) * kWhiteZ;
    return {3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z,
            -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z,
            0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z};
}

bool inGamut(const std::array<double, 3> &rgb)
{
    constexpr double slack = 0.01;
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -slack && c <= 100.0 + slack; });
}

quint32 argbFromLinear(const std::array<double, 3> &rgb)
{
    return 0xFF000000u | (quint32(delinearized(rgb[0])) << 16) | (quint32(delinearized(rgb[1])) << 8) |
           quint32(delinearized(rgb[2]));
}

double sanitizedHue(double degrees)
{
    const double h = std::fmod(degrees, 360.0);
    return h < 0 ? h + 360.0 : h;
}

struct Palettes
{
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
};

Palettes palettesFor(const Hct &source, SchemeVariant variant)
{
    const double h = source.hue;
    const double c = source.chroma;
    auto p = [](double hue, double chroma) { return TonalPalette(sanitizedHue(hue), chroma); };
    switch (variant) {
    case SchemeVariant::monochrome:
        return {p(h, 0), p(h, 0), p(h, 0), p(h, 0), p(h, 0)};
    case SchemeVariant::neutral:
        return {p(h, 12), p(h, 8), p(h, 16), p(h, 2), p(h, 2)};
    case SchemeVariant::vibrant:
        return {p(h, 200), p(h + 15, 24), p(h + 30, 32), p(h, 10), p(h, 12)};
    case SchemeVariant::expressive:
        return {p(h + 240, 40), p(h + 15, 24), p(h + 60, 32), p(h + 15, 8), p(h + 15, 12)};
    case SchemeVariant::rainbow:
        return {p(h, 48), p(h, 16), p(h + 60, 24), p(h, 0), p(h, 0)};
    case SchemeVariant::fruitSalad:
        return {p(h - 50, 48), p(h - 50, 36), p(h, 36), p(h, 10), p(h, 16)};
    case SchemeVariant::content:
    case SchemeVariant::fidelity:
        // Stay close to the seed itself, however muted or vivid it is.
        return {p(h, c), p(h, std::max(c - 32.0, c * 0.5)), p(h + 60, std::max(c - 32.0, c * 0.5)), p(h, c / 8.0),
                p(h, c / 8.0 + 4.0)};
    case SchemeVariant::tonalSpot:
        break;
    }
    return {p(h, 36), p(h, 16), p(h + 60, 24), p(h, 6), p(h, 8)};
}

} // namespace

Hct hctFromArgb(quint32 argb)
{
    const double r = linearized(int((argb >> 16) & 0xFF));
    const double g = linearized(int((argb >> 8) & 0xFF));
    const double b = linearized(int(argb & 0xFF));
    const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
    const double fx = labF(x / kWhiteX);
    const double fy = labF(y / kWhiteY);
    const double fz = labF(z / kWhiteZ);
    const double l = 116.0 * fy - 16.0;
    const double a = 500.0 * (fx - fy);
    const double bb = 200.0 * (fy - fz);
    Hct out;
    out.tone = l;
    out.chroma = std::hypot(a, bb);
    out.hue = sanitizedHue(std::atan2(bb, a) * 180.0 / kPi);
    return out;
}

quint32 argbFromHct(double hue, double chroma, double tone)
{
    if (tone <= 0.0001)
        return 0xFF000000u;
    if (tone >= 99.9999)
        return 0xFFFFFFFFu;
    const double rad = sanitizedHue(hue) * kPi / 180.0;
    auto at = [&](double c) { return linearRgbFromLab(tone, c * std::cos(rad), c * std::sin(rad)); };
    auto best = at(std::max(chroma, 0.0));
    if (!inGamut(best)) {
        // The largest chroma that still fits, by bisection.
        double lo = 0.0;
        double hi = chroma;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2.0;
            (inGamut(at(mid)) ? lo : hi) = mid;
        }
        best = at(lo);
    }
    return argbFromLinear(best);
}

ColorScheme generateColorScheme(quint32 seedArgb, Brightness brightness, SchemeVariant variant)
{
    const Palettes pal = palettesFor(hctFromArgb(seedArgb), variant);
    // Material's error red (tone 40 of its error palette) fixes the error hue
    // and chroma in the space used here.
    static const Hct errorSeed = hctFromArgb(0xFFBA1A1A);
    const TonalPalette errorPal(errorSeed.hue, errorSeed.chroma);
    const bool dark = brightness == Brightness::dark;
    auto t = [dark](double light, double darkTone) { return dark ? darkTone : light; };

    ColorScheme s;
    s.brightness = brightness;
    s.primary = pal.primary.tone(t(40, 80));
    s.onPrimary = pal.primary.tone(t(100, 20));
    s.primaryContainer = pal.primary.tone(t(90, 30));
    s.onPrimaryContainer = pal.primary.tone(t(10, 90));
    s.secondary = pal.secondary.tone(t(40, 80));
    s.onSecondary = pal.secondary.tone(t(100, 20));
    s.secondaryContainer = pal.secondary.tone(t(90, 30));
    s.onSecondaryContainer = pal.secondary.tone(t(10, 90));
    s.tertiary = pal.tertiary.tone(t(40, 80));
    s.onTertiary = pal.tertiary.tone(t(100, 20));
    s.tertiaryContainer = pal.tertiary.tone(t(90, 30));
    s.onTertiaryContainer = pal.tertiary.tone(t(10, 90));
    s.error = errorPal.tone(t(40, 80));
    s.onError = errorPal.tone(t(100, 20));
    s.errorContainer = errorPal.tone(t(90, 30));
    s.onErrorContainer = errorPal.tone(t(10, 90));
    s.background = pal.neutral.tone(t(99, 10));
    s.onBackground = pal.neutral.tone(t(10, 90));
    s.surface = pal.neutral.tone(t(99, 10));
    s.onSurface = pal.neutral.tone(t(10, 90));
    s.surfaceVariant = pal.neutralVariant.tone(t(90, 30));
    s.onSurfaceVariant = pal.neutralVariant.tone(t(30, 80));
    s.outline = pal.neutralVariant.tone(t(50, 60));
    s.outlineVariant = pal.neutralVariant.tone(t(80, 30));
    s.shadow = pal.neutral.tone(0);
    s.scrim = pal.neutral.tone(0);
    s.inverseSurface = pal.neutral.tone(t(20, 90));
    s.onInverseSurface = pal.neutral.tone(t(95, 20));
    s.inversePrimary = pal.primary.tone(t(80, 40));
    s.surfaceTint = s.primary;
    return s;
}

} // namespace bw
