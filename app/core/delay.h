#pragma once

#include "models/values/record_json.h"

namespace bw {

// A delay result: none is unknown, 0 a test that has started, a negative
// value a failed test, a positive one milliseconds.
struct Delay
{
    QString name; // the proxy
    QString url;  // the test URL
    std::optional<qint64> value;
    bool operator==(const Delay &) const = default;
};
BOOST_DESCRIBE_STRUCT(Delay, (), (name, url, value))

template <>
struct JsonRecord<Delay> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("name"), std::string_view("url")};
};

} // namespace bw
