// A pasted exit node: any text gives a result, never a crash. A valid one is
// always a node the core can dial (a supported type, a real port, the fixed
// name, no dialer of its own) and validates again to itself; a refusal
// carries a message; the log never holds more than the error's kind and
// position.

#include "models/records/app_log.h"
#include "rules/exit_node_paste.h"
#include "support/fuzz_support.h"

#include <QRegularExpression>

namespace {

std::string text(const bw::Json &value)
{
    return value.dump(-1, ' ', false, bw::Json::error_handler_t::replace);
}

bw::Json member(const bw::Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? bw::Json() : *it;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    static QStringList logs;
    static const bool sinkSet = [] {
        setAppLogListSink([](const Log &l) { logs.append(l.payload); });
        return true;
    }();
    (void)sinkSet;
    logs.clear();

    const ExitNodeParseResult result = parseExitNodePaste(QString::fromUtf8(fuzz::bytesOf(data, size)));

    static const QRegularExpression logLine(QStringLiteral(
        "^\\[APP\\] \\[proxy-chain\\] 粘贴内容 YAML 解析失败: YamlParseError at (line \\d+, col \\d+|unknown position)$"));
    BW_FUZZ_CHECK(logs.size() <= 1);
    for (const QString &line : logs)
        BW_FUZZ_CHECK(logLine.match(line).hasMatch());

    if (!result.ok) {
        BW_FUZZ_CHECK(!result.error.isEmpty());
        BW_FUZZ_CHECK(result == ExitNodeParseResult::failed(result.error));
        return 0;
    }
    BW_FUZZ_CHECK(result.error.isEmpty());
    BW_FUZZ_CHECK(result.port >= 1 && result.port <= 65535);
    BW_FUZZ_CHECK(supportedProtocolsText().split(QStringLiteral(" / ")).contains(result.type));
    BW_FUZZ_CHECK(!result.server.isEmpty() && result.server == result.server.trimmed());
    BW_FUZZ_CHECK(!result.displayName.isEmpty());
    const Json &entry = result.entry;
    BW_FUZZ_CHECK(entry.is_object());
    BW_FUZZ_CHECK(member(entry, "name") == Json(kExitNodeEntryName));
    BW_FUZZ_CHECK(!entry.contains("dialer-proxy"));
    BW_FUZZ_CHECK(member(entry, "port") == Json(result.port));
    BW_FUZZ_CHECK(member(entry, "type") == Json(toStd(result.type)));
    BW_FUZZ_CHECK(member(entry, "server") == Json(toStd(result.server)));

    const ExitNodeParseResult again = validateExitNode(entry);
    BW_FUZZ_CHECK(again.ok);
    BW_FUZZ_CHECK(text(again.entry) == text(entry));
    return 0;
}
