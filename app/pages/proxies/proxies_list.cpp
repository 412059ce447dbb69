/*
 * Computes the proxy list's geometry as plain numbers: the items with their heights, the header
 * offsets and the scroll targets. buildListItems() produces the ascending offsets that the header
 * functions search. The last functions toggle and store the unfolded groups and keep scroll
 * positions for the life of the process.
 */
#include "pages/proxies/proxies_list.h"

#include "core/app_state_ops.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"

#include <algorithm>
#include <cmath>

namespace bw {

double groupHeaderHeight(double titleMediumHeight, double bodyMediumHeight)
{
    return titleMediumHeight + 20 + 4 + bodyMediumHeight + 2;
}

ProxiesListLayout buildListItems(const QList<Group> &groups, const QSet<QString> &unfoldSet, qint64 columns,
                                 double headerHeight, double cardHeight)
{
    ProxiesListLayout layout;
    // At least one card per row, or the loop below would never advance. Five proxies in two
    // columns give rows of 2, 2 and 1.
    const qsizetype perRow = std::max<qint64>(1, columns);
    auto add = [&](ProxiesListItem item) {
        layout.totalHeight += item.height;
        layout.items.append(std::move(item));
    };
    for (int g = 0; g < groups.size(); ++g) {
        const Group &group = groups.at(g);
        // Taken before the header is added, so it is the header's top edge.
        layout.headerOffsets.append(layout.totalHeight);
        add({ProxiesListItem::Kind::header, headerHeight, g, {}});
        add({ProxiesListItem::Kind::spacer, kListSpacerHeight, g, {}});
        // A folded group still keeps its header and one spacer.
        if (!unfoldSet.contains(group.name))
            continue;
        for (qsizetype at = 0; at < group.all.size(); at += perRow) {
            add({ProxiesListItem::Kind::row, cardHeight, g, group.all.mid(at, perRow)});
            add({ProxiesListItem::Kind::spacer, kListSpacerHeight, g, {}});
        }
    }
    return layout;
}

int headerIndexAt(const QList<double> &offsets, double x)
{
    if (offsets.isEmpty() || x < offsets.first())
        return -1;
    if (x >= offsets.last())
        return int(offsets.size()) - 1;
    // The last offset at or before x.
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), x);
    // With offsets 0, 100 and 300, x = 150 finds 300 at index 2 and gives 1.
    return int(after - offsets.begin()) - 1;
}

FloatingHeader floatingHeaderState(const QList<double> &offsets, double x, double headerHeight)
{
    FloatingHeader state;
    state.index = headerIndexAt(offsets, x);
    // Needs a current header and a following one; index -1 fails the second test. The push grows
    // from 0 as the next header nears.
    if (state.index + 1 < offsets.size() && state.index + 1 > 0) {
        const double next = offsets.at(state.index + 1);
        const double start = next - headerHeight - kListSpacerHeight;
        if (start < x && x < next)
            state.pushUp = std::max(0.0, x - start);
    }
    return state;
}

double headerTopOf(const QList<Group> &groups, const QList<double> &offsets, const QString &name,
                   double maxScrollExtent)
{
    if (maxScrollExtent <= 0 || offsets.isEmpty())
        return 0;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.name == name; });
    // An unknown name falls back to the first group.
    const qsizetype at = it == groups.end() ? 0 : it - groups.begin();
    return at < offsets.size() ? offsets.at(at) : offsets.first();
}

std::optional<double> keepHeaderInViewTarget(double top, double headerHeight, double p, double v,
                                             double maxScrollExtent)
{
    const double bottom = top + headerHeight;
    if (top >= p && bottom <= p + v)
        return std::nullopt;
    double target = top;
    if (bottom > p) {
        // Puts the header's bottom 24 above the window's end. For top 500, height 50, p 0 and v
        // 300 the target is 274.
        const double alt = bottom - v + 24;
        if (top >= p + v || std::abs(bottom - p) >= std::abs(p + v - top))
            target = alt;
    }
    return std::clamp(target, 0.0, std::max(0.0, maxScrollExtent));
}

QSet<QString> toggledUnfoldSet(QSet<QString> unfoldSet, const QString &name)
{
    // remove() returns false when the name was absent, which is when it must be added.
    if (!unfoldSet.remove(name))
        unfoldSet.insert(name);
    return unfoldSet;
}

QCoro::Task<bool> storeUnfoldSet(ProviderContainer &container, ProfileStore &store, QSet<QString> unfoldSet)
{
    std::optional<Profile> profile = container.read(currentProfileProvider);
    // Without a current profile there is nothing to store, which counts as success.
    if (!profile)
        co_return true;
    profile->unfoldSet = std::move(unfoldSet);
    const StoreResult<qint64> stored = co_await replaceProfileInList(container, store, std::move(*profile));
    if (!stored.hasValue())
        appLog(QStringLiteral("[proxies] store unfolded groups failed: ") + stored.error(), LogLevel::warning);
    co_return stored.hasValue();
}

QHash<QString, double> &listScrollOffsets()
{
    static QHash<QString, double> offsets;
    return offsets;
}

} // namespace bw
