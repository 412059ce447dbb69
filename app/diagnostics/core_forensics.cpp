#include "diagnostics/core_forensics.h"

#include "core/port_probe.h"
#include "models/records/app_log.h"
#include "platform/channel_call.h"
#include "platform/clock.h"
#include "platform/host_messenger.h"
#include "platform/method_channel.h"

#include <QDateTime>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bw {

namespace {

// Socket state bits as the kernel reports them: the socket must be connected
// and in none of the states on the way in or out.
constexpr qint64 kConnectedBit = 0x0002;
constexpr qint64 kUnsettledBits = 0x783C;
constexpr qint64 kUnencodable = 1073741824;

Json unavailable(const char *reason)
{
    Json j = Json::object();
    j["schema_version"] = 1;
    j["status"] = "unavailable";
    j["reason"] = reason;
    return j;
}

QString localNowText()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs()).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool isTrue(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

QString textOr(const Json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()) : fallback;
}

qint64 integerOf(const Json &number)
{
    if (number.is_number_integer())
        return number.is_number_unsigned() ? qint64(std::min<std::uint64_t>(number.get<std::uint64_t>(),
                                                                             std::numeric_limits<qint64>::max()))
                                           : number.get<std::int64_t>();
    const double d = number.get<double>();
    if (!std::isfinite(d))
        return 0;
    if (d >= 9.2e18 || d <= -9.2e18)
        return d > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

QString relationOf(const Json &before, const Json &after)
{
    const auto idOf = [](const Json &s) -> std::optional<qint64> {
        if (!s.is_object())
            return std::nullopt;
        const auto it = s.find("observation_id");
        if (it == s.end() || !it->is_number_integer())
            return std::nullopt;
        return integerOf(*it);
    };
    const auto a = idOf(before);
    const auto b = idOf(after);
    if (!a || !b)
        return QStringLiteral("unknown");
    if (*a != *b)
        return QStringLiteral("changed");
    const bool currentA = isTrue(before, "is_current");
    const bool currentB = isTrue(after, "is_current");
    if (currentA && currentB)
        return QStringLiteral("same");
    return currentA != currentB ? QStringLiteral("changed") : QStringLiteral("unknown");
}

bool fits(const Json &map)
{
    return encodedJsonSize(map) <= kForensicsByteBudget;
}

// A candidate listening on the app's mixed port.
bool isListeningOn(const Json &candidate, const Json &configPort)
{
    const auto listeners = candidate.find("tcp_listeners");
    if (!configPort.is_number_integer() || listeners == candidate.end() || !listeners->is_array())
        return false;
    for (const Json &listener : *listeners)
        if (listener.is_object() && listener.value("port", Json()) == configPort)
            return true;
    return false;
}

Json valueOr(const Json &envelope, const char *key)
{
    const auto it = envelope.find(key);
    return it == envelope.end() ? Json(nullptr) : *it;
}

} // namespace

