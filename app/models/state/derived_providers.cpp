/*
 * Derives the state that pages, tray and navigation watch from settings, profiles, groups and run
 * time held in other providers. Plain functions hold the rules for widths, columns, groups and
 * navigation entries; the providers feed them watched values, often through select so that a build
 * reruns only when the picked part changes. Layout runs from the view width to view mode and
 * column counts. Groups run from currentGroupsStateProvider through the search filter to the list
 * and tab states. Group load signals and the sign-in state come from process-wide sources that
 * outside code sets.
 */
#include "models/state/derived_providers.h"
#include "models/state/groups_load_sources_installed.h"

#include "models/state/global_state.h"
#include "models/state/shared_helpers.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace bw {

namespace {

// Built on first use, so it is ready whatever order the globals of other files are constructed in.
GroupsLoadSources &loadSources()
{
    static GroupsLoadSources sources;
    return sources;
}

std::function<AuthState()> &authSource()
{
    // The default answers unknown, so updateParamsProvider can call the source before one is set.
    // A replacement has to be callable, since it is invoked without a test.
    static std::function<AuthState()> source = [] { return AuthState::unknown; };
    return source;
}

bool hasMode(const NavigationItem &item, NavigationItemMode mode)
{
    return item.modes.contains(mode);
}

// Returns a copy of the first match, so the result does not depend on the list staying alive.
std::optional<Profile> profileWithId(const QList<Profile> &profiles, qint64 id)
{
    for (const Profile &p : profiles)
        if (p.id == id)
            return p;
    return std::nullopt;
}

NavigationItem item(PageLabel label, quint32 icon, std::optional<QString> description, bool keep,
                    QList<NavigationItemMode> modes)
{
    NavigationItem n;
    n.icon = icon;
    n.label = label;
    n.description = std::move(description);
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    const std::string_view name = memberName(label);
    n.builder = QString::fromLatin1(name.data(), qsizetype(name.size()));
    n.keep = keep;
    n.modes = std::move(modes);
    return n;
}

} // namespace

namespace {
bool &loadSourcesSet()
{
    // Kept apart from the sources because a default-constructed GroupsLoadSources always exists
    // and its presence tells nothing about an install.
    static bool set = false;
    return set;
}
} // namespace

void setGroupsLoadSources(GroupsLoadSources sources)
{
    loadSources() = std::move(sources);
    loadSourcesSet() = true;
}

bool groupsLoadSourcesInstalled()
{
    return loadSourcesSet();
}

void setAuthStateSource(std::function<AuthState()> source)
{
    authSource() = std::move(source);
}

// ---------------------------------------------------------------------------
// Computations

ViewMode viewModeForWidth(double width)
{
    // Both limits belong to the smaller mode: 600 is mobile, 601 and 840 are laptop, 841 is
    // desktop. currentNavigationItemsStateProvider repeats the 600, so the two have to change
    // together.
    if (width <= 600)
        return ViewMode::mobile;
    if (width <= 840)
        return ViewMode::laptop;
    return ViewMode::desktop; // also not a number
}

qint64 proxiesColumnsFor(double contentWidth, ProxiesLayout layout)
{
    // One column per started 250 units, but at least two: 400 gives 2, 1000 gives 4 and 1001 gives
    // 5. An infinite or not-a-number width keeps 2, because converting it to an integer would be
    // undefined.
    qint64 base = 2;
    if (std::isfinite(contentWidth))
        base = std::max<qint64>(2, qint64(std::ceil(contentWidth / 250.0)));
    switch (layout) {
    case ProxiesLayout::tight:
        return base + 1;
    case ProxiesLayout::loose:
        // The base is never below 2, so the loose layout still leaves at least one column.
        return base - 1;
    case ProxiesLayout::standard:
        break;
    }
    return base;
}

int profilesColumnsFor(double contentWidth)
{
    if (!std::isfinite(contentWidth))
        return 1;
    // Only whole 280-unit columns count, unlike the rounding up for proxies: 559 gives 1, 560
    // gives 2. The lower bound also covers zero and negative widths, such as a side bar wider than
    // the view.
    return std::max(1, int(std::floor(contentWidth / 280.0)));
}

