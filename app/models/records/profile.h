#pragma once

// Profiles and the small records stored with them: scripts, rules and the
// links that put a rule into a profile or into the global rule list.

#include "models/records/enums_storage.h"
#include "models/values/ordered_map.h"
#include "models/values/record_json.h"

#include <utility>

namespace bw {

// The traffic and expiry counters of a subscription, 0 when unknown.
struct SubscriptionInfo
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;
    bool operator==(const SubscriptionInfo &) const = default;
};
BOOST_DESCRIBE_STRUCT(SubscriptionInfo, (), (upload, download, total, expire))

inline constexpr Duration kDefaultAutoUpdateDuration = std::chrono::hours(24);

// One proxy configuration the user owns. Its document never enters the
// database; the id also names its files.
struct Profile
{
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    Duration autoUpdateDuration = kDefaultAutoUpdateDuration;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    // Proxy group name to the proxy chosen in it.
    OrderedMap<QString, QString> selectedMap;
    // Groups the user unfolded in the proxies list.
    QSet<QString> unfoldSet;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
    // Position in the list; profiles without one sort last.
    std::optional<qint64> order;
};
BOOST_DESCRIBE_STRUCT(Profile, (),
                      (id, label, currentGroupName, url, lastUpdateDate, autoUpdateDuration, subscriptionInfo,
                       autoUpdate, selectedMap, unfoldSet, overwriteType, scriptId, order))
BW_DEEP_EQUALITY(Profile)

// The metadata of an override script; its text lives in a file of its own.
struct Script
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;
};
BOOST_DESCRIBE_STRUCT(Script, (), (id, label, lastUpdateTime))
BW_DEEP_EQUALITY(Script)

// One stored rule line. `order` is the order key of the link it was read
// through, when it was read through one.
struct Rule
{
    qint64 id = 0;
    QString value;
    std::optional<QString> order;
    bool operator==(const Rule &) const = default;
};
BOOST_DESCRIBE_STRUCT(Rule, (), (id, value, order))

// A stored rule's membership in a profile (profileId given) or in the global
// list (profileId empty). The position lives only in the stored row.
struct ProfileRuleLink
{
    std::optional<qint64> profileId;
    qint64 ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<QString> order;
    bool operator==(const ProfileRuleLink &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProfileRuleLink, (), (profileId, ruleId, scene, order))

template <>
struct JsonRecord<Profile> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("id"), std::string_view("autoUpdateDuration")};
};

template <>
struct JsonRecord<Rule> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("id"), std::string_view("value")};
};

// ---------------------------------------------------------------------------
// Text forms. A subscription address carries the account's access token in
// its path or query, and text forms end up in log lines, so they show only
// where the address points: "https://sub.example.com/***".

QString redactedSubscriptionUrl(const QString &url);

template <>
struct TextForm<Profile>
{
    static void append(QString &out, const Profile &p)
    {
        Profile shown = p;
        shown.url = redactedSubscriptionUrl(p.url);
        out += QLatin1String("Profile(");
        appendFields(out, shown);
        out += QLatin1Char(')');
    }
};

// ---------------------------------------------------------------------------
// JSON forms.

inline Json profileToJson(const Profile &p) { return toJson(p); }
inline Expected<Profile, JsonError> profileFromJson(const Json &j) { return fromJson<Profile>(j); }
inline Json subscriptionInfoToJson(const SubscriptionInfo &s) { return toJson(s); }
inline Expected<SubscriptionInfo, JsonError> subscriptionInfoFromJson(const Json &j)
{
    return fromJson<SubscriptionInfo>(j);
}
inline Json scriptToJson(const Script &s) { return toJson(s); }
inline Json ruleToJson(const Rule &r) { return toJson(r); }
inline Expected<Rule, JsonError> ruleRowFromJson(const Json &j) { return fromJson<Rule>(j); }

// ---------------------------------------------------------------------------
// Unique labels in the profile list.

// The next label to try after a clash: "Home" -> "Home(1)", "Home(9)" -> "Home(10)".
QString nextDuplicateLabel(const QString &label);

// The label to store for the profile with this id: unchanged when no other
// profile carries it (after trimming; an empty label stands for the id's
// decimal text), otherwise the first free numbered variant.
QString uniqueProfileLabel(const QList<Profile> &profiles, const QString &label, qint64 profileId);

// The list with the profile (its label made unique) in place of the entry with
// its id, or appended; and the profile as stored.
std::pair<QList<Profile>, Profile> upsertProfileInList(const QList<Profile> &profiles, const Profile &profile);

} // namespace bw