QString guiLinkName(GuiLink link)
{
    switch (link) {
    case GuiLink::notObserved:
        return QStringLiteral("notObserved");
    case GuiLink::observed:
        return QStringLiteral("observed");
    case GuiLink::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

GuiSocketIndex readGuiSocketIndex(const Json &envelope)
{
    GuiSocketIndex index;
    index.scanStatus = textOr(envelope, "gui_scan_status", QStringLiteral("partial"));
    index.anyHandleNonzero = isTrue(envelope, "any_gui_handle_nonzero");
    const auto it = envelope.find("gui_unix_sockets");
    if (it == envelope.end())
        return index;
    if (!it->is_array()) {
        index.malformed = true;
        return index;
    }
    for (const Json &socket : *it) {
        if (!socket.is_object()) {
            index.malformed = true;
            continue;
        }
        const QString token = textOr(socket, "handle_token", QString());
        if (!token.isNull() && token != QLatin1String("0"))
            index.handleTokens.insert(token);
        const QString path = textOr(socket, "local_path", QString());
        if (!path.isEmpty())
            index.localPaths.insert(path);
    }
    return index;
}

CandidateSocketEvidence readCandidateEvidence(const Json &candidate)
{
    CandidateSocketEvidence e;
    const QString status = textOr(candidate, "socket_status", QString());
    if (status == QLatin1String("complete") || status == QLatin1String("partial") ||
        status == QLatin1String("denied")) {
        e.socketStatus = status;
    } else {
        e.socketStatus = QStringLiteral("denied");
        e.problems << QStringLiteral("socket_status");
    }

    const auto list = candidate.find("connected_unix");
    if (list != candidate.end() && list->is_array()) {
        for (const Json &element : *list) {
            if (!element.is_object()) {
                e.problems << QStringLiteral("connected_unix_elem");
                continue;
            }
            ConnectedUnixSocket s;
            const auto state = element.find("soi_state_raw");
            s.stateRaw = state != element.end() && state->is_number() ? integerOf(*state) : 0;
            s.connToken = textOr(element, "conn_token", QStringLiteral("0"));
            s.peerPath = textOr(element, "peer_path", QString());
            e.sockets.append(s);
        }
    } else {
        e.problems << QStringLiteral("connected_unix");
    }

    const auto count = candidate.find("connected_unix_count");
    const bool countOk = count != candidate.end() && count->is_number_integer();
    if (!countOk)
        e.problems << QStringLiteral("connected_unix_count");
    const auto truncated = candidate.find("connected_unix_truncated");
    const bool truncatedOk = truncated != candidate.end() && truncated->is_boolean();
    if (!truncatedOk)
        e.problems << QStringLiteral("connected_unix_truncated");
    if (countOk && truncatedOk) {
        const qint64 n = integerOf(*count);
        const qint64 read = e.sockets.size();
        if (!truncated->get<bool>() && n != read)
            e.problems << QStringLiteral("count_mismatch");
        if (truncated->get<bool>() && n < read)
            e.problems << QStringLiteral("count_lt_list");
    }
    e.truncated = truncatedOk && truncated->get<bool>();

    const auto changed = candidate.find("identity_changed");
    if (changed != candidate.end() && !changed->is_boolean())
        e.problems << QStringLiteral("identity_changed");
    e.identityChanged = isTrue(candidate, "identity_changed");
    return e;
}

GuiLink classifyGuiLink(const CandidateSocketEvidence &candidate, const GuiSocketIndex &index)
{
    if (candidate.malformed() || index.malformed)
        return GuiLink::unknown;
    if (candidate.socketStatus != QLatin1String("complete") || candidate.identityChanged || candidate.truncated ||
        !index.anyHandleNonzero)
        return GuiLink::unknown;
    if (candidate.sockets.isEmpty())
        return GuiLink::notObserved;
    if (index.scanStatus != QLatin1String("complete"))
        return GuiLink::unknown;
    bool linked = false;
    for (const ConnectedUnixSocket &s : candidate.sockets) {
        // One socket in motion makes the whole answer unsure.
        if ((s.stateRaw & kConnectedBit) == 0 || (s.stateRaw & kUnsettledBits) != 0)
            return GuiLink::unknown;
        if ((s.connToken != QLatin1String("0") && index.handleTokens.contains(s.connToken)) ||
            (!s.peerPath.isEmpty() && index.localPaths.contains(s.peerPath)))
            linked = true;
    }
    return linked ? GuiLink::observed : GuiLink::unknown;
}

namespace {

// Counts what a compact dump would write, without writing it: the cut sizes
// every candidate, and a text made and freed per candidate cost more than
// the counting.
struct CountingJsonOutput final : nlohmann::detail::output_adapter_protocol<char>
{
    std::size_t count = 0;
    void write_character(char) override { ++count; }
    void write_characters(const char *, std::size_t length) override { count += length; }
};

} // namespace

qint64 encodedJsonSize(const Json &map)
{
    try {
        // As `dump()` with no indent: compact, UTF-8 kept, invalid text thrown.
        const auto output = std::make_shared<CountingJsonOutput>();
        nlohmann::detail::serializer<Json> serializer(output, ' ', nlohmann::detail::error_handler_t::strict);
        serializer.dump(map, false, false, 0);
        return qint64(output->count);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[b0-forensics] assemble encode failed: ") + QString::fromUtf8(e.what()),
               LogLevel::error);
        return kUnencodable;
    }
}

Json jsonFromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Json j = Json::object();
        const QVariantMap map = method_args::asMap(value).value_or(QVariantMap{});
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            j[toStd(it.key())] = jsonFromVariant(it.value());
        return j;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json j = Json::array();
        for (const QVariant &v : value.toList())
            j.push_back(jsonFromVariant(v));
        return j;
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        if (value.isNull())
            return nullptr;
        return toStd(value.toString());
    }
}