// The order here is the order on screen, since the later filters keep it. An entry that is
// switched off stays in the list with no modes, so it fails each mode test while
// navigationItemsStateProvider still carries it.
QList<NavigationItem> navigationItems(bool hasProxies, bool openLogs)
{
    using M = NavigationItemMode;
    const QList<M> none;
    return {
        item(PageLabel::dashboard, 0xE5DA, std::nullopt, false, {M::mobile, M::desktop}),
        item(PageLabel::proxies, 0xE0A2, std::nullopt, true, hasProxies ? QList<M>{M::mobile, M::desktop} : none),
        item(PageLabel::profiles, 0xE2A3, std::nullopt, true, none),
        item(PageLabel::requests, 0xF059D, QStringLiteral("requestsDesc"), false, {M::desktop, M::more}),
        item(PageLabel::connections, 0xE0CB, QStringLiteral("connectionsDesc"), false, {M::desktop, M::more}),
        item(PageLabel::resources, 0xE609, QStringLiteral("resourcesDesc"), true, {M::more}),
        item(PageLabel::logs, 0xE046, QStringLiteral("logsDesc"), true, openLogs ? QList<M>{M::desktop, M::more} : none),
        item(PageLabel::shop, 0xF37F, std::nullopt, true, {M::desktop, M::mobile}),
        item(PageLabel::tools, 0xE189, std::nullopt, true, {M::desktop, M::mobile}),
    };
}

QList<Group> currentGroups(const QList<Group> &groups, Mode mode)
{
    // Direct mode yields no groups at all, so the providers that ask whether there are groups also
    // see none.
    if (mode == Mode::direct)
        return {};
    // Core-internal exit nodes ("_e" digits "_") never show. Checked by hand:
    // a pattern match per line of every group is most of a 50,000-line
    // subscription's groups refresh on the UI thread.
    const auto internalNode = [](const QString &name) {
        if (!name.startsWith(QLatin1String("_e")))
            return false;
        // Starts after the two prefix characters and runs over the digits. For "_e12_x" it stops
        // at 4 on the underscore and matches; "_e_x" stops at 2 without a digit and "_e12" runs
        // off the end, so neither matches.
        qsizetype at = 2;
        while (at < name.size() && name.at(at).isDigit())
            ++at;
        return at > 2 && at < name.size() && name.at(at) == QLatin1Char('_');
    };
    QList<Group> out;
    for (const Group &g : groups) {
        // A group without a hidden flag counts as hidden; only an explicit false shows it.
        if (g.hidden.value_or(true))
            continue;
        // Of the modes that show groups, only rule mode leaves GLOBAL out.
        if (mode == Mode::rule && g.name == QLatin1String("GLOBAL"))
            continue;
        // A first pass only looks for something to drop. Groups without internal nodes are then
        // appended with their proxy list still shared, and only the others pay for a rebuilt list.
        bool drops = false;
        for (const Proxy &p : g.all)
            drops = drops || internalNode(p.name);
        if (!drops) {
            out.append(g);
            continue;
        }
        // Clearing the copy's list leaves the input untouched, as QList detaches on write. A group
        // whose lines are all internal is still appended, with an empty list.
        Group copy = g;
        copy.all.clear();
        for (const Proxy &p : g.all)
            if (!internalNode(p.name))
                copy.all.append(p);
        out.append(copy);
    }
    return out;
}

