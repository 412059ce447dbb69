#include "diagnostics/runtime_snapshot.h"

#include "diagnostics/diagnostic_report.h"

#include <QRegularExpression>
#include <QSet>

namespace bw {

namespace {

constexpr int kMaxSteps = 4;
constexpr int kMaxListedLines = 5;

// The name a group stands for now, given the user's stored choice in it.
QString choiceOf(const Group &group, const QString &stored)
{
    const QString now = group.now.value_or(QString());
    if (isAutoSelectGroupType(group.type))
        return now.isEmpty() ? stored : now;
    return stored.isEmpty() ? now : stored;
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool failedOver(const LineRouteState &s)
{
    return s.phase == QLatin1String("failedOver");
}

bool entryMoved(const LineRouteState &s)
{
    return s.entryReplicaCount >= 2 && s.entryIndex >= 1 && !failedOver(s);
}

QString isoOfMs(qint64 ms)
{
    return isoUtcMicros(ms * 1000);
}

} // namespace

QString stripEntryPrefix(const QString &name)
{
    static const QRegularExpression prefix(QStringLiteral("^_e\\d+_"));
    QString out = name;
    return out.remove(prefix);
}

std::optional<QString> leadingFlag(const QString &text)
{
    const QList<uint> points = text.left(4).toUcs4();
    if (points.size() < 2 || !isRegionalIndicator(points.at(0)) || !isRegionalIndicator(points.at(1)))
        return std::nullopt;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 2);
}

bool sameLeadingFlag(const QString &a, const QString &b)
{
    const std::optional<QString> flag = leadingFlag(a);
    return flag && flag == leadingFlag(b);
}

std::optional<SelectedLineResolution> resolveSelectedLine(const QList<Group> &groups, const QString &mode,
                                                          const OrderedMap<QString, QString> &selections)
{
    if (mode == QLatin1String("direct"))
        return std::nullopt;
    const Group *first = nullptr;
    QSet<QString> visible;
    QSet<QString> hidden;
    for (const Group &g : groups) {
        const bool isHidden = g.hidden.value_or(false);
        (isHidden ? hidden : visible).insert(g.name);
        if (!first && !isHidden && !(mode == QLatin1String("rule") && g.name == QLatin1String("GLOBAL")))
            first = &g;
    }
    if (!first)
        return std::nullopt;
    QString current = choiceOf(*first, selections.value(first->name));
    if (current.isEmpty())
        return std::nullopt;

    std::optional<QString> line;
    bool hasBackup = false;
    for (int steps = 0;;) {
        if (steps >= kMaxSteps)
            break;
        if (hidden.contains(current)) {
            hasBackup = true;
            break;
        }
        if (!visible.contains(current))
            break;
        const auto group = std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) { return g.name == current; });
        line = current;
        if (group == groups.cend())
            break;
        const QString next = choiceOf(*group, selections.value(current));
        if (next.isEmpty() || next == current)
            break;
        ++steps;
        current = next;
    }

    SelectedLineResolution r;
    r.leaf = stripEntryPrefix(current);
    r.display = r.leaf;
    if (line && *line != r.leaf && !sameLeadingFlag(*line, r.leaf))
        r.display = *line + QStringLiteral(" · ") + r.leaf;
    r.line = line.value_or(first->name);
    r.hasBackup = hasBackup;
    return r;
}

void writeSelectedLineKeys(Json &snapshot, const std::optional<QString> &mode,
                           const std::optional<SelectedLineResolution> &resolution)
{
    if (!mode)
        return;
    snapshot["mode"] = toStd(*mode);
    if (!resolution) {
        snapshot["selected_line"] = *mode == QLatin1String("direct") ? "(direct)" : "(unresolved)";
        return;
    }
    snapshot["selected_line"] = toStd(resolution->display);
    snapshot["selected_leaf_proxy"] = toStd(resolution->leaf);
    snapshot["selected_has_backup"] = resolution->hasBackup;
}

void writeRoutedKeys(Json &snapshot, const std::optional<SelectedLineResolution> &resolution,
                     const OrderedMap<QString, LineRouteState> &states, std::optional<qint64> lastNoCandidateAtMs)
{
    const auto entryKeys = [](Json &j, const LineRouteState &s) {
        if (s.entryReplicaCount > 0) {
            j["entry_index"] = s.entryIndex;
            j["entry_replica_count"] = s.entryReplicaCount;
        }
        if (s.lastFailoverAtMs)
            j["last_failover_at"] = toStd(isoOfMs(*s.lastFailoverAtMs));
    };
    if (resolution) {
        Json route = Json::object();
        route["selected"] = toStd(resolution->leaf);
        route["is_current_selected"] = true;
        const auto it = states.constFind(resolution->line);
        if (it == states.cend()) {
            route["route_kind"] = "no_failover_state";
            route["is_diverged"] = false;
        } else {
            const LineRouteState &s = it.value();
            route["routed_raw"] = toStd(s.routed);
            route["routed_display"] = toStd(stripEntryPrefix(s.routed));
            route["phase"] = toStd(s.phase);
            route["route_kind"] = failedOver(s) ? "line_failover" : entryMoved(s) ? "entry_backup" : "on_selected";
            route["is_diverged"] = failedOver(s) || entryMoved(s);
            entryKeys(route, s);
        }
        snapshot["current_route"] = std::move(route);
    }
    Json listed = Json::array();
    int counted = 0;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        const LineRouteState &s = it.value();
        if (!failedOver(s) && !(s.entryReplicaCount > 1 && s.entryIndex > 0))
            continue;
        if (resolution && it.key() == resolution->line)
            continue;
        ++counted;
        if (listed.size() >= kMaxListedLines)
            continue;
        Json j = Json::object();
        j["selected"] = toStd(s.selected);
        j["routed_raw"] = toStd(s.routed);
        j["routed_display"] = toStd(stripEntryPrefix(s.routed));
        j["route_kind"] = failedOver(s) ? "line_failover" : "entry_backup";
        j["phase"] = toStd(s.phase);
        entryKeys(j, s);
        listed.push_back(std::move(j));
    }
    const bool truncated = int(listed.size()) < counted;
    snapshot["routed_lines"] = std::move(listed);
    snapshot["routed_lines_count"] = counted;
    snapshot["routed_lines_truncated"] = truncated;
    snapshot["failover_tracked"] = int(states.size());
    if (lastNoCandidateAtMs)
        snapshot["failover_last_no_candidate_at"] = toStd(isoOfMs(*lastNoCandidateAtMs));
}

} // namespace bw
