#pragma once

// Colour schemes generated from one seed colour, for the light and the dark
// look. Qt's Material style takes only an accent; the app draws with a full
// set of colour roles, so the tonal palettes and the roles are computed here.
//
// A tonal palette keeps a hue and a chroma and varies the tone from 0 (black)
// to 100 (white). Tone is CIE L*, as in Material's palettes; hue and chroma are
// taken in CIE LCh(ab), which stands in for CAM16's and is close enough for
// choosing colours of one family. A chroma the sRGB gamut cannot show at a
// tone is reduced until the colour fits.

#include "models/records/enums_settings.h"
#include "models/records/platform_ui.h"
#include "models/values/record.h"

#include <QtGlobal>

namespace bw {

// Hue (degrees), chroma and tone (L*) of an sRGB colour.
struct Hct
{
    double hue = 0;
    double chroma = 0;
    double tone = 0;
};

Hct hctFromArgb(quint32 argb);
// The opaque sRGB colour closest to the given hue and tone, with at most the
// given chroma.
quint32 argbFromHct(double hue, double chroma, double tone);

class TonalPalette
{
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    quint32 tone(double t) const { return argbFromHct(m_hue, m_chroma, t); }
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue = 0;
    double m_chroma = 0;
};

// The colour roles, each an opaque ARGB value.
struct ColorScheme
{
    Brightness brightness = Brightness::light;
    quint32 primary = 0;
    quint32 onPrimary = 0;
    quint32 primaryContainer = 0;
    quint32 onPrimaryContainer = 0;
    quint32 secondary = 0;
    quint32 onSecondary = 0;
    quint32 secondaryContainer = 0;
    quint32 onSecondaryContainer = 0;
    quint32 tertiary = 0;
    quint32 onTertiary = 0;
    quint32 tertiaryContainer = 0;
    quint32 onTertiaryContainer = 0;
    quint32 error = 0;
    quint32 onError = 0;
    quint32 errorContainer = 0;
    quint32 onErrorContainer = 0;
    quint32 background = 0;
    quint32 onBackground = 0;
    quint32 surface = 0;
    quint32 onSurface = 0;
    quint32 surfaceVariant = 0;
    quint32 onSurfaceVariant = 0;
    quint32 outline = 0;
    quint32 outlineVariant = 0;
    quint32 shadow = 0;
    quint32 scrim = 0;
    quint32 inverseSurface = 0;
    quint32 onInverseSurface = 0;
    quint32 inversePrimary = 0;
    quint32 surfaceTint = 0;
    bool operator==(const ColorScheme &) const = default;
};
BOOST_DESCRIBE_STRUCT(ColorScheme, (),
                      (brightness, primary, onPrimary, primaryContainer, onPrimaryContainer, secondary, onSecondary,
                       secondaryContainer, onSecondaryContainer, tertiary, onTertiary, tertiaryContainer,
                       onTertiaryContainer, error, onError, errorContainer, onErrorContainer, background,
                       onBackground, surface, onSurface, surfaceVariant, onSurfaceVariant, outline, outlineVariant,
                       shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint))

// The seed as the theme stores it (a 64-bit setting holding 32-bit ARGB).
inline quint32 seedFromSetting(qint64 primaryColor)
{
    return quint32(quint64(primaryColor) & 0xFFFFFFFFu);
}

ColorScheme generateColorScheme(quint32 seedArgb, Brightness brightness, SchemeVariant variant);

} // namespace bw