QList<Group> filterGroups(const QList<Group> &groups, const QString &query)
{
    // Without a query the list goes back as it is, including groups that have no proxies, which
    // the loop below would drop.
    if (query.isEmpty())
        return groups;
    const QString q = query.toLower();
    QList<Group> out;
    for (const Group &g : groups) {
        Group copy = g;
        copy.all.clear();
        // Only proxy names are searched, ignoring case. A group whose own name matches but holds
        // no matching proxy disappears from the result.
        for (const Proxy &p : g.all)
            if (p.name.toLower().contains(q))
                copy.all.append(p);
        if (!copy.all.isEmpty())
            out.append(copy);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Layout

const Provider<double> viewWidthProvider{
    "viewWidthProvider", [](Ref &ref) { return ref.watch(viewSizeProvider).width; }, Lifetime::lasting};

// The width left beside the side bar, from which the column counts are taken. With a view of 1200
// and a side width of 200 it is 1000, or four standard proxy columns.
const Provider<double> contentWidthProvider{"contentWidthProvider", [](Ref &ref) {
                                                return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider);
                                            }};

const Provider<ViewMode> viewModeProvider{
    "viewModeProvider", [](Ref &ref) { return viewModeForWidth(ref.watch(viewWidthProvider)); }, Lifetime::lasting};

const Provider<bool> isMobileViewProvider{
    "isMobileViewProvider", [](Ref &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; },
    Lifetime::lasting};

const Provider<double> overlayTopOffsetProvider{"overlayTopOffsetProvider", [](Ref &ref) {
                                                    const bool mobile = ref.watch(isMobileViewProvider);
                                                    const qint64 version = ref.watch(versionProvider);
                                                    (void)ref.watch(viewSizeProvider);
                                                    // The extra 28 needs both conditions: a mobile view
                                                    // on version 11 gives 84, while version 10 or any
                                                    // wider view gives 56.
                                                    return 56.0 + (version > 10 && mobile ? 28.0 : 0.0);
                                                }};

// ---------------------------------------------------------------------------
// Run state

namespace {
// Only the presence of a run time counts, so a value of 0 already means started. Used as a
// selector it turns a ticking number into a flag, and watchers are not rebuilt on each tick.
bool running(const std::optional<qint64> &runTime)
{
    return runTime.has_value();
}
} // namespace

const Provider<bool> isStartProvider{"isStartProvider",
                                     [](Ref &ref) { return ref.watch(runTimeProvider.select(running)); }};

const Provider<UpdateParams> updateParamsProvider{
    "updateParamsProvider", [](Ref &ref) {
        // Only the route mode is picked, so other network settings do not rerun this build.
        const RouteMode routeMode = ref.watch(networkSettingProvider.select([](const NetworkProps &n) {
            return n.routeMode;
        }));
        // The sign-in state is called rather than watched, so it is read afresh whenever this
        // provider builds.
        const AuthState auth = authSource()();
        // The selector captures both values by copy because it is kept for later changes of the
        // config, after this build has returned.
        return ref.watch(patchClashConfigProvider.select(
            [routeMode, auth](const ClashConfig &c) { return deriveUpdateParams(c, routeMode, auth); }));
    }};

const Provider<ProxyState> proxyStateProvider{
    "proxyStateProvider", [](Ref &ref) {
        ProxyState s;
        s.isStart = ref.watch(runTimeProvider.select(running));
        // The fields are positional: a is the system proxy switch and b the bypass value. Their
        // order in proxyNetworkFields has to stay in step with these two assignments.
        const auto net = ref.watch(networkSettingProvider.select(proxyNetworkFields));
        s.systemProxy = net.a;
        s.bassDomain = net.b;
        s.port = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mixedPort; }));
        return s;
    }};

const Provider<TrayState> trayStateProvider{
    "trayStateProvider", [](Ref &ref) {
        TrayState s;
        s.isStart = ref.watch(runTimeProvider.select(running));
        s.systemProxy = ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.systemProxy; }));
        // Positional again, with mode, port and TUN as a, b and c; the application fields below
        // follow the same pattern.
        const auto clash = ref.watch(patchClashConfigProvider.select(trayClashFields));
        s.mode = clash.a;
        s.port = clash.b;
        s.tunEnable = clash.c;
        const auto app = ref.watch(appSettingProvider.select(trayAppSettingFields));
        s.autoLaunch = app.a;
        s.locale = app.b;
        s.showTrayTitle = app.c;
        // These groups arrive with their selections cleared, which is why the tray state also
        // carries selectedMap. A new selection therefore reaches the tray through the map.
        s.groups = ref.watch(currentGroupsStateProvider).value;
        s.brightness = ref.watch(systemBrightnessProvider);
        s.selectedMap = ref.watch(selectedMapProvider);
        return s;
    }};

const Provider<TrayTitleState> trayTitleStateProvider{
    "trayTitleStateProvider", [](Ref &ref) {
        TrayTitleState s;
        s.showTrayTitle =
            ref.watch(appSettingProvider.select([](const AppSettingProps &a) { return a.showTrayTitle; }));
        // Takes the newest sample only. Before the first sample the list is empty, where last()
        // would be invalid, so a default Traffic is used.
        s.traffic = ref.watch(trafficsProvider.select(
            [](const BoundedList<Traffic> &list) { return list.isEmpty() ? Traffic() : list.last(); }));
        return s;
    }};

const Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider{
    "autoSetSystemDnsStateProvider", [](Ref &ref) {
        const bool isStart = ref.watch(runTimeProvider.select(running));
        const bool tun = ref.watch(realTunEnableProvider);
        const bool autoDns =
            ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.autoSetSystemDns; }));
        // The first flag needs both a running core and TUN in force; the second passes the user's
        // setting on unchanged. They stay separate so that a watcher can tell which of them
        // changed.
        return VM2<bool, bool>{isStart && tun, autoDns};
    }};