QCoro::Task<Json> probeCoreForensics(QStringList acceptedBaseNames, int port)
{
    const auto failed = [](const char *reason, const QString &error) {
        appLog(QStringLiteral("[b0-forensics] probe failed → unavailable envelope: ") + error, LogLevel::warning);
        return unavailable(reason);
    };
    MethodMessenger *messenger = installedHostMessenger().current();
    if (messenger == nullptr)
        co_return failed("no_host", QStringLiteral("no host messenger"));
    const QVariantMap arguments{{QStringLiteral("port"), port},
                                {QStringLiteral("accepted_core_basenames"), acceptedBaseNames}};
    const std::optional<MethodReply> reply =
        co_await callChannel(*messenger, QString::fromLatin1(kCoreForensicsChannel), QStringLiteral("probe"),
                             arguments, kCoreForensicsLimitMs);
    if (!reply)
        co_return failed("timeout", QStringLiteral("no answer within %1 ms").arg(kCoreForensicsLimitMs));
    switch (reply->kind) {
    case MethodReply::Kind::notImplemented:
        co_return failed("not_implemented", QStringLiteral("method not implemented"));
    case MethodReply::Kind::error:
        co_return failed("channel_error", reply->errorCode + QLatin1Char(' ') + reply->errorMessage);
    case MethodReply::Kind::success:
        break;
    }
    if (!reply->value.isValid() || reply->value.isNull())
        co_return unavailable("null_reply");
    if (!method_args::asMap(reply->value))
        co_return failed("malformed_reply", QStringLiteral("the reply is not a map"));
    co_return jsonFromVariant(reply->value);
}

Json portObservationSummary(const PortProbe &probe, int configuredPort)
{
    const std::optional<PortObservation> &o = probe.lastObservation();
    if (!o)
        return nullptr;
    const Json full = portObservationToJson(*o);
    Json j = Json::object();
    j["observation_id"] = o->id;
    j["pre_bind_verdict"] = full.value("pre_bind_verdict", std::string("unknown"));
    j["g1_write_skipped"] = o->g1WriteSkippedAt.has_value();
    j["is_current"] = o->id == probe.generation();
    j["observed_at"] = full.value("observed_at", std::string());
    j["observed_port"] = o->port;
    j["matches_config_port"] = o->port == configuredPort;
    return j;
}

