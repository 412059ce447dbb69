/*
 * Makes and checks string keys that sort between their neighbours. A request validates the given
 * keys, splits each into an integer part and a fraction, then takes a whole integer step where one
 * fits and lengthens the fraction through orderKeyMidpoint where none does. Each refusal leaves
 * through fail as an OrderKeyError.
 */
#include "rules/overrides/order_key.h"

namespace bw {

namespace {

// The characters ascend in code order, so comparing strings compares digits by value. Their number
// must stay equal to kBase.
const QString kDigits = QString::fromLatin1(kOrderKeyDigits);
constexpr int kBase = 62;

// "A" followed by 26 "0": only valid with a fractional part after it.
const QString kSmallestIntegerPart = QStringLiteral("A") + QString(26, QLatin1Char('0'));

// Being noreturn lets integerPartLength end in a call to it without returning a value.
[[noreturn]] void fail(const QString &message)
{
    throw OrderKeyError(message);
}

int digitValue(QChar c)
{
    // Gives -1 for a character outside the alphabet, which validateOrderKey relies on.
    return int(kDigits.indexOf(c));
}

QChar digitOf(int value)
{
    return kDigits.at(value);
}

// The length counts the head: 'a' gives 2 and 'b' 3, while capitals run the other way, 'Z' 2 and
// 'Y' 3. A longer lowercase part therefore sorts higher and a longer capital part lower.
int integerPartLength(QChar head)
{
    if (head >= QLatin1Char('a') && head <= QLatin1Char('z'))
        return head.unicode() - u'a' + 2;
    if (head >= QLatin1Char('A') && head <= QLatin1Char('Z'))
        return u'Z' - head.unicode() + 2;
    fail(QStringLiteral("Invalid order key head: ") + head);
}

QString integerPartOf(const QString &key)
{
    if (key.isEmpty())
        fail(QStringLiteral("Invalid order key head: "));
    const int length = integerPartLength(key.at(0));
    if (key.size() < length)
        fail(QStringLiteral("Invalid order key: ") + key);
    return key.left(length);
}

void validateIntegerPart(const QString &part)
{
    if (part.isEmpty() || part.size() != integerPartLength(part.at(0)))
        fail(QStringLiteral("Invalid integer part of order key: ") + part);
}

// Adds one from the last digit leftwards, none when the largest part overflows: "a0" gives "a1",
// "az" gives "b00".
std::optional<QString> incrementIntegerPart(const QString &part)
{
    validateIntegerPart(part);
    QChar head = part.at(0);
    QString digits = part.mid(1);
    bool carry = true;
    for (qsizetype i = digits.size() - 1; carry && i >= 0; --i) {
        const int d = digitValue(digits.at(i)) + 1;
        if (d == kBase) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = digitOf(d);
            carry = false;
        }
    }
    if (carry) {
        if (head == QLatin1Char('Z'))
            return QStringLiteral("a0");
        if (head == QLatin1Char('z'))
            return std::nullopt;
        // A carry out of all digits moves to the next head, and the digit count must follow its
        // length: "Yzz" becomes "Z0", one digit shorter.
        head = QChar(head.unicode() + 1);
        if (head > QLatin1Char('a'))
            digits.append(QLatin1Char('0'));
        else
            digits.chop(1);
    }
    return head + digits;
}

// The mirror of incrementIntegerPart: "b00" gives "az", "Z0" gives "Yzz", and "a0" crosses to
// "Zz".
std::optional<QString> decrementIntegerPart(const QString &part)
{
    validateIntegerPart(part);
    QChar head = part.at(0);
    QString digits = part.mid(1);
    bool borrow = true;
    for (qsizetype i = digits.size() - 1; borrow && i >= 0; --i) {
        const int d = digitValue(digits.at(i)) - 1;
        if (d == -1) {
            digits[i] = QLatin1Char('z');
        } else {
            digits[i] = digitOf(d);
            borrow = false;
        }
    }
    if (borrow) {
        if (head == QLatin1Char('a'))
            return QStringLiteral("Zz");
        if (head == QLatin1Char('A'))
            return std::nullopt;
        head = QChar(head.unicode() - 1);
        if (head < QLatin1Char('Z'))
            digits.append(QLatin1Char('z'));
        else
            digits.chop(1);
    }
    return head + digits;
}

// Works on fractions only; an empty a counts as zero and a missing b as one past the last digit.
// With neither bound the digits are 0 and 62, so the result is digit 31, "V".
QString orderKeyMidpoint(const QString &a, const std::optional<QString> &b)
{
    if (b && a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + a + QStringLiteral(", ") + *b);
    // A trailing zero would leave no room: nothing sorts strictly between "" and "0".
    if ((!a.isEmpty() && a.endsWith(QLatin1Char('0'))) || (b && !b->isEmpty() && b->endsWith(QLatin1Char('0'))))
        fail(QStringLiteral("Trailing zeros are not allowed: ") + a + QStringLiteral(", ") +
             (b ? *b : QStringLiteral("null")));
    // The shared prefix is kept and the rest solved alone, with a padded by zeros: "" and "01"
    // share "0", and the result is "00V".
    if (b) {
        qsizetype n = 0;
        while (n < b->size() && (n < a.size() ? a.at(n) : QLatin1Char('0')) == b->at(n))
            ++n;
        if (n > 0)
            return b->left(n) + orderKeyMidpoint(a.mid(std::min(n, a.size())), b->mid(n));
    }
    const int dA = a.isEmpty() ? 0 : digitValue(a.at(0));
    const int dB = (!b || b->isEmpty()) ? kBase : digitValue(b->at(0));
    if (dB - dA > 1)
        return QString(digitOf((dA + dB + 1) / 2));
    // The first digits are neighbours here, so b's first digit alone already lies between: "1" and
    // "25" give "2".
    if (b && b->size() > 1)
        return b->left(1);
    // Keeps a's digit and goes on without an upper bound, since any longer tail stays below b: "1"
    // and "2" give "1V".
    return digitOf(dA) + orderKeyMidpoint(a.isEmpty() ? QString() : a.mid(1), std::nullopt);
}

} // namespace