const Provider<VM3<bool, qint64, bool>> checkIpProvider{
    "checkIpProvider", [](Ref &ref) {
        const bool init = ref.watch(initProvider);
        const qint64 num = ref.watch(checkIpNumProvider);
        // Reduced to one yes or no, because the dashboard state also holds the content width and
        // would otherwise rerun this on every resize.
        const bool detection = ref.watch(dashboardStateProvider.select([](const DashboardState &d) {
            return d.dashboardWidgets.contains(DashboardWidget::networkDetection);
        }));
        // The number travels with the flags so that a new number gives a new result even when both
        // flags stay the same.
        return VM3<bool, qint64, bool>{init, num, detection};
    }};

const Provider<VM3<bool, qint64, ProxiesSortType>> needUpdateGroupsProvider{
    "needUpdateGroupsProvider", [](Ref &ref) {
        // Picked down to a flag, so moving between two other pages changes nothing here; only
        // entering or leaving the proxies page does.
        const bool onProxies =
            ref.watch(currentPageLabelProvider.select([](PageLabel l) { return l == PageLabel::proxies; }));
        const qint64 sortNum = ref.watch(sortNumProvider);
        const ProxiesSortType sort =
            ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyleProps &p) { return p.sortType; }));
        return VM3<bool, qint64, ProxiesSortType>{onProxies, sortNum, sort};
    }};

// ---------------------------------------------------------------------------
// Navigation

const Provider<NavigationItemsState> navigationItemsStateProvider{
    "navigationItemsStateProvider", [](Ref &ref) {
        const AppSettingProps app = ref.watch(appSettingProvider);
        // Only whether the list is empty matters, so editing a profile does not rebuild the
        // navigation.
        const bool hasProfiles =
            ref.watch(profilesProvider.select([](const QList<Profile> &p) { return !p.isEmpty(); }));
        const bool hasGroups =
            ref.watch(currentGroupsStateProvider.select([](const GroupsState &g) { return !g.value.isEmpty(); }));
        const bool init = ref.watch(initProvider);
        // Any stored profile brings up the proxies entry. Groups alone do so only once init is
        // true, so groups present earlier do not show it.
        return NavigationItemsState{navigationItems(hasProfiles || (init && hasGroups), app.openLogs)};
    }};

const Provider<NavigationItemsState> currentNavigationItemsStateProvider{
    "currentNavigationItemsStateProvider", [](Ref &ref) {
        const double width = ref.watch(viewWidthProvider);
        const NavigationItemsState all = ref.watch(navigationItemsStateProvider);
        // Every width above 600 uses the desktop entries, the laptop range included: 700 is
        // ViewMode::laptop but filters by NavigationItemMode::desktop.
        const NavigationItemMode mode = width <= 600 ? NavigationItemMode::mobile : NavigationItemMode::desktop;
        NavigationItemsState out;
        for (const NavigationItem &i : all.value)
            if (hasMode(i, mode))
                out.value.append(i);
        return out;
    }};

const Provider<NavigationState> navigationStateProvider{
    "navigationStateProvider", [](Ref &ref) {
        NavigationState s;
        s.pageLabel = ref.watch(currentPageLabelProvider);
        s.navigationItems = ref.watch(currentNavigationItemsStateProvider).value;
        s.viewMode = ref.watch(viewModeProvider);
        s.locale = ref.watch(appSettingProvider).locale;
        // Index 0 stands when the current page has no entry in the filtered list. On a mobile view
        // the requests page is such a case, since its modes are desktop and more.
        s.currentIndex = 0;
        for (qsizetype i = s.navigationItems.size() - 1; i >= 0; --i) {
            if (s.navigationItems.at(i).label == s.pageLabel) {
                s.currentIndex = i;
                break;
            }
        }
        return s;
    }};

const Provider<MoreToolsSelectorState> moreToolsSelectorStateProvider{
    "moreToolsSelectorStateProvider", [](Ref &ref) {
        const bool mobile = ref.watch(viewModeProvider) == ViewMode::mobile;
        const QList<NavigationItem> items = ref.watch(
            navigationItemsStateProvider.select([](const NavigationItemsState &s) { return s.value; }));
        MoreToolsSelectorState out;
        // Lists what the main navigation leaves out. On a wide view only resources qualifies,
        // because requests, connections and logs carry the desktop mode too; on a mobile view
        // those join it, logs only while openLogs is on.
        for (const NavigationItem &i : items)
            if (hasMode(i, NavigationItemMode::more) && (!hasMode(i, NavigationItemMode::desktop) || mobile))
                out.navigationItems.append(i);
        return out;
    }};

