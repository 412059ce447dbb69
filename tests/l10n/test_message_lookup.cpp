/*
 * Covers looking up messages through the current locale: which catalogue a loaded name reaches,
 * which default appears when there is none, and how plural forms are chosen. Loading a locale
 * changes state shared by the process, namely the current name, the registered catalogues and a
 * revision number, so the fixture resets it around each test. Two routes are compared throughout:
 * lookupMessage falls back to the default passed by the caller, while the localized texts bring
 * English defaults of their own.
 */
#include "l10n/message_lookup.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

class MessageLookup : public ::testing::Test
{
protected:
    void SetUp() override { resetLocaleState(); }
    void TearDown() override { resetLocaleState(); }

    // Loads the locale exactly as named, with no matching to a supported one, which lets the tests
    // make a locale without a catalogue current.
    static void load(const QString &setting) { loadLocaleMessages(localeFromSetting(setting)); }
    static QString text(const QString &key) { return currentLocalizedTexts().text(key); }
    static QString text(const QString &key, const QVariant &argument)
    {
        return currentLocalizedTexts().text(key, argument);
    }
};

} // namespace

// With nothing loaded the current name is already en_US, yet no catalogue answers: lookupMessage
// returns the caller's default, or nothing if none was given, while text() still produces English.
TEST_F(MessageLookup, BeforeAnyLoadEveryRequestShowsItsDefault)
{
    EXPECT_EQ(currentLocaleName(), QStringLiteral("en_US"));
    EXPECT_EQ(lookupMessage(QStringLiteral("Fallback"), QStringLiteral("language")), QStringLiteral("Fallback"));
    EXPECT_EQ(lookupMessage(std::nullopt, QStringLiteral("language")), std::nullopt);
    EXPECT_EQ(text(QStringLiteral("language")), QStringLiteral("Language"));
    EXPECT_EQ(text(QStringLiteral("yearsAgo"), 1), QStringLiteral("1 year ago"));
}

