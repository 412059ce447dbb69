/*
 * Works out card heights and scroll targets for the group tabs, writes the current group to the
 * profile, and tracks the tab controller. TabControllerSync holds no view object: it compares
 * names and current group with the last call and returns the step the view has to take. Index
 * moves made by the user are entered through setIndex, so the next sync does not repeat them.
 */
#include "pages/proxies/proxy_tabs.h"

#include "core/app_state_ops.h"
#include "failover/proxy_selection.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"

#include <algorithm>
#include <cmath>

namespace bw {

// With line heights 20, 16 and 16, expand and shrink both give 84 and min gives 64. The min case
// leaves the switch for the last return, which also covers values outside the enum.
double proxyCardHeight(ProxyCardType type, const LineHeights &lines)
{
    switch (type) {
    case ProxyCardType::expand:
        return 2 * lines.bodyMedium + lines.labelSmall + 28;
    case ProxyCardType::shrink:
        return 2 * lines.bodyMedium + lines.bodySmall + 28;
    case ProxyCardType::min:
        break;
    }
    return lines.bodyMedium + lines.bodySmall + 28;
}

double selectedProxyOffset(ProviderContainer &container, const QString &group, const QList<Proxy> &proxies,
                           const LineHeights &lines)
{
    const qint64 columns = std::max<qint64>(1, container.read(getProxiesColumnsProvider));
    const ProxyCardType type = container.read(proxiesStyleSettingProvider).cardType;
    const std::optional<QString> selected = getCarriedProxyName(container, group);
    // Stays 0 when nothing is selected or the name is not among the proxies, so the first row is
    // the target.
    qsizetype index = 0;
    if (selected) {
        const auto it = std::find_if(proxies.begin(), proxies.end(),
                                     [&](const Proxy &p) { return p.name == *selected; });
        if (it != proxies.end())
            index = it - proxies.begin();
    }
    const qint64 row = qint64(index) / columns;
    // Index 7 in 3 columns is row 2: 2 * 84 + 1 * 8 = 176. Row 0 yields -8, which callers make up
    // for with the padding they add.
    return double(row) * proxyCardHeight(type, lines) + double(row - 1) * 8;
}

std::optional<double> locateScrollTarget(double selectedOffset, double maxScrollExtent)
{
    if (maxScrollExtent <= 0)
        return std::nullopt;
    return std::min(selectedOffset + 16, maxScrollExtent);
}

QString tabScrollKey(std::optional<qint64> profileId, const QString &group)
{
    return (profileId ? QString::number(*profileId) : QStringLiteral("null")) + QStringLiteral("_proxiesTabList_") +
           group;
}

QHash<QString, double> &tabScrollKeys()
{
    static QHash<QString, double> offsets;
    return offsets;
}

// The name is taken by value because the coroutine may outlive the caller's string; container and
// store are references and must last until it finishes.
QCoro::Task<bool> updateCurrentGroupName(ProviderContainer &container, ProfileStore &store, QString name)
{
    std::optional<Profile> profile = container.read(currentProfileProvider);
    // Nothing to do counts as success.
    if (!profile || profile->currentGroupName == std::optional<QString>(name))
        co_return true;
    profile->currentGroupName = name;
    const StoreResult<qint64> stored = co_await replaceProfileInList(container, store, std::move(*profile));
    if (!stored.hasValue())
        appLog(QStringLiteral("[proxies] store current group failed: ") + stored.error(), LogLevel::warning);
    co_return stored.hasValue();
}

TabControllerSync::Step TabControllerSync::sync(const QStringList &names, const std::optional<QString> &current)
{
    Step step;
    // m_started lets a first call with an empty list through, which would otherwise look
    // unchanged.
    if (m_started && names == m_names && current == m_current)
        return step;
    const bool namesChanged = !m_started || names != m_names;
    m_started = true;
    m_names = names;
    m_current = current;
    if (namesChanged) {
        step.rebuilt = true;
        m_hasController = !names.isEmpty();
        if (!m_hasController)
            return step;
        const qsizetype at = current ? names.indexOf(*current) : -1;
        // A current group missing from the names falls back to the first tab: with C current and
        // the names cut to A and B, the index becomes 0 and A is to be made current.
        m_index = at < 0 ? 0 : int(at);
        step.makeCurrentAt = m_index;
        return step;
    }
    if (m_hasController && current) {
        const qsizetype at = names.indexOf(*current);
        // A name that is absent, or already at the index, moves nothing.
        if (at >= 0 && at != m_index) {
            m_index = int(at);
            step.animateTo = m_index;
        }
    }
    return step;
}

std::optional<QString> TabControllerSync::groupAt(int index) const
{
    if (index < 0 || index >= m_names.size())
        return std::nullopt;
    return m_names.at(index);
}

} // namespace bw
