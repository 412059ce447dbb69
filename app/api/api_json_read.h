#pragma once

// The forgiving readers the service's replies need: the server writes some
// integers and truth values as texts, and older servers mix the forms.

#include "platform/json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace bw {

// A reply part that makes the whole envelope unusable.
class ApiFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A JSON integer, or a text that holds exactly an integer.
std::optional<qint64> lenientInt(const Json &value);
// A JSON boolean; an integer (0 false, else true); the texts "true", "1",
// "yes" and "false", "0", "no" in any case (not trimmed).
std::optional<bool> lenientTruth(const Json &value);
// A JSON number, or a text that parses as a real number.
std::optional<double> lenientReal(const Json &value);

// The text of a JSON text value, else nothing.
std::optional<QString> jsonText(const Json &value);
// The member of an object, or nullptr when value is no object or lacks it.
const Json *jsonMember(const Json &value, const char *key);

} // namespace bw
