#pragma once

// The runtime state gathered once at start-up. Each field but `loading` seeds
// a provider of its own, which holds the live value from then on; the record
// itself is not kept.

#include "models/records/core_proxies.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_pages.h"
#include "models/records/log.h"
#include "models/records/platform_ui.h"
#include "models/records/tracker_info.h"
#include "models/records/traffic.h"
#include "platform/state/bounded_list.h"
#include "platform/state/provider_container.h"

#include <vector>

namespace bw {

// A bounded list as a record field: prints like a list and hashes over its
// entries, so records holding one compare and hash by content.
template <class T>
struct TextForm<BoundedList<T>>
{
    static void append(QString &out, const BoundedList<T> &v) { appendText(out, v.items()); }
};
template <class T>
struct Hasher<BoundedList<T>>
{
    static std::size_t hash(const BoundedList<T> &v) { return hashValue(v.items()); }
};

// The defaults are the start-up values, except that the start-up step fills in
// the platform's brightness and the macOS major version.
struct AppState
{
    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    QList<Package> packages;
    qint64 sortNum = 0;
    ViewSize viewSize;
    double sideWidth = 0;
    DelayMap delayMap;
    QList<Group> groups;
    qint64 checkIpNum = 0;
    Brightness brightness = Brightness::dark;
    std::optional<qint64> runTime;
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    BoundedList<TrackerInfo> requests{1000};
    qint64 version = 0;
    BoundedList<Log> logs{1000};
    BoundedList<Traffic> traffics{30};
    Traffic totalTraffic;
    bool realTunEnable = false;
    bool loading = false;
    SystemUiOverlayStyle systemUiOverlayStyle;
    CoreStatus coreStatus = CoreStatus::connecting;
};
BOOST_DESCRIBE_STRUCT(AppState, (),
                      (isInit, backBlock, pageLabel, packages, sortNum, viewSize, sideWidth, delayMap, groups,
                       checkIpNum, brightness, runTime, providers, localIp, requests, version, logs, traffics,
                       totalTraffic, realTunEnable, loading, systemUiOverlayStyle, coreStatus))
// Bounded lists compare by their entries here; the providers holding them
// compare by wrapper.
BW_DEEP_EQUALITY(AppState)

// The seeds for the container, one per field but `loading`, in field order.
// The bounded lists go in as they are: the seeded providers hold the very
// lists of the record.
std::vector<Override> buildAppStateOverrides(const AppState &state);

} // namespace bw
