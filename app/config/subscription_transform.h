#pragma once

// The client's rewrite of the subscription document before it is stored:
// information pseudo-nodes hidden, region flags on proxy names, unusable
// groups dropped, SSR lines wrapped into hidden fallback groups over the
// service's entry-server addresses, LAN traffic direct, local names kept out
// of fake-IP resolution, and on request a system-only DNS.

#include "config/fetch_commit_host.h"
#include "models/records/profile.h"
#include "platform/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace bw {

inline constexpr auto kDnsRescuePrefKey = "client_strip_dns_rescue";
inline constexpr auto kEntryServerIpsPrefKey = "client_entry_server_ips";
// Where the wrapper groups check a line; written into the document for the
// core, never requested by the client itself.
inline constexpr auto kWrapperHealthCheckUrl = "http://cp.cloudflare.com/generate_204";

// A document the transformation cannot read or whose shape it cannot work on.
class SubscriptionTransformError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A document our YAML reader refuses.
class SubscriptionUnreadableError : public SubscriptionTransformError
{
public:
    using SubscriptionTransformError::SubscriptionTransformError;
};

// What a fetch or a reapply answers for a document our reader refuses.
inline constexpr auto kUnreadableSubscriptionMessage = "订阅配置无法读取，已保留原有配置";
// The same on a first fetch, when there is no earlier profile to keep.
inline constexpr auto kUnreadableFirstSubscriptionMessage = "订阅配置无法读取";

struct EntryWrapperResult
{
    QHash<QString, QStringList> wrapperMembers;
    QSet<QString> wrapperGroups;
};

// The one entry the fetch and the reapply use: never throws; a failure gives
// the input unchanged with degraded set (and unreadable, when the reader
// refused it).
TransformResult transformSubscriptionSafely(QByteArrayView document, const std::optional<QStringList> &pool);
// The same on a worker: reading a large document, or refusing a hostile one,
// never holds up the UI loop. Also applies the system-only DNS rescue first
// when it is on.
QCoro::Task<TransformResult> transformSubscriptionInBackground(QByteArray document, bool dnsRescue,
                                                               std::optional<QStringList> pool);
// Throws SubscriptionTransformError on malformed input.
TransformResult transformSubscription(QByteArrayView document, const std::optional<QStringList> &pool);

QByteArray applySystemOnlyDnsRescue(const QByteArray &document, bool enabled);
bool isDnsRescueEnabled();
QStringList loadEntryServerIps();

// Edits proxies and groups (JSON arrays of objects) in place.
EntryWrapperResult injectEntryWrapperGroups(const QStringList &pool, Json &groups,
                                            const QHash<QString, QString> &regionByName, Json &proxies);

std::optional<QString> regionOf(const QString &proxyName);
bool isInfoNode(const QString &name, const Json &proxy);
bool isDirectTagged(const QString &name);
// The flag of a region of the flag table, if it has one.
std::optional<QString> regionFlag(const QString &region);
// "<flag> <region>" for a region of the flag table, else the region.
QString regionDisplayName(const QString &region);
void addLanDirectRules(Json &document);
void addFakeIpFilterDefaults(Json &document);

// None when the value is not an object; throws SubscriptionTransformError for
// a present field that is not a number.
std::optional<SubscriptionInfo> parseSubscriptionInfo(const Json &value);
Profile applySubscriptionInfo(const Profile &profile, const Json &value);

} // namespace bw
