#pragma once

// The stored rows of profiles, scripts, rules and rule links, the insert
// records written to the database, and the conversions from and to the
// records the rest of the app passes around.

#include "models/records/profile.h"

namespace bw {

// One column of an insert record: absent (the column is not written) or a
// given value. For a nullable column the given value may itself be empty,
// which clears the stored value.
template <class T>
class ColumnValue
{
public:
    ColumnValue() = default;
    ColumnValue(T value) : m_value(std::move(value)) {}

    bool present() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }

    friend bool operator==(const ColumnValue &, const ColumnValue &) = default;

private:
    std::optional<T> m_value;
};

template <class T>
struct TextForm<ColumnValue<T>>
{
    static void append(QString &out, const ColumnValue<T> &v)
    {
        if (v.present())
            appendText(out, v.value());
        else
            out += QLatin1String("absent");
    }
};

template <class T>
struct Hasher<ColumnValue<T>>
{
    static std::size_t hash(const ColumnValue<T> &v) { return v.present() ? hashMix(1, hashValue(v.value())) : 0; }
};

// ---------------------------------------------------------------------------
// Copies between a record, its row and its insert record.

namespace row_copy {
constexpr bool sameName(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

template <class T, class S>
void assign(T &to, const S &from)
{
    to = from;
}

// An absent column leaves the field as it was.
template <class T, class S>
void assign(T &to, const ColumnValue<S> &from)
{
    if (from.present())
        to = from.value();
}
} // namespace row_copy

// Copies every field of from into the field of to that has the same name.
// Fields that differ in name or meaning are the caller's to set; a field of
// the same name whose type does not fit fails to compile rather than being
// skipped.
template <Record From, Record To>
void copySharedFields(const From &from, To &to)
{
    boost::mp11::mp_for_each<RecordFields<To>>([&](auto toField) {
        boost::mp11::mp_for_each<RecordFields<From>>([&](auto fromField) {
            if constexpr (row_copy::sameName(decltype(toField)::name, decltype(fromField)::name))
                row_copy::assign(to.*toField.pointer, from.*fromField.pointer);
        });
    });
}

// ---------------------------------------------------------------------------
// Rows, one field per column in column order.

struct RawProfile
{
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
    qint64 autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    OrderedMap<QString, QString> selectedMap;
    QSet<QString> unfoldSet;
    std::optional<qint64> order;
};
BOOST_DESCRIBE_STRUCT(RawProfile, (),
                      (id, label, currentGroupName, url, lastUpdateDate, overwriteType, scriptId,
                       autoUpdateDurationMillis, subscriptionInfo, autoUpdate, selectedMap, unfoldSet, order))
BW_DEEP_EQUALITY(RawProfile)

struct RawScript
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;
};
BOOST_DESCRIBE_STRUCT(RawScript, (), (id, label, lastUpdateTime))
BW_DEEP_EQUALITY(RawScript)

struct RawRule
{
    qint64 id = 0;
    QString value;
    bool operator==(const RawRule &) const = default;
};
BOOST_DESCRIBE_STRUCT(RawRule, (), (id, value))

struct RawProfileRuleLink
{
    QString id;
    std::optional<qint64> profileId;
    qint64 ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<QString> order;
    bool operator==(const RawProfileRuleLink &) const = default;
};
BOOST_DESCRIBE_STRUCT(RawProfileRuleLink, (), (id, profileId, ruleId, scene, order))

// Rows print their subscription address the way a profile does.
template <>
struct TextForm<RawProfile>
{
    static void append(QString &out, const RawProfile &r)
    {
        RawProfile shown = r;
        shown.url = redactedSubscriptionUrl(r.url);
        out += QLatin1String("RawProfile(");
        appendFields(out, shown);
        out += QLatin1Char(')');
    }
};

namespace row_codecs {
// A row's JSON form carries date-times as milliseconds since the epoch.
bool readLastUpdateDate(const Json &value, RawProfile &row, JsonError &err);
Json writeLastUpdateDate(const RawProfile &row);
bool readLastUpdateTime(const Json &value, RawScript &row, JsonError &err);
Json writeLastUpdateTime(const RawScript &row);
} // namespace row_codecs

