#pragma once

// The arithmetic of the one-list view of the groups. Every item's height is
// known before layout (spacers, headers, rows of cards), so the header
// positions, the floating header and the jumps are computed, never measured.

#include "models/records/core_proxies.h"
#include "models/records/group_states.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ProfileStore;

inline constexpr double kListSpacerHeight = 8;

// titleMedium + 20 + 4 + bodyMedium + 2.
double groupHeaderHeight(double titleMediumHeight, double bodyMediumHeight);

struct ProxiesListItem
{
    enum class Kind { spacer, header, row };
    Kind kind = Kind::spacer;
    double height = 0;
    // The group this item belongs to, its index among the shown groups.
    int groupIndex = -1;
    // A row's proxies, at most `columns` of them.
    QList<Proxy> proxies;
    bool operator==(const ProxiesListItem &) const = default;
};

struct ProxiesListLayout
{
    QList<ProxiesListItem> items;
    // Per shown group, its header's distance from the start of the list.
    QList<double> headerOffsets;
    double totalHeight = 0;
};

// Each group: its header, a spacer, and while unfolded its proxies in rows of
// `columns`, a spacer after each row.
ProxiesListLayout buildListItems(const QList<Group> &groups, const QSet<QString> &unfoldSet, qint64 columns,
                                 double headerHeight, double cardHeight);

// -1 without headers or before the first; the last index at or after the
// last offset; else i with offsets[i] <= x < offsets[i+1].
int headerIndexAt(const QList<double> &offsets, double x);

struct FloatingHeader
{
    int index = -1;
    double pushUp = 0;
    bool operator==(const FloatingHeader &) const = default;
};
// The header floating over the list at scroll offset x, and how far the next
// header pushes it up.
FloatingHeader floatingHeaderState(const QList<double> &offsets, double x, double headerHeight);

// Where the named group's header stands among the shown groups: the first
// group's when it is not shown, 0 for a list that cannot scroll.
double headerTopOf(const QList<Group> &groups, const QList<double> &offsets, const QString &name,
                   double maxScrollExtent);

// The jump that brings a header of the given top into the viewport (at
// scroll offset p, viewport height v); none when it is in view already.
// Clamped to [0, maxScrollExtent].
std::optional<double> keepHeaderInViewTarget(double top, double headerHeight, double p, double v,
                                             double maxScrollExtent);

// The named group's unfold state flipped, in a copy.
QSet<QString> toggledUnfoldSet(QSet<QString> unfoldSet, const QString &name);
// Stores the set in the current profile; nothing without one. False when
// the row could not be stored.
QCoro::Task<bool> storeUnfoldSet(ProviderContainer &container, ProfileStore &store, QSet<QString> unfoldSet);

// The list's own scroll offsets by storage key ("proxies_list"), for the
// life of the process, so a rebuild comes back where the list stood.
QHash<QString, double> &listScrollOffsets();

} // namespace bw
