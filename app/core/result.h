#pragma once

#include "models/records/enums_core_link.h"
#include "models/values/record_json.h"

namespace bw {

// ResultType travels as the numeric code of a core reply: success 0, error -1.
template <>
struct JsonCodec<ResultType>
{
    static bool read(const Json &j, ResultType &out, JsonError &err)
    {
        if (!j.is_number_integer())
            return detail::fail(err, "expected a result code");
        const auto t = resultTypeFromCode(j.get<qint64>());
        if (!t)
            return detail::fail(err, "unknown result code");
        out = *t;
        return true;
    }
    static Json write(ResultType t) { return resultTypeCode(t); }
};

// The typed outcome of one core action: data on success, a message on error.
template <class T>
struct Result
{
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    static Result success(T value) { return {std::move(value), ResultType::success, QString()}; }
    static Result error(QString message) { return {std::nullopt, ResultType::error, std::move(message)}; }
    bool isSuccess() const { return type == ResultType::success; }

    BOOST_DESCRIBE_CLASS(Result, (), (data, type, message), (), ())
};

template <class T>
bool operator==(const Result<T> &a, const Result<T> &b)
{
    return recordEquals(a, b);
}

template <class T>
struct RecordName<Result<T>>
{
    static QString text() { return genericName<T>("Result"); }
};

} // namespace bw
