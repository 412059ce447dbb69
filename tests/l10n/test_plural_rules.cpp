/*
 * Checks how a count and a language are turned into a plural category, and how that category picks
 * one text out of a set of forms. The first two tests call pluralCategory directly with Russian,
 * English, Japanese and Chinese locales. The last one goes through selectPluralForm, where the
 * forms that were filled in also matter: exact forms for 0, 1 and 2 win first, then the language's
 * category, then the other form.
 */
#include "l10n/plural_rules.h"

#include <gtest/gtest.h>

using namespace bw;

TEST(PluralRules, RussianCategories)
{
    // For whole numbers the last digits decide: 21 and 101 end in 1 and give one, but 11 and 111
    // give many; 22 and 104 give few, but 12 and 112 give many. The fraction 1.5 gives other, and
    // -21 is treated like 21.
    const struct
    {
        double count;
        PluralCategory category;
    } cases[] = {
        {1, PluralCategory::one},    {21, PluralCategory::one},   {31, PluralCategory::one},
        {101, PluralCategory::one},  {2, PluralCategory::few},    {3, PluralCategory::few},
        {4, PluralCategory::few},    {22, PluralCategory::few},   {104, PluralCategory::few},
        {0, PluralCategory::many},   {5, PluralCategory::many},   {11, PluralCategory::many},
        {12, PluralCategory::many},  {14, PluralCategory::many},  {20, PluralCategory::many},
        {25, PluralCategory::many},  {111, PluralCategory::many}, {112, PluralCategory::many},
        {1.5, PluralCategory::other}, {-21, PluralCategory::one},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(pluralCategory(c.count, QStringLiteral("ru_RU")), c.category);
    }
}

TEST(PluralRules, EnglishJapaneseChinese)
{
    EXPECT_EQ(pluralCategory(1, QStringLiteral("en")), PluralCategory::one);
    for (double n : {0.0, 2.0, 21.0, 1.5})
        EXPECT_EQ(pluralCategory(n, QStringLiteral("en_US")), PluralCategory::other) << n;
    // 1 is in this list on purpose: these languages have no separate singular, so even 1 gives
    // other.
    for (double n : {0.0, 1.0, 2.0, 21.0}) {
        EXPECT_EQ(pluralCategory(n, QStringLiteral("ja")), PluralCategory::other) << n;
        EXPECT_EQ(pluralCategory(n, QStringLiteral("zh_CN")), PluralCategory::other) << n;
    }
}

TEST(PluralRules, FormSelection)
{
    // Each text equals the name of its category, so a failure shows which form was picked.
    PluralForms ru;
    ru.one = QStringLiteral("one");
    ru.few = QStringLiteral("few");
    ru.many = QStringLiteral("many");
    ru.other = QStringLiteral("other");
    EXPECT_EQ(selectPluralForm(21, ru, QStringLiteral("ru")), QStringLiteral("one"));
    EXPECT_EQ(selectPluralForm(2, ru, QStringLiteral("ru")), QStringLiteral("few"));
    EXPECT_EQ(selectPluralForm(0, ru, QStringLiteral("ru")), QStringLiteral("many"));
    EXPECT_EQ(selectPluralForm(2.5, ru, QStringLiteral("ru")), QStringLiteral("other"));

    // Exactly 0, 1 and 2 take their own forms when given, whatever the language's rules say.
    PluralForms exact;
    exact.zero = QStringLiteral("zero");
    exact.one = QStringLiteral("one");
    exact.two = QStringLiteral("two");
    exact.other = QStringLiteral("other");
    EXPECT_EQ(selectPluralForm(0, exact, QStringLiteral("ja")), QStringLiteral("zero"));
    EXPECT_EQ(selectPluralForm(1, exact, QStringLiteral("ja")), QStringLiteral("one"));
    EXPECT_EQ(selectPluralForm(2, exact, QStringLiteral("en")), QStringLiteral("two"));
    EXPECT_EQ(selectPluralForm(3, exact, QStringLiteral("en")), QStringLiteral("other"));

    // A category without a form takes the other form.
    PluralForms english;
    english.one = QStringLiteral("1 year ago");
    english.other = QStringLiteral("n years ago");
    // In Russian 22 belongs to few, which was left empty here, so the other form is used.
    EXPECT_EQ(selectPluralForm(22, english, QStringLiteral("ru")), QStringLiteral("n years ago"));
}
