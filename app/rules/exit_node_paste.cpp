#include "rules/exit_node_paste.h"

#include "models/records/app_log.h"
#include "platform/yaml.h"
#include "platform/yaml_error_position.h"

namespace bw {

ExitNodeParseResult parseExitNodePaste(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ExitNodeParseResult::failed(QStringLiteral("请粘贴一段 YAML 节点配置"));
    if (trimmed.size() > kExitNodePasteMaxChars)
        return ExitNodeParseResult::failed(QStringLiteral("内容过长，请只粘贴单个节点（≤ 16 KB）"));

    const auto parsed = yaml::parse(trimmed.toUtf8());
    if (!parsed) {
        appLog(QStringLiteral("[proxy-chain] 粘贴内容 YAML 解析失败: YamlParseError at ")
               + yaml::yamlErrorPosition(parsed.error()));
        return ExitNodeParseResult::failed(QStringLiteral("YAML 格式不合法：") + parsed.error().message);
    }
    // The entry is checked as the core will read it: 0123 is a number there.
    const auto node = extractSingleNode(yaml::withPlainValues(*parsed));
    if (!node)
        return ExitNodeParseResult::failed(
            QStringLiteral("无法识别为单个节点。请确认粘贴的是一段 Clash 节点配置（含 type/server/port 字段）"));
    return validateExitNode(*node);
}

} // namespace bw
