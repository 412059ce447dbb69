#pragma once

// Weaving the user's exit node into a core configuration: the exit entry
// dials through a hidden group of the main group's members, and one more
// select group in the main group leads to it. Also what happens when the
// exit node could not be woven in, and the sniffer flags the service sends.

#include "platform/json.h"
#include "rules/chain_exit_node.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace bw {

inline constexpr auto kSnifferRemoteEnabledKey = "client_sniffer_remote_enabled";
inline constexpr auto kSnifferOverrideDestinationKey = "client_sniffer_override_destination";

inline constexpr char kChainEntryGroupName[] = "🚪 链式入口";
inline constexpr char kChainExitGroupName[] = "🏠 自定义出口";

struct ChainInjectionResult
{
    // The input unchanged when nothing was injected.
    QString yaml;
    bool injected = false;
    // The group that received the exit group; none when not injected.
    std::optional<QString> mainGroupName;
    // The members of the entry group; empty when not injected.
    QStringList chainMembers;
};

// A document the transformation cannot read: unparsable YAML, a proxy that
// is not a mapping, a member that is not a text. Carries no document text.
class ChainInjectionError final : public std::runtime_error
{
public:
    ChainInjectionError(const char *typeName, QString position);
    // "YamlParseError" or "FormatError".
    QString typeName() const { return m_typeName; }
    // "line L, col C" or "unknown position".
    QString position() const { return m_position; }

private:
    QString m_typeName;
    QString m_position;
};

// A YAML value as plain maps (text keys) and lists, converted all the way down.
Json plainYamlValue(const Json &value);

// Pure except for the one warning when the main group is unusable; throws
// ChainInjectionError on malformed input. The exit never goes into a guessed
// group: only the first group named mainGroupName, and only a select group
// with members.
ChainInjectionResult injectChainExitIntoYaml(const QString &yamlText, const ChainExitNode &node,
                                             const std::optional<QString> &mainGroupName);

// Whether to inject at all, and the transformation with its failures logged
// and turned into "not injected".
ChainInjectionResult decideChainInjection(const QString &yamlText, const ChainExitNode &node,
                                          const std::optional<QString> &mainGroupName);

// None: use the plain configuration. A text: keep the previous configuration
// and show the text, so traffic never silently leaves through shared nodes
// while the user has the chain on.
std::optional<QString> chainInjectionFailureMessage(bool enabled, const std::function<bool()> &hasFallbackConfig);

// The store's answer is not needed: the next reply with meta writes again.
void saveSnifferRemoteEnabled(bool enabled);
void saveSnifferOverrideDestination(bool enabled);

} // namespace bw