Json shapeForensicsEvidence(const Json &envelope, const Json &before, const Json &after, const QString &probeStartedAt,
                            const QString &probeFinishedAt)
{
    // The envelope's candidates are copied once, each with its link, not
    // first with the whole envelope.
    Json out = Json::object();
    if (envelope.is_object()) {
        auto &entries = out.get_ref<Json::object_t &>();
        entries.reserve(envelope.size());
        for (const auto &[key, value] : envelope.get_ref<const Json::object_t &>())
            entries.emplace_back(key, key == "candidates" ? Json() : value);
    }
    const GuiSocketIndex index = readGuiSocketIndex(out.empty() ? out : envelope);

    // Each candidate goes out with its link to this app. Only the candidates
    // kept are copied: a large answer keeps a few dozen of its thousands, and
    // copying every one of them had cost more than measuring them.
    struct Listed
    {
        const Json *candidate = nullptr; // none for one that is no object
        std::string link;
    };
    std::vector<Listed> listed;
    if (const auto it = envelope.find("candidates"); it != envelope.end() && !it->is_null()) {
        if (!it->is_array())
            throw MalformedForensicsEnvelope();
        listed.reserve(it->size());
        for (const Json &candidate : *it) {
            if (candidate.is_object())
                listed.push_back({&candidate, toStd(guiLinkName(classifyGuiLink(readCandidateEvidence(candidate), index)))});
            else
                listed.push_back({nullptr, "unknown"});
        }
    }
    const auto linked = [](const Listed &entry) {
        Json c = entry.candidate ? *entry.candidate : Json::object();
        c["gui_link"] = entry.link;
        if (!entry.candidate)
            c["malformed"] = true;
        return c;
    };
    const std::size_t total = listed.size();
    out["candidates"] = Json::array();
    out["observation_before"] = before;
    out["observation_after"] = after;
    const QString relation = relationOf(before, after);
    out["observation_generation_relation"] = toStd(relation);
    out["probe_started_at"] = toStd(probeStartedAt);
    out["probe_finished_at"] = toStd(probeFinishedAt);

    // The candidates go until the answer fits: the others from the end first,
    // then our own core (the one linked to this app or on its mixed port, the
    // one support needs most), also from the end; those kept stay in their
    // order. Each one's text is measured once: with a set kept, the answer's
    // text is the rest of it plus theirs and a comma between two, so the cut
    // costs one pass over the answer, not a dump of all of it per candidate
    // dropped.
    const Json configPort = valueOr(out, "config_port");
    std::vector<bool> own;
    own.reserve(listed.size());
    std::vector<qint64> othersSize{0};
    std::vector<qint64> ownSize{0};
    for (const Listed &entry : listed) {
        qint64 size = 0;
        if (entry.candidate && !entry.candidate->contains("gui_link")) {
            // Its own text, a comma after what it holds, and the link's key and
            // value (the link's name needs no escape).
            size = encodedJsonSize(*entry.candidate);
            if (size < kUnencodable)
                size += (entry.candidate->empty() ? 0 : 1) + qint64(sizeof("\"gui_link\":\"\"") - 1) +
                        qint64(entry.link.size());
        } else {
            size = encodedJsonSize(linked(entry));
        }
        // The candidate that leads back to this app, or listens on its mixed
        // port, is the one support needs most.
        own.push_back(entry.link == "observed" ||
                      (entry.candidate && isListeningOn(*entry.candidate, configPort)));
        std::vector<qint64> &sizes = own.back() ? ownSize : othersSize;
        sizes.push_back(std::min(sizes.back() + size, kUnencodable));
    }
    const std::size_t others = othersSize.size() - 1;
    const std::size_t owned = ownSize.size() - 1;
    const auto mark = [](Json &map, std::size_t dropped) {
        if (dropped > 0) {
            map["evidence_truncated"] = true;
            map["dropped_count"] = qint64(dropped);
        }
    };
    // The rest's size changes with the marks only by the digits of the count.
    const qint64 unmarked = encodedJsonSize(out);
    std::map<std::size_t, qint64> markedByDigits;
    const auto restSize = [&](std::size_t dropped) {
        if (dropped == 0)
            return unmarked;
        const std::size_t digits = std::to_string(dropped).size();
        auto it = markedByDigits.find(digits);
        if (it == markedByDigits.end()) {
            Json marked = out;
            mark(marked, dropped);
            it = markedByDigits.emplace(digits, encodedJsonSize(marked)).first;
        }
        return it->second;
    };
    for (std::size_t dropped = 0; dropped <= total; ++dropped) {
        const std::size_t keptOthers = dropped <= others ? others - dropped : 0;
        const std::size_t keptOwn = dropped <= others ? owned : total - dropped;
        const std::size_t kept = keptOthers + keptOwn;
        const qint64 size = restSize(dropped) + std::min(othersSize[keptOthers] + ownSize[keptOwn], kUnencodable) +
                            (kept > 0 ? qint64(kept) - 1 : 0);
        if (size > kForensicsByteBudget)
            continue;
        Json keptList = Json::array();
        auto &list = keptList.get_ref<Json::array_t &>();
        list.reserve(kept);
        std::size_t seenOthers = 0;
        std::size_t seenOwn = 0;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (own[i] ? seenOwn++ < keptOwn : seenOthers++ < keptOthers)
                list.push_back(linked(listed[i]));
        }
        out["candidates"] = std::move(keptList);
        mark(out, dropped);
        return out;
    }

    Json summary = Json::object();
    const auto schema = envelope.find("schema_version");
    summary["schema_version"] = envelope.is_object() && schema != envelope.end() ? *schema : Json(1);
    summary["status"] = "partial";
    summary["summary_only"] = true;
    summary["evidence_truncated"] = true;
    summary["dropped_count"] = total;
    for (const char *key : {"host_arch", "app_arch", "os_version", "config_port", "candidate_count"})
        summary[key] = envelope.is_object() ? valueOr(envelope, key) : Json(nullptr);
    summary["observation_generation_relation"] = toStd(relation);
    summary["note"] = "group exceeded byte budget even with 0 candidates";
    if (fits(summary))
        return summary;

    Json minimal = Json::object();
    minimal["schema_version"] = 1;
    minimal["status"] = "partial";
    minimal["summary_only"] = true;
    minimal["evidence_truncated"] = true;
    minimal["note"] = "b0 group minimal (byte budget)";
    return minimal;
}

QCoro::Task<Json> captureCoreForensics(int configuredPort)
{
    if (configuredPort <= 0)
        co_return unavailable("invalid_config_port");
    try {
        const Json before = portObservationSummary(portProbe(), configuredPort);
        const QString started = localNowText();
        const Json envelope =
            co_await probeCoreForensics({QStringLiteral("BrindlewaveCore"), QStringLiteral("VornellCore")},
                                        configuredPort);
        const QString finished = localNowText();
        const Json after = portObservationSummary(portProbe(), configuredPort);
        co_return shapeForensicsEvidence(envelope, before, after, started, finished);
    } catch (const MalformedForensicsEnvelope &e) {
        appLog(QStringLiteral("[upload-bundle snapshot] b0 forensics failed → unavailable: ") + QString::fromUtf8(e.what()),
               LogLevel::warning);
        co_return unavailable("malformed_candidates");
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[upload-bundle snapshot] b0 forensics failed → unavailable: ") + QString::fromUtf8(e.what()),
               LogLevel::warning);
        co_return unavailable("internal_error");
    }
}

} // namespace bw
