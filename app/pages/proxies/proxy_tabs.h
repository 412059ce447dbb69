#pragma once

// The arithmetic and bookkeeping behind the group tabs: card heights, the
// locate target, the per-profile scroll keys, the current group written
// through the profile, and the tab controller kept in step with the shown
// groups.

#include "models/records/core_proxies.h"
#include "models/records/enums_settings.h"
#include "platform/state/provider_container.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ProfileStore;

// One-line heights of the theme's text styles ("X" laid out in each).
struct LineHeights
{
    double bodyMedium = 0;
    double bodySmall = 0;
    double labelSmall = 0;
};

double proxyCardHeight(ProxyCardType type, const LineHeights &lines);

// Where the selected proxy's row starts in a grid of cards, 8 apart.
double selectedProxyOffset(ProviderContainer &container, const QString &group, const QList<Proxy> &proxies,
                           const LineHeights &lines);
// The locate scroll target: none for a grid that does not scroll.
std::optional<double> locateScrollTarget(double selectedOffset, double maxScrollExtent);

// "<profile id or null>_proxiesTabList_<group>".
QString tabScrollKey(std::optional<qint64> profileId, const QString &group);
// The process-wide scroll offsets of the group pages, by tabScrollKey, so a
// rebuild of the pages comes back where each group was.
QHash<QString, double> &tabScrollKeys();

// Makes name the current profile's current group; nothing (and no write)
// when there is no current profile or it is already current. False when the
// row could not be stored.
QCoro::Task<bool> updateCurrentGroupName(ProviderContainer &container, ProfileStore &store, QString name);

// The tab controller's life: made on the first non-empty list of names,
// replaced when the names change, moved when the current group changes.
class TabControllerSync final
{
public:
    struct Step
    {
        bool rebuilt = false;            // a new controller (or none) replaced the old
        std::optional<int> animateTo;    // the existing controller moves here
        std::optional<int> makeCurrentAt; // after the frame: this index's group becomes current
    };

    Step sync(const QStringList &names, const std::optional<QString> &current);
    // The controller's index moved (a swipe or a tap): after the frame, the
    // group at index becomes current.
    std::optional<QString> groupAt(int index) const;

    bool hasController() const { return m_hasController; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    const QStringList &names() const { return m_names; }

private:
    bool m_started = false;
    bool m_hasController = false;
    QStringList m_names;
    std::optional<QString> m_current;
    int m_index = 0;
};

} // namespace bw
