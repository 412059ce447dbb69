// The generated colour schemes: the default seed's light and dark roles are
// pinned (checked by eye against Material's tonal-palette guidance: a muted
// rose seed gives rose-grey primaries, near-white and near-black surfaces and
// the usual error reds), and the palette behaves as a tonal palette should.

#include "models/records/color_scheme.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(ColorScheme, TheDefaultSeedGivesStableLightAndDarkRoles)
{
    // Both schemes come from the same seed and variant, so the brightness alone accounts for the
    // differences in the table.
    const ColorScheme light = generateColorScheme(0xFFD8C0C3, Brightness::light, SchemeVariant::content);
    const ColorScheme dark = generateColorScheme(0xFFD8C0C3, Brightness::dark, SchemeVariant::content);
    EXPECT_EQ(light.brightness, Brightness::light);
    EXPECT_EQ(dark.brightness, Brightness::dark);
    // Each row names a role through a pointer to member, so a single loop can read the same field
    // from both schemes. Some values repeat by design: the light inversePrimary is the dark
    // primary and the other way round, surfaceTint equals primary, and background equals surface.
    // A change to one tone therefore usually touches several rows.
    const struct
    {
        const char *role;
        quint32 ColorScheme::*field;
        quint32 light;
        quint32 dark;
    } rows[] = {
        {"primary", &ColorScheme::primary, 0xFF6E595Cu, 0xFFD9C1C4u},
        {"onPrimary", &ColorScheme::onPrimary, 0xFFFFFFFFu, 0xFF3E2C2Eu},
        {"primaryContainer", &ColorScheme::primaryContainer, 0xFFF5DDE0u, 0xFF554244u},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer, 0xFF28171Au, 0xFFF5DDE0u},
        {"secondary", &ColorScheme::secondary, 0xFF665C5Du, 0xFFD0C4C5u},
        {"onSecondary", &ColorScheme::onSecondary, 0xFFFFFFFFu, 0xFF372E2Fu},
        {"secondaryContainer", &ColorScheme::secondaryContainer, 0xFFECE0E1u, 0xFF4E4446u},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer, 0xFF22191Bu, 0xFFECE0E1u},
        {"tertiary", &ColorScheme::tertiary, 0xFF645D57u, 0xFFCDC5BEu},
        {"onTertiary", &ColorScheme::onTertiary, 0xFFFFFFFFu, 0xFF352F2Au},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer, 0xFFE9E1DAu, 0xFF4C4640u},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer, 0xFF201B16u, 0xFFE9E1DAu},
        {"error", &ColorScheme::error, 0xFFBA1A1Au, 0xFFFFB4A5u},
        {"onError", &ColorScheme::onError, 0xFFFFFFFFu, 0xFF690001u},
        {"errorContainer", &ColorScheme::errorContainer, 0xFFFFDAD3u, 0xFF93000Cu},
        {"onErrorContainer", &ColorScheme::onErrorContainer, 0xFF390C00u, 0xFFFFDAD3u},
        {"background", &ColorScheme::background, 0xFFFFFBFCu, 0xFF1D1B1Bu},
        {"onBackground", &ColorScheme::onBackground, 0xFF1D1B1Bu, 0xFFE5E2E2u},
        {"surface", &ColorScheme::surface, 0xFFFFFBFCu, 0xFF1D1B1Bu},
        {"onSurface", &ColorScheme::onSurface, 0xFF1D1B1Bu, 0xFFE5E2E2u},
        {"surfaceVariant", &ColorScheme::surfaceVariant, 0xFFEDDFE1u, 0xFF4F4445u},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, 0xFF4F4445u, 0xFFD1C3C5u},
        {"outline", &ColorScheme::outline, 0xFF807476u, 0xFF9A8E8Fu},
        {"outlineVariant", &ColorScheme::outlineVariant, 0xFFD1C3C5u, 0xFF4F4445u},
        {"shadow", &ColorScheme::shadow, 0xFF000000u, 0xFF000000u},
        {"scrim", &ColorScheme::scrim, 0xFF000000u, 0xFF000000u},
        {"inverseSurface", &ColorScheme::inverseSurface, 0xFF323030u, 0xFFE5E2E2u},
        {"onInverseSurface", &ColorScheme::onInverseSurface, 0xFFF3F0F0u, 0xFF323030u},
        {"inversePrimary", &ColorScheme::inversePrimary, 0xFFD9C1C4u, 0xFF6E595Cu},
        {"surfaceTint", &ColorScheme::surfaceTint, 0xFF6E595Cu, 0xFFD9C1C4u},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.role);
        // The checks are not fatal, so one run lists every role that moved, each named by the
        // trace.
        EXPECT_EQ(light.*row.field, row.light);
        EXPECT_EQ(dark.*row.field, row.dark);
    }
}

TEST(ColorScheme, TonesRunFromBlackToWhiteAndKeepTheSeed)
{
    const Hct seed = hctFromArgb(0xFF6750A4);
    // Splitting a colour into hue, chroma and tone and joining them again must give back the very
    // same value, not just a near one.
    EXPECT_EQ(argbFromHct(seed.hue, seed.chroma, seed.tone), 0xFF6750A4u);
    const TonalPalette palette(seed.hue, 200); // far beyond the gamut: reduced to fit
    // The two ends are exact whatever the hue and chroma: at tone 0 and tone 100 no colour is
    // left, only black and white.
    EXPECT_EQ(palette.tone(0), 0xFF000000u);
    EXPECT_EQ(palette.tone(100), 0xFFFFFFFFu);
    // Starts below the lowest possible tone, so the first step of the loop passes the rising
    // check.
    double last = -1;
    for (int t = 10; t <= 90; t += 10) {
        SCOPED_TRACE(t);
        const Hct got = hctFromArgb(palette.tone(t));
        // Colours are stored with eight bits per channel, so the tone read back can miss the
        // requested one slightly. Reading it back also shows that reducing the chroma to fit the
        // gamut leaves the tone in place.
        EXPECT_NEAR(got.tone, t, 0.6);
        EXPECT_GT(got.tone, last);
        last = got.tone;
    }
    // Material's baseline purple: the tonal-spot primary container is its lavender.
    const ColorScheme s = generateColorScheme(0xFF6750A4, Brightness::light, SchemeVariant::tonalSpot);
    EXPECT_EQ(s.primaryContainer, 0xFFE9DDFFu);
    const ColorScheme mono = generateColorScheme(0xFF6750A4, Brightness::light, SchemeVariant::monochrome);
    // Compares the lowest byte, blue, with the one above it, green. In a tinted colour they
    // differ: 0xFF6E595C from the table above has 0x5C and 0x59.
    EXPECT_EQ(mono.primary & 0xFFu, (mono.primary >> 8) & 0xFFu) << "grey";
}

} // namespace