void validateOrderKey(const QString &key)
{
    // Nothing could ever be placed below this key, so it is refused as a key of its own.
    if (key == kSmallestIntegerPart)
        fail(QStringLiteral("Invalid order key: ") + key);
    const QString integer = integerPartOf(key);
    // Every character must be a digit of the key alphabet, or the string
    // order would no longer be the numeric order.
    for (qsizetype i = 1; i < key.size(); ++i)
        if (digitValue(key.at(i)) < 0)
            fail(QStringLiteral("Invalid order key: ") + key);
    const QString fraction = key.mid(integer.size());
    if (!fraction.isEmpty() && fraction.endsWith(QLatin1Char('0')))
        fail(QStringLiteral("Invalid order key: ") + key);
}

QString generateOrderKeyBetween(const std::optional<QString> &lower, const std::optional<QString> &upper)
{
    if (lower)
        validateOrderKey(*lower);
    if (upper)
        validateOrderKey(*upper);
    if (lower && upper && *lower >= *upper)
        fail(QStringLiteral("Second order key must be greater than the first: ") + *lower + QStringLiteral(", ") +
             *upper);
    if (!lower && !upper)
        return QString::fromLatin1(kFirstOrderKey);
    // Without a lower key, dropping the fraction is enough when there is one, "a1V" giving "a1";
    // otherwise the integer steps down, "a1" giving "a0".
    if (!lower) {
        const QString ib = integerPartOf(*upper);
        const QString fb = upper->mid(ib.size());
        if (ib == kSmallestIntegerPart)
            return ib + orderKeyMidpoint(QString(), fb);
        if (ib < *upper)
            return ib;
        const std::optional<QString> below = decrementIntegerPart(ib);
        if (!below)
            fail(QStringLiteral("cannot decrement any more"));
        return *below;
    }
    if (!upper) {
        const QString ia = integerPartOf(*lower);
        const QString fa = lower->mid(ia.size());
        if (const std::optional<QString> above = incrementIntegerPart(ia))
            return *above;
        // The largest integer part has no successor, so only the fraction can still grow.
        return ia + orderKeyMidpoint(fa, std::nullopt);
    }
    const QString ia = integerPartOf(*lower);
    const QString fa = lower->mid(ia.size());
    const QString ib = integerPartOf(*upper);
    const QString fb = upper->mid(ib.size());
    if (ia == ib)
        return ia + orderKeyMidpoint(fa, fb);
    // The next integer is taken only if it stays below upper: "a1" and "a3" give "a2", but "a0"
    // and "a1" fall through to "a0V".
    const std::optional<QString> i = incrementIntegerPart(ia);
    if (i && *i < *upper)
        return *i;
    return ia + orderKeyMidpoint(fa, std::nullopt);
}

} // namespace bw
