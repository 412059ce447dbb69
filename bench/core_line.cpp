/*
 * Takes one line of the core through the client's own reading steps: splitLine passes it through
 * CoreLineReader, and decodeLine parses the JSON and turns it into an ActionResult. readCoreLine
 * runs just those two, while readProxiesLine tries the direct reader in between and decodes only
 * when that gives nothing. A failure that ends the read comes back as nullopt, without its error
 * text.
 */
#include "core_line.h"

#include "core/core_ipc_client.h"
#include "core/core_line_reader.h"
#include "core/decode_json_adaptive.h"
#include "core/proxies_reply_reader.h"

namespace bw::bench {

namespace {

std::optional<QByteArray> splitLine(const QByteArray &line)
{
    QByteArray split;
    bool failed = false;
    CoreLineReader reader(
        CoreLineReader::Utf8Lines{}, [&split](const QByteArray &l) { split = l; },
        [&failed](const QString &) { failed = true; });
    // The line is passed without its terminator, so the newline is fed separately to complete it.
    // split and failed are looked at right afterwards, which relies on the callbacks having run
    // inside feed.
    reader.feed(line);
    reader.feed(QByteArrayLiteral("\n"));
    if (failed)
        return std::nullopt;
    return split;
}

std::optional<ActionResult> decodeLine(const QByteArray &utf8)
{
    Expected<Json, QString> decoded = decodeJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!decoded)
        return std::nullopt;
    Expected<ActionResult, QString> result = actionResultOf(std::move(*decoded));
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

} // namespace

std::optional<ActionResult> readCoreLine(const QByteArray &line)
{
    const std::optional<QByteArray> split = splitLine(line);
    if (!split)
        return std::nullopt;
    return decodeLine(*split);
}

std::optional<ProxiesData> readProxiesLine(const QByteArray &line)
{
    const std::optional<QByteArray> split = splitLine(line);
    if (!split)
        return std::nullopt;
    if (std::optional<ProxiesReplyLine> read =
            readProxiesReplyLine(std::string_view(split->constData(), std::size_t(split->size()))))
        return std::move(read->proxies);
    // The direct reader only had a view of split, so the full decode starts over from the same
    // bytes.
    std::optional<ActionResult> result = decodeLine(*split);
    if (!result)
        return std::nullopt;
    Expected<ProxiesData, QString> data = takeProxiesData(std::move(result->data));
    if (!data)
        return std::nullopt;
    return std::move(*data);
}

} // namespace bw::bench
