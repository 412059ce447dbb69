#pragma once

#include "platform/json.h"

#include <cmath>
#include <cstddef>

namespace bw::test {

// Whether an integer given signed on one side and unsigned on the other
// still counts as the same value.
enum class Integers { sameKind, eitherKind };

// Two documents alike all the way down: keys in the same order, 1 told from
// 1.0 and a string from a number, NaN alike to NaN.
inline bool jsonAlike(const Json &a, const Json &b, Integers integers = Integers::sameKind)
{
    const bool eitherInteger = integers == Integers::eitherKind && a.is_number_integer() && b.is_number_integer();
    if (a.type() != b.type() && !eitherInteger)
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !jsonAlike(ia.value(), ib.value(), integers))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonAlike(a[i], b[i], integers))
                return false;
        return true;
    }
    if (a.is_number_float() && std::isnan(a.get<double>()))
        return std::isnan(b.get<double>());
    return a == b;
}

} // namespace bw::test
