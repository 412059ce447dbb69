#include "core/decode_json_adaptive.h"

#include "platform/background.h"

#include <string>

namespace bw {

namespace {

Expected<Json, QString> decodeNow(const std::string &utf8)
{
    try {
        return Json::parse(utf8);
    } catch (const Json::exception &e) {
        return unexpected(QString::fromUtf8(e.what()));
    }
}

} // namespace

QCoro::Task<Expected<Json, QString>> decodeJsonAdaptive(QString text)
{
    std::string utf8 = text.toStdString();
    if (!decodesInBackground(text))
        co_return decodeNow(utf8);
    auto job = [utf8 = std::move(utf8)] { return decodeNow(utf8); };
    co_return co_await runInBackground(std::move(job));
}

} // namespace bw
