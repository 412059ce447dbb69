// Order keys of added rules: the worked examples, the refusals, and random
// inserts that must keep every key valid and strictly ordered.
#include "rules/overrides/order_key.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

using bw::generateOrderKeyBetween;
using bw::OrderKeyError;
using Key = std::optional<QString>;

// Makes a bound that is present; std::nullopt in its place leaves that side open.
Key k(const char *text)
{
    return QString::fromLatin1(text);
}

// The head letter fixes how many digits follow: one for a, two for b, and so 26 for z. No larger
// integer part exists, so a key above this one has to grow a fraction, here "V".
const QString kLargestInteger = QStringLiteral("z") + QString(26, QLatin1Char('z'));
// The capital heads run the other way, from Z with one digit to A with 26. This key is refused as
// a bound by itself, but is accepted with a fraction behind it.
const QString kSmallestInteger = QStringLiteral("A") + QString(26, QLatin1Char('0'));

TEST(OrderKey, KeysBetweenNeighbours)
{
    struct Case
    {
        Key lower, upper;
        QString expected;
    };
    // Digits run 0-9, A-Z, a-z, so V is 31, the middle of 62. Between a0 and a0V the middle of 0
    // and 31 rounds up to 16, which is G; between a0V and a1 the middle of 31 and 62 rounds up to
    // 47, which is l. Between a0 and a01 no digit is free, so the key gets longer: a00V.
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("a0")},
        {std::nullopt, k("a0"), QStringLiteral("Zz")},
        {k("a0"), std::nullopt, QStringLiteral("a1")},
        {k("a1"), std::nullopt, QStringLiteral("a2")},
        {k("az"), std::nullopt, QStringLiteral("b00")},
        {k("Zy"), std::nullopt, QStringLiteral("Zz")},
        {k("a0"), k("a1"), QStringLiteral("a0V")},
        {k("a0"), k("a0V"), QStringLiteral("a0G")},
        {k("a0"), k("a0G"), QStringLiteral("a08")},
        {k("a0V"), k("a1"), QStringLiteral("a0l")},
        {k("Zz"), k("a0"), QStringLiteral("ZzV")},
        {k("a0"), k("a01"), QStringLiteral("a00V")},
        {kLargestInteger, std::nullopt, kLargestInteger + QLatin1Char('V')},
        {std::nullopt, kSmallestInteger + QLatin1Char('1'), kSmallestInteger + QStringLiteral("0V")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generateOrderKeyBetween(c.lower, c.upper), c.expected)
            << c.lower.value_or("-").toStdString() << " .. " << c.upper.value_or("-").toStdString();
}

TEST(OrderKey, RepeatedInsertsWalkAsExpected)
{
    QStringList above, below, between;
    Key last = k("a0");
    for (int i = 0; i < 3; ++i)
        above.append(*(last = generateOrderKeyBetween(last, std::nullopt)));
    // Going down from a0 leaves the small heads: Z sorts before a in character order, so Zz comes
    // right below it.
    last = k("a0");
    for (int i = 0; i < 3; ++i)
        below.append(*(last = generateOrderKeyBetween(std::nullopt, last)));
    last = k("a1");
    // The upper bound moves down with each insert while a0 stays, halving the fraction: 31, 16, 8,
    // 4, 2, 1.
    for (int i = 0; i < 6; ++i)
        between.append(*(last = generateOrderKeyBetween(k("a0"), last)));
    EXPECT_EQ(above, QStringList({"a1", "a2", "a3"}));
    EXPECT_EQ(below, QStringList({"Zz", "Zy", "Zx"}));
    EXPECT_EQ(between, QStringList({"a0V", "a0G", "a08", "a04", "a02", "a01"}));
}

TEST(OrderKey, RefusalsCarryTheirMessages)
{
    struct Case
    {
        Key lower, upper;
        const char *message;
    };
    // The table below keeps a pointer into this string, so it has to outlive the table.
    const std::string smallest = "Invalid order key: " + kSmallestInteger.toStdString();
    // The key a10 is refused because its fraction ends in 0, and b0 because head b needs two
    // digits. Equal bounds are refused like reversed ones, since no key fits between them.
    const Case cases[] = {
        {k("a0"), k("a0"), "Second order key must be greater than the first: a0, a0"},
        {k("a2"), k("a1"), "Second order key must be greater than the first: a2, a1"},
        {k("a10"), std::nullopt, "Invalid order key: a10"},
        {std::nullopt, k("b0"), "Invalid order key: b0"},
        {k("5a"), std::nullopt, "Invalid order key head: 5"},
        {kSmallestInteger, std::nullopt, smallest.c_str()},
        // Outside the digit alphabet the string order would lie; a stored key
        // like this must be refused, not read as a digit.
        {k("a!"), std::nullopt, "Invalid order key: a!"},
    };
    for (const Case &c : cases) {
        try {
            generateOrderKeyBetween(c.lower, c.upper);
            // Reached only when nothing was thrown; an exception of another type leaves the test
            // and fails it.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const OrderKeyError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(OrderKey, RandomInsertsStayValidAndOrdered)
{
    // A fixed seed repeats the same inserts in every run, so a failure can be replayed.
    std::mt19937 random(20261227);
    QStringList keys{generateOrderKeyBetween(std::nullopt, std::nullopt)};
    for (int i = 0; i < 1000; ++i) {
        // Both ends are included: 0 inserts before the first key and size() appends after the
        // last.
        const int at = std::uniform_int_distribution<int>(0, int(keys.size()))(random);
        const Key lower = at > 0 ? Key(keys.at(at - 1)) : std::nullopt;
        const Key upper = at < keys.size() ? Key(keys.at(at)) : std::nullopt;
        const QString made = generateOrderKeyBetween(lower, upper);
        ASSERT_NO_THROW(bw::validateOrderKey(made)) << made.toStdString();
        if (lower)
            ASSERT_LT(*lower, made);
        if (upper)
            ASSERT_LT(made, *upper);
        // Each new key was checked against both neighbours, so the whole list stays sorted after
        // every insert.
        keys.insert(at, made);
    }
}

} // namespace
