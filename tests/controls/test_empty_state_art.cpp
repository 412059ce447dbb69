/*
 * Checks the recolouring of SVG pictures, the bundled pictures themselves and the reading of a
 * proxy's icon source. The first two belong together: themeSvgText swaps four placeholder colours,
 * so a picture using another colour would keep it under every theme, and the second test scans the
 * bundled files for that.
 */
#include "controls/empty_state_art.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(EmptyStateArt, ThemingWritesEachSchemeColourAsRgbHex)
{
    // The values are 0xAARRGGBB and the alpha byte is dropped, so 0x80112233 is written as
    // #112233. The second colour, #E8DEF8, is also the first placeholder: a later pass over the
    // whole text would turn it into #112233.
    const SvgThemeColors colors{0x80112233, 0xFFE8DEF8, 0xFF0A0B0C, 0xFFABCDEF};
    // The primary colour equals a placeholder: it must not be replaced again.
    const QString svg = QStringLiteral("<a fill=\"#E8DEF8\"/><b fill=\"#6750A4\"/><c fill=\"#FDF7FF\"/>"
                                       "<d stroke=\"#C4C7C5\"/><e fill=\"#123456\"/>");
    EXPECT_EQ(themeSvgText(svg, colors),
              QStringLiteral("<a fill=\"#112233\"/><b fill=\"#E8DEF8\"/><c fill=\"#0A0B0C\"/>"
                             "<d stroke=\"#ABCDEF\"/><e fill=\"#123456\"/>"));
}

TEST(EmptyStateArt, EveryKindHasAPictureInThePlaceholderColoursOnly)
{
    // Three to eight digits also catch short forms such as #FFF and forms with alpha, which then
    // fail as not allowed. The list is compared with case, so a placeholder in small letters fails
    // too.
    const QRegularExpression colour(QStringLiteral("#[0-9A-Fa-f]{3,8}\\b"));
    const QStringList allowed = {"#E8DEF8", "#6750A4", "#FDF7FF", "#C4C7C5"};
    QStringList paths;
    for (const char *kind : {"log", "proxy", "data", "profile", "script", "rule", "connection"}) {
        const auto art = emptyStateArt(QString::fromLatin1(kind));
        ASSERT_TRUE(art) << kind;
        EXPECT_EQ(art->primaryBackdrop, QLatin1String(kind) == QLatin1String("log")) << kind;
        EXPECT_FALSE(starBorderPath(art->star, 200, 200).isEmpty()) << kind;
        paths.append(art->asset);
    }
    // These two pictures are not reached through the kinds above, so they are added by path to get
    // the same colour check.
    paths << "assets/images/icons/proxy_default.svg" << "assets/images/icons/error.svg";
    for (const QString &path : paths) {
        const auto text = bundledSvg(path);
        ASSERT_TRUE(text) << path.toStdString();
        for (const auto &m : colour.globalMatch(*text))
            EXPECT_TRUE(allowed.contains(m.captured())) << path.toStdString() << " " << m.captured().toStdString();
    }
    EXPECT_FALSE(emptyStateArt(QStringLiteral("nothing")));
    EXPECT_FALSE(bundledSvg(QStringLiteral("assets/images/empty/missing.svg")));
}

TEST(EmptyStateArt, AProxyIconSourceIsReadAsDefaultDecodedImageOrAddress)
{
    using Kind = ProxyIconSource::Kind;
    // The prefix is right but '@' and '*' are outside the base64 alphabet. Such a source is not
    // decoded in part: it comes back whole as an address, as does "base64," with nothing after it.
    const QString damaged = QStringLiteral("data:image/png;base64,@@not*base64");
    const struct {
        QString source;
        Kind kind;
        QByteArray image;
    } cases[] = {
        {QString(), Kind::defaultIcon, {}},
        {QStringLiteral("data:image/png;base64,aGVsbG8="), Kind::image, "hello"},
        {damaged, Kind::address, {}},
        {QStringLiteral("base64,"), Kind::address, {}},
        {QStringLiteral("http://127.0.0.1/icon.svg"), Kind::address, {}},
    };
    for (const auto &c : cases) {
        const ProxyIconSource read = readProxyIconSource(c.source);
        EXPECT_EQ(read.kind, c.kind) << c.source.toStdString();
        EXPECT_EQ(read.image, c.image) << c.source.toStdString();
        if (c.kind == Kind::address)
            EXPECT_EQ(read.address, c.source);
    }
}

}  // namespace
}  // namespace bw
