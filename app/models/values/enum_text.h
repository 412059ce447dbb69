#pragma once

// An enum's member name as text, for log lines that name a state or outcome.

#include "models/values/enum_support.h"

#include <QString>

#include <string_view>

namespace bw {

template <class E>
QString memberNameText(E e)
{
    const std::string_view n = memberName(e);
    return QString::fromLatin1(n.data(), qsizetype(n.size()));
}

} // namespace bw