// ---------------------------------------------------------------------------
// Groups and proxies

const Provider<GroupsState> currentGroupsStateProvider{
    "currentGroupsStateProvider", [](Ref &ref) {
        const Mode mode = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode; }));
        // Selections cleared, so a change of the selected proxy alone is no
        // change here. Only what holds a selection is copied: the lines of a large
        // subscription's groups mostly hold none, and a copy of every line
        // of every group cost the groups' arrival on the UI thread. Every
        // reader of a cleared selection takes it as empty text.
        const QList<Group> groups = ref.watch(groupsProvider.select([](const QList<Group> &in) {
            QList<Group> out = in;
            // Reads go through the const input and only writes touch out, whose non-const access
            // detaches the shared lists. The reference to the lines points into the input, so it
            // stays valid while out is copied.
            for (qsizetype gi = 0; gi < in.size(); ++gi) {
                if (in.at(gi).now)
                    out[gi].now.reset();
                const QList<Proxy> &lines = in.at(gi).all;
                for (qsizetype pi = 0; pi < lines.size(); ++pi)
                    if (lines.at(pi).now)
                        out[gi].all[pi].now.reset();
            }
            return out;
        }));
        // The mode filter runs after the clearing, so a mode change reuses the picked groups.
        return GroupsState{currentGroups(groups, mode)};
    }};

const ProviderFamily<GroupsState, QString> filterGroupsStateProvider{
    "filterGroupsStateProvider", [](Ref &ref, const QString &query) {
        // Each query is a key of its own, and all of them start from the same visible groups.
        return GroupsState{filterGroups(ref.watch(currentGroupsStateProvider).value, query)};
    }};

const Provider<qint64> getProxiesColumnsProvider{
    "getProxiesColumnsProvider", [](Ref &ref) {
        // The raw content width is watched, so this reruns on each resize, but its watchers see
        // only the resulting column count.
        const double width = ref.watch(contentWidthProvider);
        const ProxiesLayout layout =
            ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyleProps &p) { return p.layout; }));
        return proxiesColumnsFor(width, layout);
    }};

namespace {
ProxyCardType cardTypeOf(const ProxiesStyleProps &p)
{
    return p.cardType;
}
} // namespace

const Provider<ProxiesListState> proxiesListStateProvider{
    "proxiesListStateProvider", [](Ref &ref) {
        ProxiesListState s;
        // The query is read first because it is the key of the filtered groups; a new query makes
        // the next build watch another member of that family.
        const QString query = ref.watch(queryProvider(QueryTag::proxies));
        s.groups = ref.watch(filterGroupsStateProvider(query)).value;
        s.currentUnfoldSet = ref.watch(unfoldSetProvider);
        s.proxyCardType = ref.watch(proxiesStyleSettingProvider.select(cardTypeOf));
        s.columns = ref.watch(getProxiesColumnsProvider);
        return s;
    }};

const Provider<ProxiesTabState> proxiesTabStateProvider{
    "proxiesTabStateProvider", [](Ref &ref) {
        ProxiesTabState s;
        const QString query = ref.watch(queryProvider(QueryTag::proxies));
        s.groups = ref.watch(filterGroupsStateProvider(query)).value;
        // Both a missing profile and a profile without a stored group name come out as no name.
        s.currentGroupName = ref.watch(currentProfileProvider.select([](const std::optional<Profile> &p) {
            return p ? p->currentGroupName : std::optional<QString>();
        }));
        s.proxyCardType = ref.watch(proxiesStyleSettingProvider.select(cardTypeOf));
        s.columns = ref.watch(getProxiesColumnsProvider);
        return s;
    }};

const Provider<VM2<QList<QString>, std::optional<QString>>> proxiesTabControllerStateProvider{
    "proxiesTabControllerStateProvider", [](Ref &ref) {
        // Keeps just the group names, in display order, and the current one. A change inside a
        // group, such as a different proxy list, then leaves the tab controller alone. Groups that
        // the search removed are missing here as well.
        return ref.watch(proxiesTabStateProvider.select([](const ProxiesTabState &s) {
            VM2<QList<QString>, std::optional<QString>> v;
            for (const Group &g : s.groups)
                v.a.append(g.name);
            v.b = s.currentGroupName;
            return v;
        }));
    }};

