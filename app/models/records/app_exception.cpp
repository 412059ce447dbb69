#include "models/records/app_exception.h"

namespace bw {

const char *AppException::what() const noexcept
{
    try {
        m_what = toString().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "AppException";
    }
}

QString exceptionText(const std::exception &error)
{
    if (auto app = dynamic_cast<const AppException *>(&error))
        return app->toString();
    return QString::fromUtf8(error.what());
}

QString exceptionText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return exceptionText(e);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace bw
