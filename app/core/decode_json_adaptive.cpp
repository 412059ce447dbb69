#include "core/decode_json_adaptive.h"

#include "platform/background.h"

#include <string>

namespace bw {

namespace {

bool nestedTooDeep(const std::string &utf8)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Expected<Json, QString> decodeNow(const std::string &utf8)
{
    if (nestedTooDeep(utf8))
        return unexpected(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth));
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