const Provider<OrderedMap<QString, QString>> selectedMapProvider{
    "selectedMapProvider", [](Ref &ref) {
        // Without a current profile the map is empty, so readers need no separate case for it.
        return ref.watch(currentProfileProvider.select([](const std::optional<Profile> &p) {
            return p ? p->selectedMap : OrderedMap<QString, QString>();
        }));
    }};

const Provider<QSet<QString>> unfoldSetProvider{
    "unfoldSetProvider", [](Ref &ref) {
        return ref.watch(currentProfileProvider.select(
            [](const std::optional<Profile> &p) { return p ? p->unfoldSet : QSet<QString>(); }));
    }};

const ProviderFamily<QString, std::optional<QString>> realTestUrlProvider{
    "realTestUrlProvider", [](Ref &ref, const std::optional<QString> &testUrl) {
        // The caller's own test URL is offered first and the application setting serves as the
        // fallback.
        return firstNonBlank(testUrl, {ref.watch(appSettingProvider).testUrl});
    }};

const ProviderFamily<SelectedProxyState, QString> realSelectedProxyStateProvider{
    "realSelectedProxyStateProvider", [](Ref &ref, const QString &proxyName) {
        // Takes the unfiltered groups, because currentGroupsStateProvider removes hidden groups
        // and clears the selections inside the others.
        const QList<Group> groups = ref.watch(groupsProvider);
        const OrderedMap<QString, QString> selected = ref.watch(selectedMapProvider);
        return computeSelectedProxyState(proxyName, groups, selected);
    }};

const ProviderFamily<std::optional<qint64>, DelayKey> getDelayProvider{
    "getDelayProvider", [](Ref &ref, const DelayKey &key) {
        // Resolved before the proxy is known, as the fallback for a selection that brings no test
        // URL of its own.
        const QString realUrl = ref.watch(realTestUrlProvider(key.testUrl));
        const SelectedProxyState state = ref.watch(realSelectedProxyStateProvider(key.proxyName));
        const QString url = firstNonBlank(state.testUrl, {realUrl});
        // The delay is looked up under the resolved name, which may differ from the name in the
        // key.
        const QString name = state.proxyName;
        return ref.watch(delayDataSourceProvider.select([url, name](const DelayMap &map) -> std::optional<qint64> {
            // Looks up the URL first and the proxy name within it; a miss at either level means no
            // delay is known. constFind adds no entry, unlike operator[], and the selector limits
            // rebuilds to changes of this one value.
            const auto byUrl = map.constFind(url);
            if (byUrl == map.constEnd())
                return std::nullopt;
            const auto entry = byUrl->constFind(name);
            if (entry == byUrl->constEnd())
                return std::nullopt;
            return *entry;
        }));
    }};

const ProviderFamily<std::optional<QString>, QString> getProxyNameProvider{
    "getProxyNameProvider", [](Ref &ref, const QString &groupName) {
        // The contains test keeps a group with no stored choice apart from one whose stored choice
        // is empty text.
        return ref.watch(selectedMapProvider.select([groupName](const OrderedMap<QString, QString> &m) {
            return m.contains(groupName) ? std::optional<QString>(m.value(groupName)) : std::nullopt;
        }));
    }};

const ProviderFamily<std::optional<QString>, QString> getSelectedProxyNameProvider{
    "getSelectedProxyNameProvider", [](Ref &ref, const QString &groupName) -> std::optional<QString> {
        const std::optional<QString> stored = ref.watch(getProxyNameProvider(groupName));
        // The whole group is picked, since its own content takes part in the answer along with the
        // stored choice.
        const std::optional<Group> group =
            ref.watch(groupsProvider.select([groupName](const QList<Group> &groups) -> std::optional<Group> {
                for (const Group &g : groups)
                    if (g.name == groupName)
                        return g;
                return std::nullopt;
            }));
        // A stored choice for a group that is not in the list yields nothing, so leftovers of an
        // earlier configuration do not surface.
        if (!group)
            return std::nullopt;
        return currentProxyNameOfGroup(*group, stored.value_or(QString()));
    }};

