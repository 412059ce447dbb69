#pragma once

#include "models/records/enums_core_link.h"
#include "models/values/record_json.h"

namespace bw {

// A tracked connection's endpoints and process, as the core reports them.
struct Metadata
{
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort; // ports travel as text
    QString destinationIP;
    QString destinationPort;
    QString host;
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QList<QString> sourceGeoIP;
    QList<QString> destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;
    bool operator==(const Metadata &) const = default;
};
BOOST_DESCRIBE_STRUCT(Metadata, (),
                      (uid, network, sourceIP, sourcePort, destinationIP, destinationPort, host, dnsMode, process,
                       processPath, remoteDestination, sourceGeoIP, destinationGeoIP, destinationIPASN, sourceIPASN,
                       specialRules, specialProxy))

// One connection the core tracks.
struct TrackerInfo
{
    QString id;
    qint64 upload = 0;
    qint64 download = 0;
    QDateTime start;
    Metadata metadata;
    QList<QString> chains;
    QString rule;
    QString rulePayload;
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;
};
BOOST_DESCRIBE_STRUCT(TrackerInfo, (),
                      (id, upload, download, start, metadata, chains, rule, rulePayload, downloadSpeed, uploadSpeed))
BW_DEEP_EQUALITY(TrackerInfo)

namespace tracker_info_codecs {
// The core writes times with up to nine fraction digits.
bool readStart(const Json &value, TrackerInfo &record, JsonError &err);
Json writeStart(const TrackerInfo &record);
} // namespace tracker_info_codecs

template <>
struct JsonRecord<TrackerInfo> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("id"),    std::string_view("start"),
                                         std::string_view("metadata"), std::string_view("chains"),
                                         std::string_view("rule"),  std::string_view("rulePayload")};
    static constexpr std::array fieldCodecs{
        FieldCodec<TrackerInfo>{"start", &tracker_info_codecs::readStart, &tracker_info_codecs::writeStart}};
};

// What the connections and requests pages show.
struct TrackerInfosState
{
    QList<TrackerInfo> trackerInfos;
    QList<QString> keywords;
    QString query;
    bool autoScrollToEnd = true;
    bool operator==(const TrackerInfosState &) const = default;
};
BOOST_DESCRIBE_STRUCT(TrackerInfosState, (), (trackerInfos, keywords, query, autoScrollToEnd))

} // namespace bw
