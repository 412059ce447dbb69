#include "core_line.h"

#include "core/core_ipc_client.h"
#include "core/core_line_reader.h"
#include "core/decode_json_adaptive.h"

namespace bw::bench {

std::optional<ActionResult> readCoreLine(const QByteArray &line)
{
    QString text;
    bool failed = false;
    CoreLineReader reader([&text](const QString &l) { text = l; }, [&failed](const QString &) { failed = true; });
    reader.feed(line);
    reader.feed(QByteArrayLiteral("\n"));
    if (failed)
        return std::nullopt;
    // As the client hands a line on: trimmed, then decoded from UTF-8.
    Expected<Json, QString> decoded = decodeJson(text.trimmed().toStdString());
    if (!decoded)
        return std::nullopt;
    Expected<ActionResult, QString> result = actionResultOf(std::move(*decoded));
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

} // namespace bw::bench
