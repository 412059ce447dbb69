#pragma once

// Keys that keep the user's own order of added rules. A dragged rule gets one
// new key strictly between its new neighbours' keys, so no other row is
// rewritten. Keys compare as plain strings: an integer part whose head letter
// fixes its length, then an optional fractional part that never ends in "0".

#include <QString>

#include <optional>
#include <stdexcept>

namespace bw {

inline constexpr auto kOrderKeyDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr auto kFirstOrderKey = "a0";

// A key or a pair of keys the rules refuse; what() is the message.
class OrderKeyError final : public std::runtime_error
{
public:
    explicit OrderKeyError(const QString &message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// A key strictly above lower (when given) and strictly below upper (when
// given). Throws OrderKeyError for an invalid key or lower >= upper.
QString generateOrderKeyBetween(const std::optional<QString> &lower, const std::optional<QString> &upper);

// Throws OrderKeyError when key breaks the key rules.
void validateOrderKey(const QString &key);

} // namespace bw