const Provider<GroupsLoadStatus> groupsLoadStatusProvider{
    QString(),
    [](Ref &ref) {
        // All five values are watched before the first early return. Were one read further down, a
        // build that returned above it would not be rerun when it changed.
        const bool hasProfileId = ref.watch(currentProfileIdProvider).has_value();
        const bool init = ref.watch(initProvider);
        const bool preparing = ref.watch(applyPreparingProvider);
        const bool refreshPending = ref.watch(uiRefreshLoadingProvider);
        const bool hasGroups = !ref.watch(currentGroupsStateProvider).value.isEmpty();
        // The outside signals only ask for a recomputation; each build
        // subscribes afresh and lets go when it is replaced or disposed.
        auto end = loadSources().subscribe([r = ref]() mutable { r.invalidateSelf(); });
        // Each build adds a subscription, so the old one has to end with its build; otherwise
        // every recomputation would leave one more callback behind.
        ref.onDispose([end] {
            if (end)
                end();
        });
        const GroupsLoadSources &src = loadSources();
        // From here the order of the tests is the rule: the first that applies wins, so a missing
        // profile outranks every state of the core.
        if (!hasProfileId)
            return GroupsLoadStatus::profileMissing;
        if (!init || preparing)
            return GroupsLoadStatus::loading;
        // Recovery is tested before the groups, so groups left from before a failure do not pass
        // as ready.
        const CoreRecoveryUiState recovery = src.recoveryState();
        if (recovery == CoreRecoveryUiState::recovering)
            return GroupsLoadStatus::loading;
        if (recovery == CoreRecoveryUiState::failed)
            return GroupsLoadStatus::coreUnreachable;
        // Groups at hand outrank degraded call health, which only counts below, when there is
        // nothing to show.
        if (hasGroups)
            return GroupsLoadStatus::ready;
        if (src.callHealthDegraded())
            return GroupsLoadStatus::coreUnreachable;
        // With no groups, a pending refresh still means loading. Only once none is pending is the
        // emptiness explained, either by a configuration not yet pushed or as a truly empty
        // result.
        if (!refreshPending)
            return src.configNotPushed() ? GroupsLoadStatus::configNotPushed : GroupsLoadStatus::empty;
        return GroupsLoadStatus::loading;
    },
    Lifetime::lasting};

// ---------------------------------------------------------------------------
// Profiles and stored data

const Provider<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", [](Ref &ref) -> std::optional<Profile> {
        const std::optional<qint64> id = ref.watch(currentProfileIdProvider);
        if (!id)
            return std::nullopt;
        // Copied out so that the selector holds a plain number and not a reference into this
        // build.
        const qint64 wanted = *id;
        return ref.watch(profilesProvider.select([wanted](const QList<Profile> &p) { return profileWithId(p, wanted); }));
    }};

const ProviderFamily<std::optional<Profile>, std::optional<qint64>> profileProvider{
    "profileProvider", [](Ref &ref, const std::optional<qint64> &id) -> std::optional<Profile> {
        if (!id)
            return std::nullopt;
        const qint64 wanted = *id;
        // Picks a single profile, so changes to the others do not reach its watchers. An id that
        // is not in the list gives none, just like a missing id.
        return ref.watch(profilesProvider.select([wanted](const QList<Profile> &p) { return profileWithId(p, wanted); }));
    }};

const Provider<ProfilesState> profilesStateProvider{
    "profilesStateProvider", [](Ref &ref) {
        ProfilesState s;
        s.currentProfileId = ref.watch(currentProfileIdProvider);
        s.profiles = ref.watch(profilesProvider);
        // Selecting the count rather than the width skips rebuilds within one column step: from
        // 600 to 800 it stays 2, and at 840 it becomes 3.
        s.columns = ref.watch(contentWidthProvider.select(profilesColumnsFor));
        return s;
    }};

const ProviderFamily<OverwriteType, qint64> overwriteTypeProvider{
    "overwriteTypeProvider", [](Ref &ref, qint64 id) {
        // An unknown profile reads as the standard type.
        return ref.watch(profileProvider(id).select(
            [](const std::optional<Profile> &p) { return p ? p->overwriteType : OverwriteType::standard; }));
    }};

