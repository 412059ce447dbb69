/*
 * Turns provider state into what the two group views read, and their taps into writes to the
 * profile. Tab state arrives through regroup, which refreshes the shown groups, the member models
 * and the tab controller; list state arrives through relist, which lays out headers and rows anew.
 * Both replace the stored state before signalling, so a binding that wakes up reads new values.
 * Taps do not touch m_current or the folds here: these follow from the providers.
 */
#include "pages/proxies/proxy_groups_model.h"

#include "failover/failover_routes.h"
#include "failover/proxy_selection.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"

#include <algorithm>

namespace bw {

namespace {

QVariantList proxyList(const QList<Proxy> &proxies)
{
    QVariantList out;
    out.reserve(proxies.size());
    for (const Proxy &p : proxies)
        out.append(QVariantMap{{QStringLiteral("name"), p.name}, {QStringLiteral("type"), p.type}});
    return out;
}

} // namespace

ProxyGroupsModel::ProxyGroupsModel(ProviderContainer &container, ProfileStore &store, QObject *parent)
    : QObject(parent), m_container(container), m_store(store)
{
    m_subscriptions.push_back(container.listen(
        proxiesTabStateProvider, [this](const ProxiesTabState &, const ProxiesTabState &) { regroup(); }));
    m_subscriptions.push_back(container.listen(
        proxiesListStateProvider, [this](const ProxiesListState &, const ProxiesListState &) { relist(); }));
    // Card type, icon style and card height are read from the provider at each call, so the signal
    // is enough for them; the list layout has card heights worked into it and must be built again.
    m_subscriptions.push_back(container.listen(
        proxiesStyleSettingProvider, [this](const ProxiesStyleProps &, const ProxiesStyleProps &) {
            emit styleChanged();
            relist();
        }));
    // The header's type line names the selected proxy, or the fallback that
    // carries the group's traffic in its place.
    m_subscriptions.push_back(container.listen(
        selectedMapProvider, [this](const auto &, const auto &) {
            ++m_listRevision;
            emit listChanged();
        }));
    m_subscriptions.push_back(container.listen(
        failoverRoutesProvider, [this](const auto &, const auto &) {
            ++m_listRevision;
            emit listChanged();
        }));
    // The first fill, so the getters have groups, tabs and a layout once construction ends.
    regroup();
    relist();
}

ProxyGroupsModel::~ProxyGroupsModel() = default;

void ProxyGroupsModel::regroup()
{
    const ProxiesTabState state = m_container.read(proxiesTabStateProvider);
    const bool groupsChangedNow = state.groups != m_shown;
    const bool columnsChanged = state.columns != m_columns;
    // Set before the member models and syncTabs run, as both take their groups from m_shown.
    m_shown = state.groups;
    m_columns = std::max<qint64>(1, state.columns);
    if (groupsChangedNow) {
        m_groups.clear();
        m_groupsStale = true;
        // Models already handed out are refilled in place, since QML may still hold them. A group
        // that a search hides gets an empty list and its members again when it returns.
        for (auto it = m_members.begin(); it != m_members.end(); ++it) {
            const Group *g = shownGroup(it.key());
            it.value()->setMembers(g ? g->all : QList<Proxy>());
        }
    }
    const QString current = state.currentGroupName.value_or(QString());
    if (current != m_current) {
        m_current = current;
        emit currentGroupChanged();
    }
    syncTabs();
    // Has to follow syncTabs: the names property is announced by this signal but reads the tab
    // controller's list, which would still be the old one before.
    if (groupsChangedNow)
        emit groupsChanged();
    if (columnsChanged)
        emit styleChanged();
}

// Translates one sync step into signals. The controller's state is already updated by then, so
// handlers reading tabIndex or hasController see the new values.
void ProxyGroupsModel::syncTabs()
{
    QStringList names;
    for (const Group &g : m_shown)
        names.append(g.name);
    // regroup stores a missing current group as an empty name; this turns it back into none.
    const std::optional<QString> current =
        m_current.isEmpty() ? std::nullopt : std::optional<QString>(m_current);
    const TabControllerSync::Step step = m_tabs.sync(names, current);
    // Also reached when the names became empty: hasController then reads false and no
    // makeCurrentLater follows.
    if (step.rebuilt) {
        emit controllerRebuilt();
        emit tabIndexChanged();
    }
    if (step.animateTo) {
        emit tabIndexChanged();
        emit animateTab(*step.animateTo);
    }
    if (step.makeCurrentAt)
        emit makeCurrentLater(*step.makeCurrentAt);
}

void ProxyGroupsModel::relist()
{
    const ProxiesListState state = m_container.read(proxiesListStateProvider);
    m_layout = buildListItems(state.groups, state.currentUnfoldSet, std::max<qint64>(1, state.columns),
                              headerHeight(), proxyCardHeight(state.proxyCardType, m_lines));
    QStringList names;
    for (const Group &g : state.groups)
        names.append(g.name);
    // The window gets the names in the order of the groups the layout was built from.
    m_window.setLayout(m_layout, names);
    ++m_listRevision;
    emit listChanged();
}

QVariantList ProxyGroupsModel::groups() const
{
    // regroup has emptied m_groups when it set this flag, so the appends start from an empty list.
    // Later reads return the kept list until the groups change again.
    if (m_groupsStale) {
        m_groupsStale = false;
        m_groups.reserve(m_shown.size());
        for (const Group &g : m_shown) {
            m_groups.append(QVariantMap{{QStringLiteral("name"), g.name},
                                        {QStringLiteral("type"), toQString(memberName(g.type))},
                                        {QStringLiteral("testUrl"), g.testUrl.value_or(QString())},
                                        {QStringLiteral("icon"), g.icon}});
        }
    }
    return m_groups;
}

QString ProxyGroupsModel::cardType() const
{
    return toQString(memberName(m_container.read(proxiesStyleSettingProvider).cardType));
}

QString ProxyGroupsModel::iconStyle() const
{
    return toQString(memberName(m_container.read(proxiesStyleSettingProvider).iconStyle));
}

double ProxyGroupsModel::cardHeight() const
{
    return proxyCardHeight(m_container.read(proxiesStyleSettingProvider).cardType, m_lines);
}

double ProxyGroupsModel::headerHeight() const { return groupHeaderHeight(m_titleMedium, m_lines.bodyMedium); }

QVariantList ProxyGroupsModel::headerOffsets() const
{
    QVariantList out;
    for (double o : m_layout.headerOffsets)
        out.append(o);
    return out;
}

QStringList ProxyGroupsModel::unfolded() const
{
    QStringList out = m_container.read(unfoldSetProvider).values();
    // A set has no fixed order; sorting gives the same folds the same list each time.
    out.sort();
    return out;
}

void ProxyGroupsModel::setLineHeights(double titleMedium, double bodyMedium, double bodySmall, double labelSmall)
{
    const LineHeights next{bodyMedium, bodySmall, labelSmall};
    // Screens may report the same heights repeatedly; without this exact comparison each report
    // would lay the list out again.
    if (next.bodyMedium == m_lines.bodyMedium && next.bodySmall == m_lines.bodySmall &&
        next.labelSmall == m_lines.labelSmall && titleMedium == m_titleMedium)
        return;
    m_lines = next;
    m_titleMedium = titleMedium;
    emit styleChanged();
    relist();
}

void ProxyGroupsModel::tabMoved(int index)
{
    if (index < 0)
        return;
    // The index is taken before the name is written. After a swipe to tab 3, the sync that follows
    // the new current group finds it at 3 already and asks for no second animation.
    m_tabs.setIndex(index);
    // The index refers to the strip's own (searched) list.
    const std::optional<QString> name = m_tabs.groupAt(index);
    if (!name)
        return;
    emit tabIndexChanged();
    (void)updateCurrentGroupName(m_container, m_store, *name);
}

// Looks the name up in the strip's own list, so a group hidden by the search is ignored. The index
// is set first, which keeps sync from animating again; the animation is therefore requested here,
// even for the group that is current already.
void ProxyGroupsModel::chooseGroup(const QString &name)
{
    const qsizetype at = m_tabs.names().indexOf(name);
    if (at < 0)
        return;
    m_tabs.setIndex(int(at));
    emit tabIndexChanged();
    emit animateTab(int(at));
    (void)updateCurrentGroupName(m_container, m_store, name);
}

QString ProxyGroupsModel::scrollKeyOf(const QString &group) const
{
    return tabScrollKey(m_container.read(currentProfileIdProvider), group);
}

double ProxyGroupsModel::savedOffset(const QString &key) const
{
    // The one-list view keeps its offset in a separate map from the tab pages. A key never saved
    // reads as 0, the top.
    if (key == u"proxies_list")
        return listScrollOffsets().value(key, 0);
    return tabScrollKeys().value(key, 0);
}

void ProxyGroupsModel::saveOffset(const QString &key, double offset)
{
    if (key == u"proxies_list")
        listScrollOffsets().insert(key, offset);
    else
        tabScrollKeys().insert(key, offset);
}

// The pointer leads into m_shown and is good only until regroup replaces that list, so use it at
// once and do not store it. With duplicate names the first group wins.
const Group *ProxyGroupsModel::shownGroup(const QString &name) const
{
    const auto it = std::find_if(m_shown.begin(), m_shown.end(), [&](const Group &g) { return g.name == name; });
    return it == m_shown.end() ? nullptr : &*it;
}

double ProxyGroupsModel::tabLocateTarget(const QString &group, double maxScrollExtent) const
{
    const Group *g = shownGroup(group);
    // -1 covers both an unknown group and a grid that does not scroll.
    if (g == nullptr)
        return -1;
    const std::optional<double> target =
        locateScrollTarget(selectedProxyOffset(m_container, group, g->all, m_lines), maxScrollExtent);
    return target.value_or(-1);
}

QVariantList ProxyGroupsModel::proxiesOf(const QString &group) const
{
    const Group *g = shownGroup(group);
    return g ? proxyList(g->all) : QVariantList();
}

ProxyGroupMembersModel *ProxyGroupsModel::membersOf(const QString &group)
{
    // A reference to the hash slot, created as null on first use: assigning to it below stores the
    // model, and regroup finds it there from then on.
    ProxyGroupMembersModel *&model = m_members[group];
    if (model == nullptr) {
        // Parented, so QML never takes it for its own.
        model = new ProxyGroupMembersModel(this);
        const Group *g = shownGroup(group);
        model->setMembers(g ? g->all : QList<Proxy>());
    }
    return model;
}

QString ProxyGroupsModel::testUrlOf(const QString &group) const
{
    const Group *g = shownGroup(group);
    return g ? g->testUrl.value_or(QString()) : QString();
}

bool ProxyGroupsModel::isUnfolded(const QString &group) const
{
    return m_container.read(unfoldSetProvider).contains(group);
}

// Gives the type alone, or the type, a dot and the carried proxy's name when there is one; empty
// for a group not shown.
QString ProxyGroupsModel::typeLineOf(const QString &group) const
{
    const Group *g = shownGroup(group);
    if (g == nullptr)
        return QString();
    QString line = toQString(memberName(g->type));
    const std::optional<QString> selected = getCarriedProxyName(m_container, group);
    if (selected && !selected->isEmpty())
        line += QStringLiteral(" · ") + *selected;
    return line;
}

QVariantMap ProxyGroupsModel::floatingHeader(double x) const
{
    const FloatingHeader state = floatingHeaderState(m_layout.headerOffsets, x, headerHeight());
    // A stale index beyond the last group counts as the first.
    const int index = state.index >= m_shown.size() ? 0 : state.index;
    return {{QStringLiteral("index"), index}, {QStringLiteral("pushUp"), state.pushUp}};
}

double ProxyGroupsModel::keepHeaderInView(const QString &group, double p, double v, double maxScrollExtent) const
{
    // The header offsets were computed from this provider's groups, not from m_shown, so the
    // header has to be located in the same list.
    const QList<Group> groups = m_container.read(proxiesListStateProvider).groups;
    const double top = headerTopOf(groups, m_layout.headerOffsets, group, maxScrollExtent);
    return keepHeaderInViewTarget(top, headerHeight(), p, v, maxScrollExtent).value_or(-1);
}

// Writes the toggled set to the profile only; the views follow when the provider reports the
// change.
void ProxyGroupsModel::toggleGroupExpanded(const QString &group)
{
    (void)storeUnfoldSet(m_container, m_store, toggledUnfoldSet(m_container.read(unfoldSetProvider), group));
}

double ProxyGroupsModel::listLocateTarget(const QString &group, double maxScrollExtent) const
{
    const QList<Group> groups = m_container.read(proxiesListStateProvider).groups;
    const double top = headerTopOf(groups, m_layout.headerOffsets, group, maxScrollExtent);
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.name == group; });
    const QList<Proxy> proxies = it == groups.end() ? QList<Proxy>() : it->all;
    // The first row's offset is -8, so the target is the header's own top. With cards 84 high, row
    // 2 has offset 2 * 84 + 8 = 176, and a header at 100 gives 284.
    const double target = top + 8 + selectedProxyOffset(m_container, group, proxies, m_lines);
    // The inner max keeps the upper bound from falling below 0, for which std::clamp is undefined.
    return std::clamp(target, 0.0, std::max(0.0, maxScrollExtent));
}

} // namespace bw
