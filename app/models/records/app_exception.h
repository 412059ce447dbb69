#pragma once

// The common base of the typed failures the app raises and catches across
// subsystems. Each type prints its own fixed text form; what() gives the same
// text in UTF-8 for code that only knows std::exception.

#include "models/values/record.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace bw {

class AppException : public std::exception
{
public:
    virtual QString toString() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The text of any caught failure: an AppException's text form, a standard
// exception's what(), or "unknown error".
QString exceptionText(const std::exception_ptr &error);
QString exceptionText(const std::exception &error);
// The text of the exception being handled, inside a catch block.
inline QString currentError() { return exceptionText(std::current_exception()); }

} // namespace bw

// Hand-written outcome records print through their toString() wherever a
// record field or a log line holds them. Use inside namespace bw.
#define BW_HAND_TEXT_FORM(T)                                                                                         \
    template <>                                                                                                      \
    struct TextForm<T>                                                                                               \
    {                                                                                                                \
        static void append(QString &out, const T &v) { out += v.toString(); }                                       \
    };