const FutureProviderFamily<std::optional<Script>, std::optional<qint64>> scriptProvider{
    "scriptProvider", [](Ref ref, std::optional<qint64> scriptId) -> QCoro::Task<std::optional<Script>> {
        // The Ref is taken by value because the coroutine uses it across suspension. The scripts
        // are awaited before the id is tested, so even a missing id finishes only after they
        // arrive; with closed streams it stays loading.
        const QList<Script> scripts = co_await ref.future(databaseStreams(ref).scripts());
        if (!scriptId)
            co_return std::nullopt;
        for (const Script &s : scripts)
            if (s.id == *scriptId)
                co_return s;
        co_return std::nullopt;
    }};

const FutureProviderFamily<SetupState, std::optional<qint64>> setupStateProvider{
    "setupStateProvider", [](Ref ref, std::optional<qint64> profileId) -> QCoro::Task<SetupState> {
        // Everything watched with plain values is read before the first co_await, so a change of
        // any of them restarts the build even while it is waiting.
        const std::optional<Profile> profile = ref.watch(profileProvider(profileId));
        SetupState s;
        s.profileId = profileId;
        if (profile && profile->lastUpdateDate)
            s.profileLastUpdateDate = profile->lastUpdateDate->toMSecsSinceEpoch();
        if (profile)
            s.overwriteType = profile->overwriteType;
        s.dns = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.dns; }));
        s.overrideDns = ref.watch(overrideDnsProvider);
        // A missing profile and a profile without a script take the same path, and scriptProvider
        // answers none for both.
        const std::optional<qint64> scriptId = profile ? profile->scriptId : std::nullopt;
        // With no database open this also queues the build for a rerun after the next install.
        const DatabaseStreams &streams = databaseStreams(ref);
        // Both waits are watched before the first one suspends, so either
        // result rebuilds this state.
        (void)ref.watch(scriptProvider(scriptId));
        if (profileId)
            (void)ref.watch(streams.effectiveRules(*profileId));
        s.script = co_await ref.future(scriptProvider(scriptId));
        // Without a profile id there are no rules to wait for, and addedRules keeps its default.
        if (profileId)
            s.addedRules = co_await ref.future(streams.effectiveRules(*profileId));
        co_return s;
    },
    Lifetime::whileWatched, deepEquality<SetupState>()};

const Provider<std::optional<SetupState>> currentSetupStateProvider{
    "currentSetupStateProvider", [](Ref &ref) -> std::optional<SetupState> {
        const std::optional<qint64> id = ref.watch(currentProfileIdProvider);
        const AsyncValue<SetupState> v = ref.watch(setupStateProvider(id));
        // While the setup state has no value yet, watchers get none and need not handle the
        // asynchronous states.
        return v.valueOrNone();
    },
    Lifetime::whileWatched, deepEquality<std::optional<SetupState>>()};

// ---------------------------------------------------------------------------
// Dashboard, theme, hot keys

const Provider<DashboardState> dashboardStateProvider{
    "dashboardStateProvider", [](Ref &ref) {
        DashboardState s;
        s.dashboardWidgets =
            ref.watch(appSettingProvider.select([](const AppSettingProps &a) { return a.dashboardWidgets; }));
        // Watched unreduced, so this state changes with every resize; readers that need only the
        // widgets should select them, as checkIpProvider does.
        s.contentWidth = ref.watch(contentWidthProvider);
        return s;
    }};

const ProviderFamily<ColorScheme, ColorSchemeKey> genColorSchemeProvider{
    "genColorSchemeProvider", [](Ref &ref, const ColorSchemeKey &key) {
        const auto theme = ref.watch(themeSettingProvider.select(themeSchemeFields));
        // No dynamic system palette on this platform: without a chosen
        // primary colour the platform accent kept at start-up leads.
        const quint32 seed = theme.a ? seedFromSetting(*theme.a) : globalState().accentColor();
        // The seed depends on whether a colour is set, not on its value, so a stored 0 would still
        // count as chosen. Brightness comes from the key, which lets light and dark schemes exist
        // side by side.
        return generateColorScheme(seed, key.brightness, theme.b);
    }};

const ProviderFamily<HotKeyAction, HotAction> getHotKeyActionProvider{
    "getHotKeyActionProvider", [](Ref &ref, HotAction action) {
        // The first entry for the action wins.
        return ref.watch(hotKeyActionsProvider.select([action](const QList<HotKeyAction> &list) {
            for (const HotKeyAction &h : list)
                if (h.action == action)
                    return h;
            // An action with no entry gets a default one that still names it, so the caller can
            // show or edit the binding without a null case.
            HotKeyAction none;
            none.action = action;
            return none;
        }));
    }};

} // namespace bw
