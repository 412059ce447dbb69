/*
 * Pins down how locale names are normalised, split into language, script and region, joined again,
 * and matched to a supported locale. The tests are tables of input and expected output over
 * functions called without any set-up, so rows can be added or moved freely. Several rows hold
 * inputs that must come back unchanged, which marks where the normalising stops.
 */
#include "l10n/locale_name.h"

#include <gtest/gtest.h>

using namespace bw;

// A separator after a two- or three-letter language becomes an underscore and a short region is
// upper-cased, so fil-ph gives fil_PH. In zh-Hant-TW the first hyphen alone changes. Names such as
// en_G and english pass through untouched, and C has a fixed replacement.
TEST(LocaleName, CanonicalForm)
{
    const struct
    {
        const char *name;
        const char *canonical;
    } cases[] = {
        {"C", "en_ISO"},         {"zh-cn", "zh_CN"},      {"en-us", "en_US"},     {"zh_CN", "zh_CN"},
        {"zh_Hans_CN", "zh_Hans_CN"}, {"zh-Hant-TW", "zh_Hant-TW"}, {"fil-ph", "fil_PH"}, {"en", "en"},
        {"EN", "EN"},            {"en_G", "en_G"},        {"english", "english"}, {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonicalLocaleName(QString::fromUtf8(c.name)), QString::fromUtf8(c.canonical));
    }
}

// The language comes back in lower case, as in ZH-cn to zh, but C and Latin are returned exactly
// as given.
TEST(LocaleName, LanguagePart)
{
    const struct
    {
        const char *name;
        const char *language;
    } cases[] = {
        {"EN", "en"},    {"en_GB", "en"},   {"ZH-cn", "zh"}, {"fil_PH", "fil"},
        {"en_ISO", "en"}, {"C", "C"},       {"Latin", "Latin"}, {"yue", "yue"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localeLanguagePart(QString::fromUtf8(c.name)), QString::fromUtf8(c.language));
    }
}

// Retired codes are replaced on output: iw becomes he, in becomes id, region BU becomes MM and ZR
// becomes CD. A region that is absent and one that is present but empty are different inputs.
// Letter case is kept, so EN stays EN.
TEST(LocaleName, NameOfLocale)
{
    const struct
    {
        LocaleId locale;
        const char *name;
    } cases[] = {
        {{"en", {}, std::nullopt}, "en"},
        {{"zh", {}, QStringLiteral("CN")}, "zh_CN"},
        {{"zh", "Hant", QStringLiteral("TW")}, "zh_Hant_TW"},
        {{"zh", "Hant", QString()}, "zh"}, // a region given empty drops the script too
        {{"iw", {}, QStringLiteral("IL")}, "he_IL"},
        {{"in", {}, std::nullopt}, "id"},
        {{"my", {}, QStringLiteral("BU")}, "my_MM"},
        {{"fr", {}, QStringLiteral("ZR")}, "fr_CD"},
        {{"EN", {}, std::nullopt}, "EN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localeName(c.locale), QString::fromUtf8(c.name));
    }
}

TEST(LocaleName, SettingAndTagsSplitIntoParts)
{
    // The parentheses around each LocaleId keep the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(localeFromSetting(QStringLiteral("ja")), (LocaleId{"ja", {}, std::nullopt}));
    EXPECT_EQ(localeFromSetting(QStringLiteral("zh_CN")), (LocaleId{"zh", {}, QStringLiteral("CN")}));
    EXPECT_EQ(localeFromSetting(QStringLiteral("zh_Hans_CN")), (LocaleId{"zh", "Hans", QStringLiteral("CN")}));
    EXPECT_EQ(localeFromTag(QStringLiteral("zh-Hant-TW")), (LocaleId{"zh", "Hant", QStringLiteral("TW")}));
    // The encoding suffix after the dot is dropped and does not become part of the region.
    EXPECT_EQ(localeFromTag(QStringLiteral("ru_RU.UTF-8")), (LocaleId{"ru", {}, QStringLiteral("RU")}));
    EXPECT_EQ(localeFromTag(QStringLiteral("en")), (LocaleId{"en", {}, std::nullopt}));
}

// Both an absent and an empty setting give no locale, and so does a name with four parts, one more
// than language, script and region can take.
TEST(LocaleName, ParsedSettingOrNoneForTheSystemLocale)
{
    const struct
    {
        std::optional<QString> value;
        std::optional<LocaleId> parsed;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("a_b_c_d"), std::nullopt},
        {QStringLiteral("ja"), LocaleId{"ja", {}, std::nullopt}},
        {QStringLiteral("zh_CN"), LocaleId{"zh", {}, QStringLiteral("CN")}},
        {QStringLiteral("zh_Hant_TW"), LocaleId{"zh", "Hant", QStringLiteral("TW")}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.value.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(parseLocale(tc.value), tc.parsed);
    }
}

// The result is the supported entry, not the name asked for: zh-Hant-TW resolves to zh_CN on
// language alone, though script and region differ. Preferences are tried in order, so de-DE is
// passed over and ja-JP gives ja. English is the answer when none of them match.
TEST(LocaleName, WindowResolvesToASupportedLocale)
{
    const LocaleId en{"en", {}, std::nullopt};
    const LocaleId ja{"ja", {}, std::nullopt};
    const LocaleId zhCN{"zh", {}, QStringLiteral("CN")};
    const struct
    {
        const char *what;
        std::optional<QString> setting;
        QStringList preferred;
        LocaleId expected;
    } cases[] = {
        {"setting wins over the system", QStringLiteral("ja"), {QStringLiteral("ru-RU")}, ja},
        {"setting zh_CN", QStringLiteral("zh_CN"), {}, zhCN},
        {"any Chinese matches zh_CN", std::nullopt, {QStringLiteral("zh-Hant-TW")}, zhCN},
        {"first preferred that matches", std::nullopt, {QStringLiteral("de-DE"), QStringLiteral("ja-JP")}, ja},
        {"nothing matches", std::nullopt, {QStringLiteral("de-DE"), QStringLiteral("fr")}, en},
        {"empty setting follows the system", QString(), {QStringLiteral("ja")}, ja},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolveSupportedLocale(c.setting, c.preferred), c.expected);
    }
}