// The current name follows the request even where no catalogue is found. ja_JP reaches ja through
// its language part, but zh_TW, zh and zh_Hans_CN do not reach zh_CN, because no catalogue is
// named plain zh; they show the English default instead.
TEST_F(MessageLookup, LoadedLocaleReachesItsCatalogue)
{
    // Rows run in order on one registry, as a user switching languages would.
    const struct
    {
        const char *locale;
        const char *currentName;
        const char *language; // the "language" text shown afterwards
    } cases[] = {
        {"en_GB", "en_GB", "Language"},
        {"ja_JP", "ja_JP", "言語"},
        {"EN", "EN", "Language"},
        {"ru_RU", "ru_RU", "Язык"},
        {"en-us", "en_US", "Language"},
        {"zh-cn", "zh_CN", "语言"},
        {"zh_TW", "zh_TW", "Language"},
        {"zh", "zh", "Language"},
        {"zh_Hans_CN", "zh_Hans_CN", "Language"},
        {"zh_CN", "zh_CN", "语言"},
        {"de_DE", "de_DE", "Language"},
        {"C", "en_ISO", "Language"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        load(QString::fromUtf8(c.locale));
        EXPECT_EQ(currentLocaleName(), QString::fromUtf8(c.currentName));
        EXPECT_EQ(text(QStringLiteral("language")), QString::fromUtf8(c.language));
    }
    // Catalogues stay registered after a switch, and several names can share one, so twelve loads
    // leave four entries. Locales without a catalogue add nothing.
    EXPECT_EQ(registeredCatalogueNames(),
              (QStringList{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"), QStringLiteral("zh_CN")}));
}

// Registration reports false and leaves the registry empty, but loading such a locale still makes
// it current. Texts then come from the defaults.
TEST_F(MessageLookup, LocaleWithoutCatalogueRegistersNothing)
{
    for (const char *name : {"zh_TW", "zh", "fr", "zh_Hans_CN", "de_DE"})
        EXPECT_FALSE(registerLocaleCatalog(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(registeredCatalogueNames().isEmpty());

    load(QStringLiteral("zh_TW"));
    EXPECT_EQ(currentLocaleName(), QStringLiteral("zh_TW"));
    EXPECT_EQ(text(QStringLiteral("stop")), QStringLiteral("Stop"));
    EXPECT_EQ(lookupMessage(QStringLiteral("dashboard"), std::nullopt), QStringLiteral("dashboard"));
}

TEST_F(MessageLookup, RepeatedLoadAddsNothingButStillMakesItCurrent)
{
    load(QStringLiteral("ja"));
    const QStringList registered = registeredCatalogueNames();
    const quint64 revision = localeRevision();
    load(QStringLiteral("ja"));
    EXPECT_EQ(registeredCatalogueNames(), registered);
    // The revision must rise even when the same locale is loaded again, since QML bindings depend
    // on it to refresh. The check is for a larger value and not for a step of one.
    EXPECT_GT(localeRevision(), revision);
    EXPECT_EQ(currentLocaleName(), QStringLiteral("ja"));
}

// An earlier English load must not leak into a locale without a catalogue. Looking up "expand" by
// its text returns "expand" and not the English catalogue's "Standard", whereas text() gives
// "Standard" from its own default.
TEST_F(MessageLookup, UnsupportedLocaleAfterEnglishShowsDefaultsAndTextsUnchanged)
{
    load(QStringLiteral("en"));
    load(QStringLiteral("de_DE"));
    EXPECT_EQ(lookupMessage(QStringLiteral("Rule name"), QStringLiteral("ruleName")), QStringLiteral("Rule name"));
    EXPECT_EQ(lookupMessage(QStringLiteral("expand"), std::nullopt), QStringLiteral("expand"));
    EXPECT_EQ(text(QStringLiteral("expand")), QStringLiteral("Standard"));
}

TEST_F(MessageLookup, KeyFallbacks)
{
    load(QStringLiteral("ru"));
    // Missing everywhere: the request's default, and a lookup by text shows the text itself.
    EXPECT_EQ(lookupMessage(QStringLiteral("Default"), QStringLiteral("noSuchKey")), QStringLiteral("Default"));
    EXPECT_EQ(lookupMessage(std::nullopt, QStringLiteral("noSuchKey")), std::nullopt);
    EXPECT_EQ(text(QStringLiteral("action_noSuchAction")), QStringLiteral("action_noSuchAction"));
    // A lookup by text of a catalogue key gives the catalogue's text.
    EXPECT_EQ(lookupMessage(QStringLiteral("action_mode"), std::nullopt), QStringLiteral("Сменить режим"));
    // An empty key is looked up under its default text.
    EXPECT_EQ(lookupMessage(QStringLiteral("global"), QString()), QStringLiteral("Глобальный"));
    // A message that needs an argument, asked without one, gives the default.
    EXPECT_EQ(lookupMessage(QStringLiteral("Fallback"), QStringLiteral("urlTip")), QStringLiteral("Fallback"));
    // A count that is not a number cannot select a plural form, so the caller's default is
    // returned.
    EXPECT_EQ(lookupMessage(QStringLiteral("Fallback"), QStringLiteral("yearsAgo"), {QStringLiteral("many")}),
              QStringLiteral("Fallback"));
}

// Russian picks its form from the last digits: 1, 21 and 101 take the first, 2 to 4 and 22 the
// second, the rest the third. The last two digits take precedence, so 11 to 14 and 111 use the
// third form even though 111 ends in 1.
TEST_F(MessageLookup, RussianRelativeAges)
{
    load(QStringLiteral("ru_RU"));
    const struct
    {
        int count;
        const char *piece;
    } cases[] = {
        {1, " год назад"},    {21, " год назад"},   {31, " год назад"},   {101, " год назад"},
        {2, " года назад"},   {3, " года назад"},   {4, " года назад"},   {22, " года назад"},
        {104, " года назад"}, {5, " лет назад"},    {11, " лет назад"},   {12, " лет назад"},
        {14, " лет назад"},   {20, " лет назад"},   {25, " лет назад"},   {111, " лет назад"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(text(QStringLiteral("yearsAgo"), c.count), QString::number(c.count) + QString::fromUtf8(c.piece));
    }
    EXPECT_EQ(text(QStringLiteral("minutesAgo"), 11), QStringLiteral("11 минут назад"));
    EXPECT_EQ(text(QStringLiteral("daysAgo"), 2), QStringLiteral("2 дня назад"));
    EXPECT_EQ(text(QStringLiteral("hoursAgo"), 21), QStringLiteral("21 час назад"));
    EXPECT_EQ(text(QStringLiteral("monthsAgo"), 5), QStringLiteral("5 месяцев назад"));
}

// de_DE has no catalogue, so its rows show that the built-in English defaults choose between
// singular and plural just as the English catalogue does. Zero takes the plural.
TEST_F(MessageLookup, EnglishAndFallbackRelativeAges)
{
    for (const char *locale : {"en", "de_DE"}) {
        SCOPED_TRACE(locale);
        load(QString::fromLatin1(locale));
        EXPECT_EQ(text(QStringLiteral("yearsAgo"), 1), QStringLiteral("1 year ago"));
        EXPECT_EQ(text(QStringLiteral("yearsAgo"), 0), QStringLiteral("0 years ago"));
        EXPECT_EQ(text(QStringLiteral("yearsAgo"), 2), QStringLiteral("2 years ago"));
        EXPECT_EQ(text(QStringLiteral("minutesAgo"), 1), QStringLiteral("1 minute ago"));
        EXPECT_EQ(text(QStringLiteral("hoursAgo"), 21), QStringLiteral("21 hours ago"));
    }
    // Japanese uses the same wording for one as for larger counts.
    load(QStringLiteral("ja"));
    EXPECT_EQ(text(QStringLiteral("daysAgo"), 1), QStringLiteral("1日前"));
}

// The label may stand anywhere in a translation. The French row comes straight after Chinese, so
// its English text also shows that the previous catalogue is no longer consulted.
TEST_F(MessageLookup, LabelMessagesFollowTheLocale)
{
    const QString label = QStringLiteral("X");
    const struct
    {
        const char *locale;
        const char *text;
    } cases[] = {
        {"en", "X cannot be empty"},
        {"ja", "Xは空欄にできません"},
        {"ru", "X не может быть пустым"},
        {"zh_CN", "X不能为空"},
        {"fr", "X cannot be empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        load(QString::fromLatin1(c.locale));
        EXPECT_EQ(text(QStringLiteral("emptyTip"), label), QString::fromUtf8(c.text));
    }
}

// The current locale's plural rule applies to the caller's forms as well. In Russian 22 selects
// "few", while 25 selects "many", which is not supplied here, so "other" is used. Where the
// catalogue has the key, as with daysAgo, its text wins over the given forms.
TEST_F(MessageLookup, PluralRequestWithoutCatalogueKeyUsesTheGivenForms)
{
    load(QStringLiteral("ru"));
    PluralForms forms;
    forms.one = QStringLiteral("one");
    forms.few = QStringLiteral("few");
    forms.other = QStringLiteral("other");
    EXPECT_EQ(pluralMessage(22, QStringLiteral("noSuchKey"), {22}, forms), QStringLiteral("few"));
    EXPECT_EQ(pluralMessage(25, std::nullopt, {25}, forms), QStringLiteral("other")) << "no many form given";
    EXPECT_EQ(pluralMessage(5, QStringLiteral("daysAgo"), {5}, forms), QStringLiteral("5 дней назад"));
}

TEST_F(MessageLookup, StartUpLoadTakesTheSettingOrTheSystem)
{
    loadLocaleForSetting(QStringLiteral("zh_CN"));
    EXPECT_EQ(currentLocaleName(), QStringLiteral("zh_CN"));
    // The system's preferences are resolved to a supported locale before loading, so ru-RU becomes
    // ru and not ru_RU. In the next call the explicit setting ja outranks the same preference.
    applyLanguageSetting(std::nullopt, {QStringLiteral("ru-RU"), QStringLiteral("en-US")});
    EXPECT_EQ(currentLocaleName(), QStringLiteral("ru"));
    applyLanguageSetting(QStringLiteral("ja"), {QStringLiteral("ru-RU")});
    EXPECT_EQ(text(QStringLiteral("language")), QStringLiteral("言語"));
    loadLocaleForSetting(std::nullopt); // the system's locale, which the test environment fixes to C
    EXPECT_EQ(currentLocaleName(), QStringLiteral("en_ISO"));
}