template <>
struct JsonRecord<RawProfile> : JsonRecordDefaults
{
    static constexpr std::array fieldCodecs{FieldCodec<RawProfile>{"lastUpdateDate", &row_codecs::readLastUpdateDate,
                                                                   &row_codecs::writeLastUpdateDate}};
};

template <>
struct JsonRecord<RawScript> : JsonRecordDefaults
{
    static constexpr std::array fieldCodecs{FieldCodec<RawScript>{"lastUpdateTime", &row_codecs::readLastUpdateTime,
                                                                  &row_codecs::writeLastUpdateTime}};
};

// ---------------------------------------------------------------------------
// Insert records: one slot per column, each absent or given.

struct ProfilesCompanion
{
    ColumnValue<qint64> id;
    ColumnValue<QString> label;
    ColumnValue<std::optional<QString>> currentGroupName;
    ColumnValue<QString> url;
    ColumnValue<std::optional<QDateTime>> lastUpdateDate;
    ColumnValue<OverwriteType> overwriteType;
    ColumnValue<std::optional<qint64>> scriptId;
    ColumnValue<qint64> autoUpdateDurationMillis;
    ColumnValue<std::optional<SubscriptionInfo>> subscriptionInfo;
    ColumnValue<bool> autoUpdate;
    ColumnValue<OrderedMap<QString, QString>> selectedMap;
    ColumnValue<QSet<QString>> unfoldSet;
    ColumnValue<std::optional<qint64>> order;
    bool operator==(const ProfilesCompanion &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProfilesCompanion, (),
                      (id, label, currentGroupName, url, lastUpdateDate, overwriteType, scriptId,
                       autoUpdateDurationMillis, subscriptionInfo, autoUpdate, selectedMap, unfoldSet, order))

template <>
struct TextForm<ProfilesCompanion>
{
    static void append(QString &out, const ProfilesCompanion &c)
    {
        ProfilesCompanion shown = c;
        if (c.url.present())
            shown.url = redactedSubscriptionUrl(c.url.value());
        out += QLatin1String("ProfilesCompanion(");
        appendFields(out, shown);
        out += QLatin1Char(')');
    }
};

struct ScriptsCompanion
{
    ColumnValue<qint64> id;
    ColumnValue<QString> label;
    ColumnValue<QDateTime> lastUpdateTime;
    bool operator==(const ScriptsCompanion &) const = default;
};
BOOST_DESCRIBE_STRUCT(ScriptsCompanion, (), (id, label, lastUpdateTime))

struct RulesCompanion
{
    ColumnValue<qint64> id;
    ColumnValue<QString> value;
    bool operator==(const RulesCompanion &) const = default;
};
BOOST_DESCRIBE_STRUCT(RulesCompanion, (), (id, value))

struct ProfileRuleLinksCompanion
{
    ColumnValue<QString> id;
    ColumnValue<std::optional<qint64>> profileId;
    ColumnValue<qint64> ruleId;
    ColumnValue<std::optional<RuleScene>> scene;
    ColumnValue<std::optional<QString>> order;
    // The table's key is a text, so SQLite's row id is a column of its own.
    ColumnValue<qint64> rowid;
    bool operator==(const ProfileRuleLinksCompanion &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProfileRuleLinksCompanion, (), (id, profileId, ruleId, scene, order, rowid))

// ---------------------------------------------------------------------------
// Conversions.

// Every column given, so an empty optional field clears the stored value. The
// duration is stored in whole milliseconds (truncated); `order` replaces the
// profile's own when given.
ProfilesCompanion profileToCompanion(const Profile &profile, std::optional<qint64> order = std::nullopt);
Profile profileFromRow(const RawProfile &row);
Script scriptFromRow(const RawScript &row);
ScriptsCompanion scriptToCompanion(const Script &script);
RulesCompanion ruleToCompanion(const Rule &rule);
// "<profile id>_<rule id>_<scene>", leaving out the empty parts: a global
// rule's link key is its bare id.
QString ruleLinkKey(const ProfileRuleLink &link);
// The link with its key as id and no order: a link written again loses its
// place until the list is reordered.
ProfileRuleLinksCompanion ruleLinkToCompanion(const ProfileRuleLink &link);

} // namespace bw
