/*
 * Converts the record of macOS update attempts and system proxy settlements to and from JSON text,
 * builds new settlements and keeps the lists bounded. Decoding runs top down from record to
 * attempt to settlement; the first broken rule throws a FormatError, which decodeHandoffRecord
 * turns into an error value, so a record is read whole or not at all. The functions that copy or
 * prune return a new record and leave the given one alone, while appendSettlementCapped changes
 * its list in place. Dates are written in UTC, and the same byte limit holds for writing and
 * reading.
 */
#include "system_proxy/handoff_record.h"

#include "core/port_probe.h"
#include "models/records/app_log.h"

#include <QCoreApplication>

#include <stdexcept>

namespace bw {

namespace {

// Reading stops at the first broken rule; the message is the whole error.
struct FormatError
{
    QString message;
};

// For use under decodeHandoffRecord, the one place that catches FormatError. Because this never
// returns, code after a failed check may use the value without a further test.
[[noreturn]] void fail(const QString &message)
{
    throw FormatError{message};
}

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

// Converting to UTC first makes the text end in Z, so parseIso reads back the same instant on a
// machine in another time zone.
std::string isoText(const QDateTime &t)
{
    return toStd(t.toUTC().toString(Qt::ISODateWithMs));
}

Json timeOrNull(const std::optional<QDateTime> &t)
{
    return t ? Json(isoText(*t)) : Json(nullptr);
}

Json boolOrNull(const std::optional<bool> &b)
{
    return b ? Json(*b) : Json(nullptr);
}

// Qt takes text without a zone as local time, which is then converted to UTC. Unreadable text and
// a year outside 1 to 9999 both give none.
std::optional<QDateTime> parseIso(const std::string &text)
{
    const QDateTime t = QDateTime::fromString(fromStd(text), Qt::ISODateWithMs).toUTC();
    // A zone offset can push a year-9999 time past what ISO text can hold;
    // such a time would be written back as text that no longer reads.
    if (!t.isValid() || t.date().year() < 1 || t.date().year() > 9999)
        return std::nullopt;
    return t;
}

// The pointer goes into the object, so it is usable only while that object lives unchanged. Null
// means the key is missing; a key holding JSON null gives a non-null pointer.
const Json *member(const Json &o, const char *k)
{
    const auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

bool absent(const Json *v)
{
    return v == nullptr || v->is_null();
}

Json objectOrFail(const Json &value, const QString &name)
{
    auto r = requireJsonObject(value, name);
    if (!r)
        fail(r.error());
    return std::move(*r);
}

QString requireString(const Json &o, const char *k)
{
    const Json *v = member(o, k);
    if (!v || !v->is_string())
        fail(key(k) + QStringLiteral(" must be a string"));
    return fromStd(v->get<std::string>());
}

// A number written with a fraction is refused even when its value is whole: 5.0 is a float to the
// JSON library, 5 is an integer.
qint64 requireInt(const Json &o, const char *k)
{
    const Json *v = member(o, k);
    if (!v || !v->is_number_integer())
        fail(key(k) + QStringLiteral(" must be an int"));
    return v->get<qint64>();
}

// Missing counts as 0.
qint64 nonNegativeInt(const Json &o, const char *k)
{
    // A JSON null counts as 0 as well; -1 and 1.5 fail.
    const Json *v = member(o, k);
    if (absent(v))
        return 0;
    if (!v->is_number_integer() || v->get<qint64>() < 0)
        fail(key(k) + QStringLiteral(" must be a non-negative int"));
    return v->get<qint64>();
}

QDateTime requireIso(const Json &o, const char *k)
{
    const QString text = requireString(o, k);
    const auto t = parseIso(toStd(text));
    if (!t)
        fail(key(k) + QStringLiteral(" must be ISO-8601"));
    return *t;
}

std::optional<QDateTime> optionalIso(const Json &o, const char *k)
{
    const Json *v = member(o, k);
    if (absent(v))
        return std::nullopt;
    const auto t = v->is_string() ? parseIso(v->get<std::string>()) : std::nullopt;
    if (!t)
        fail(key(k) + QStringLiteral(" must be ISO-8601 or null"));
    return t;
}

std::optional<bool> optionalBool(const Json &o, const char *k)
{
    const Json *v = member(o, k);
    if (absent(v))
        return std::nullopt;
    if (!v->is_boolean())
        fail(key(k) + QStringLiteral(" must be bool or null"));
    return v->get<bool>();
}

// The shared empty list is static because a reference is returned. With missingIsEmpty only a
// missing key is forgiven: an explicit null still fails, unlike in the optional fields.
const Json &requireList(const Json &o, const char *k, bool missingIsEmpty = false)
{
    static const Json empty = Json::array();
    const Json *v = member(o, k);
    if (!v && missingIsEmpty)
        return empty;
    if (!v || !v->is_array())
        fail(key(k) + QStringLiteral(" must be a list"));
    return *v;
}

MacosProxyReadback readbackOf(const Json &o, const char *k)
{
    const QString text = requireString(o, k);
    const auto verdict = fromWireName<MacosProxyReadback>(text);
    if (!verdict)
        fail(QStringLiteral("invalid readback=") + text);
    return *verdict;
}

// Reads the fields first and then checks them against each other, since the kind decides which of
// the others may be set.
SystemProxySettlement decodeSettlement(const Json &o)
{
    SystemProxySettlement s;
    s.settlementId = requireString(o, "settlement_id");
    const QString kind = requireString(o, "kind");
    const auto k = fromWireName<MacosSettlementKind>(kind);
    if (!k)
        fail(QStringLiteral("invalid settlement kind=") + kind);
    s.kind = *k;
    s.at = requireIso(o, "at");
    s.port = requireInt(o, "port");
    const Json *skipped = member(o, "g1_write_skipped");
    if (!skipped || !skipped->is_boolean())
        fail(QStringLiteral("g1_write_skipped must be a bool"));
    s.g1WriteSkipped = skipped->get<bool>();
    if (const Json *obs = member(o, "observation"); !absent(obs))
        s.observation = objectOrFail(*obs, QStringLiteral("observation"));
    s.finalConfirmReadback = readbackOf(o, "final_confirm_readback");
    s.shadowDiagnosticReadback = readbackOf(o, "shadow_diagnostic_readback");
    s.finalConfirmObservedAt = optionalIso(o, "final_confirm_observed_at");
    s.shadowDiagnosticObservedAt = optionalIso(o, "shadow_diagnostic_observed_at");
    s.needsPrivilege = optionalBool(o, "needs_privilege");
    s.confirmed = optionalBool(o, "confirmed");

    const bool shadowRan = s.shadowDiagnosticReadback != MacosProxyReadback::notRun;
    // A skipped write has nothing to confirm, so the reads, their times and the outcome must all
    // be unset; the observation may still be present.
    if (s.kind == MacosSettlementKind::g1Skip) {
        if (!s.g1WriteSkipped || s.finalConfirmReadback != MacosProxyReadback::notRun || shadowRan ||
            s.finalConfirmObservedAt || s.shadowDiagnosticObservedAt || s.needsPrivilege || s.confirmed)
            fail(QStringLiteral("invalid g1_skip settlement shape"));
        return s;
    }
    // This test also makes the dereferences of confirmed and needsPrivilege below valid.
    if (s.g1WriteSkipped || s.finalConfirmReadback == MacosProxyReadback::notRun || !s.finalConfirmObservedAt ||
        !s.confirmed || !s.needsPrivilege)
        fail(QStringLiteral("invalid macos_confirm settlement shape"));
    // confirmed adds no information of its own: shadowedByAutoConfig with confirmed true is
    // refused, and so is applied with confirmed false.
    if (*s.confirmed != (s.finalConfirmReadback == MacosProxyReadback::applied))
        fail(QStringLiteral("confirmed must exactly project final_confirm_readback"));
    if (shadowRan != s.shadowDiagnosticObservedAt.has_value())
        fail(QStringLiteral("shadow diagnostic readback/time must be both run or both not-run"));
    // The shadow read belongs to one outcome only: not confirmed and no privilege needed. With
    // confirmed false and needsPrivilege true a shadow verdict is refused; with both false a
    // missing one is.
    if (shadowRan != (!*s.confirmed && !*s.needsPrivilege))
        fail(QStringLiteral("shadow diagnostic execution does not match terminal branch"));
    return s;
}

InstallAttempt decodeAttempt(const Json &o)
{
    InstallAttempt a;
    const Json *installValue = member(o, "install");
    if (!installValue || !installValue->is_object())
        fail(QStringLiteral("install must be an object"));
    const Json install = objectOrFail(*installValue, QStringLiteral("install"));
    const Json &settlements = requireList(o, "settlements", true);
    // A list over the cap is an error here and is not trimmed; trimming is the work of
    // appendSettlementCapped.
    if (settlements.size() > kHandoffListCap)
        fail(QStringLiteral("settlements exceeds bounded history"));
    a.attemptId = requireString(o, "attempt_id");
    a.createdAt = requireIso(o, "created_at");

    InstallReport &r = a.install;
    r.rawStatus = requireString(install, "raw_status");
    r.error = requireString(install, "error");
    r.backup = requireString(install, "backup");
    r.expectedVersion = requireString(install, "expected_version");
    r.helperLog = requireString(install, "helper_log");
    r.expectedBuild = requireInt(install, "expected_build");
    r.queuedAt = requireInt(install, "queued_at");
    r.markerByteLength = nonNegativeInt(install, "marker_byte_length");
    const Json &truncated = requireList(install, "truncated_fields");
    for (const Json &field : truncated) {
        if (!field.is_string())
            fail(QStringLiteral("truncated_fields must contain only strings"));
        r.truncatedFields.append(fromStd(field.get<std::string>()));
    }
    const QString evidence = requireString(install, "evidence");
    const auto e = fromWireName<MacosInstallEvidence>(evidence);
    if (!e)
        fail(QStringLiteral("invalid install evidence=") + evidence);
    r.evidence = *e;
    const QString authorization = requireString(install, "authorization_command_evidence");
    const auto auth = fromWireName<MacosAuthorizationCommandEvidence>(authorization);
    if (!auth)
        fail(QStringLiteral("invalid authorization evidence=") + authorization);
    r.authorizationCommandEvidence = *auth;

    for (const Json &entry : settlements)
        a.settlements.append(decodeSettlement(objectOrFail(entry, QStringLiteral("settlements[]"))));
    a.droppedSettlementCount = nonNegativeInt(o, "dropped_settlement_count");
    // Both evidence values follow from raw_status and are stored beside it, so they must agree:
    // mv_failed stored with committed is refused.
    if (r.evidence != installEvidenceFor(r.rawStatus))
        fail(QStringLiteral("install evidence contradicts raw_status"));
    if (r.authorizationCommandEvidence != authorizationEvidenceFor(r.rawStatus))
        fail(QStringLiteral("authorization command evidence contradicts raw_status"));
    return a;
}

MacosUpdateHandoffRecord decodeRecord(const Json &value)
{
    const Json o = objectOrFail(value, QStringLiteral("record"));
    // The version is checked before the other fields, so a record of another format is reported as
    // such and not by some field it lacks.
    const Json *version = member(o, "schema_version");
    if (!version || !version->is_number_integer())
        fail(QStringLiteral("schema_version must be an int"));
    if (version->get<qint64>() != 1)
        fail(QStringLiteral("unsupported schema_version=") + QString::number(version->get<qint64>()));
    const Json &attempts = requireList(o, "attempts");
    const Json &unassociated = requireList(o, "unassociated");
    if (attempts.size() > kHandoffListCap || unassociated.size() > kHandoffListCap)
        fail(QStringLiteral("handoff record exceeds bounded history"));

    MacosUpdateHandoffRecord record;
    // The revision and the dropped counts may be missing and then read as 0, while updated_at and
    // both lists are required.
    record.revision = nonNegativeInt(o, "revision");
    const Json *updated = member(o, "updated_at");
    if (!updated || !updated->is_string())
        fail(QStringLiteral("updated_at must be a string"));
    const auto updatedAt = parseIso(updated->get<std::string>());
    if (!updatedAt)
        fail(QStringLiteral("updated_at must be ISO-8601"));
    record.updatedAt = *updatedAt;
    for (const Json &entry : attempts)
        record.attempts.append(decodeAttempt(objectOrFail(entry, QStringLiteral("attempts[]"))));
    for (const Json &entry : unassociated)
        record.unassociated.append(decodeSettlement(objectOrFail(entry, QStringLiteral("unassociated[]"))));
    record.droppedAttemptCount = nonNegativeInt(o, "dropped_attempt_count");
    record.droppedUnassociatedCount = nonNegativeInt(o, "dropped_unassociated_count");
    return record;
}

// Writes the evidence values as they stand in the report. They must be what installEvidenceFor and
// authorizationEvidenceFor give for rawStatus, or decodeAttempt will refuse the text.
Json encodeAttempt(const InstallAttempt &a)
{
    const InstallReport &r = a.install;
    Json truncated = Json::array();
    for (const QString &field : r.truncatedFields)
        truncated.push_back(toStd(field));
    Json install = Json::object();
    install["raw_status"] = toStd(r.rawStatus);
    install["evidence"] = std::string(wireName(r.evidence));
    install["error"] = toStd(r.error);
    install["backup"] = toStd(r.backup);
    install["expected_version"] = toStd(r.expectedVersion);
    install["expected_build"] = r.expectedBuild;
    install["helper_log"] = toStd(r.helperLog);
    install["queued_at"] = r.queuedAt;
    install["marker_byte_length"] = r.markerByteLength;
    install["truncated_fields"] = std::move(truncated);
    install["authorization_command_evidence"] = std::string(wireName(r.authorizationCommandEvidence));
    Json settlements = Json::array();
    for (const SystemProxySettlement &s : a.settlements)
        settlements.push_back(encodeSettlement(s));
    Json o = Json::object();
    o["attempt_id"] = toStd(a.attemptId);
    o["created_at"] = isoText(a.createdAt);
    o["install"] = std::move(install);
    o["settlements"] = std::move(settlements);
    o["dropped_settlement_count"] = a.droppedSettlementCount;
    return o;
}

// The limit is in bytes while QString::size counts UTF-16 units: é is one unit but two bytes.
qint64 utf8Length(const QString &text)
{
    return text.toUtf8().size();
}

QString base36(qint64 n)
{
    return QString::number(n, 36);
}

} // namespace

// chown_failed and chmod_failed count as committed although they name a failure; a status not
// listed, including an empty one, gives unknown. decodeAttempt compares stored records with this
// mapping, so changing the result for a status makes records already stored with it fail to
// decode.
MacosInstallEvidence installEvidenceFor(const QString &rawStatus)
{
    if (rawStatus == QLatin1String("ok") || rawStatus == QLatin1String("chown_failed") ||
        rawStatus == QLatin1String("chmod_failed"))
        return MacosInstallEvidence::committed;
    if (rawStatus == QLatin1String("parent_alive") || rawStatus == QLatin1String("mv_backup_failed") ||
        rawStatus == QLatin1String("mv_failed"))
        return MacosInstallEvidence::notCommitted;
    return MacosInstallEvidence::unknown;
}

// Finer than installEvidenceFor for the committed states, coarser for the others: mv_failed is
// notCommitted there but unknown here.
MacosAuthorizationCommandEvidence authorizationEvidenceFor(const QString &rawStatus)
{
    if (rawStatus == QLatin1String("ok"))
        return MacosAuthorizationCommandEvidence::commandReportedOk;
    if (rawStatus == QLatin1String("chown_failed"))
        return MacosAuthorizationCommandEvidence::chownFailed;
    if (rawStatus == QLatin1String("chmod_failed"))
        return MacosAuthorizationCommandEvidence::chmodFailed;
    return MacosAuthorizationCommandEvidence::unknown;
}

// Every key is written, with null for unset values, and the key names must match what
// decodeSettlement reads.
Json encodeSettlement(const SystemProxySettlement &s)
{
    Json o = Json::object();
    o["settlement_id"] = toStd(s.settlementId);
    o["kind"] = std::string(wireName(s.kind));
    o["at"] = isoText(s.at);
    o["port"] = s.port;
    o["g1_write_skipped"] = s.g1WriteSkipped;
    o["observation"] = s.observation ? *s.observation : Json(nullptr);
    o["final_confirm_readback"] = std::string(wireName(s.finalConfirmReadback));
    o["final_confirm_observed_at"] = timeOrNull(s.finalConfirmObservedAt);
    o["shadow_diagnostic_readback"] = std::string(wireName(s.shadowDiagnosticReadback));
    o["shadow_diagnostic_observed_at"] = timeOrNull(s.shadowDiagnosticObservedAt);
    o["needs_privilege"] = boolOrNull(s.needsPrivilege);
    o["confirmed"] = boolOrNull(s.confirmed);
    return o;
}

Json encodeHandoffRecord(const MacosUpdateHandoffRecord &record)
{
    Json attempts = Json::array();
    for (const InstallAttempt &a : record.attempts)
        attempts.push_back(encodeAttempt(a));
    Json unassociated = Json::array();
    for (const SystemProxySettlement &s : record.unassociated)
        unassociated.push_back(encodeSettlement(s));
    Json o = Json::object();
    // decodeRecord accepts only this number, so both change together.
    o["schema_version"] = 1;
    o["revision"] = record.revision;
    o["updated_at"] = isoText(record.updatedAt);
    o["attempts"] = std::move(attempts);
    o["unassociated"] = std::move(unassociated);
    o["dropped_attempt_count"] = record.droppedAttemptCount;
    o["dropped_unassociated_count"] = record.droppedUnassociatedCount;
    return o;
}

// Measures the encoded text, so the caller learns before storing it that decodeHandoffRecord would
// refuse it for its size.
Expected<QString, QString> encodeHandoffRecordChecked(const MacosUpdateHandoffRecord &record)
{
    const QString text = fromStd(encodeHandoffRecord(record).dump());
    if (utf8Length(text) > kHandoffRecordByteLimit)
        return unexpected(QStringLiteral("handoff record exceeds encoded size limit"));
    return text;
}

Expected<Json, QString> requireJsonObject(const Json &value, const QString &name)
{
    // JSON text can only carry string keys, so the non-string-key case of a
    // looser map type cannot arise here.
    if (!value.is_object())
        return unexpected(name + QStringLiteral(" must be an object"));
    Json copy = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
        copy[it.key()] = it.value();
    return copy;
}

Expected<MacosUpdateHandoffRecord, QString> decodeHandoffRecord(const QString &text)
{
    // Measured before parsing, so oversized text costs no parse.
    if (utf8Length(text) > kHandoffRecordByteLimit)
        return unexpected(QStringLiteral("handoff record exceeds encoded size limit"));
    Json value;
    try {
        value = Json::parse(toStd(text));
    } catch (const Json::exception &e) {
        return unexpected(QStringLiteral("invalid JSON: ") + QString::fromUtf8(e.what()));
    }
    // FormatError carries this decoder's own messages; exceptions of the JSON library are caught
    // beside it, so both reach the caller as an error value.
    try {
        return decodeRecord(value);
    } catch (const FormatError &e) {
        return unexpected(e.message);
    } catch (const Json::exception &e) {
        return unexpected(QString::fromUtf8(e.what()));
    }
}

QDateTime laterOf(const QDateTime &a, const QDateTime &b)
{
    const QDateTime ua = a.toUTC(), ub = b.toUTC();
    return ua < ub ? ub : ua;
}

// An argument left as none keeps the field of the given record, while an empty list passed in
// replaces it. The caller chooses the revision.
MacosUpdateHandoffRecord copyHandoffRecord(const MacosUpdateHandoffRecord &record, qint64 revision,
                                           const QDateTime &updatedAt, std::optional<QList<InstallAttempt>> attempts,
                                           std::optional<QList<SystemProxySettlement>> unassociated,
                                           std::optional<qint64> droppedAttemptCount,
                                           std::optional<qint64> droppedUnassociatedCount)
{
    MacosUpdateHandoffRecord next = record;
    next.revision = revision;
    // Never moves backwards: with a clock set back from 12:00 to 11:00, updatedAt stays at 12:00.
    next.updatedAt = laterOf(record.updatedAt, updatedAt);
    if (attempts)
        next.attempts = std::move(*attempts);
    if (unassociated)
        next.unassociated = std::move(*unassociated);
    if (droppedAttemptCount)
        next.droppedAttemptCount = *droppedAttemptCount;
    if (droppedUnassociatedCount)
        next.droppedUnassociatedCount = *droppedUnassociatedCount;
    return next;
}

// Age is counted from createdAt for an attempt and from at for an unassociated settlement; an
// entry exactly at the cutoff stays. An attempt goes or stays as a whole: the settlements inside
// it are not looked at.
MacosUpdateHandoffRecord pruneHandoffRecord(const MacosUpdateHandoffRecord &record, const QDateTime &now)
{
    const QDateTime cutoff = now.toUTC().addSecs(-kHandoffRetentionSeconds);
    QList<InstallAttempt> attempts;
    for (const InstallAttempt &a : record.attempts)
        if (a.createdAt >= cutoff)
            attempts.append(a);
    QList<SystemProxySettlement> unassociated;
    for (const SystemProxySettlement &s : record.unassociated)
        if (s.at >= cutoff)
            unassociated.append(s);
    const qint64 droppedAttempts = record.attempts.size() - attempts.size();
    const qint64 droppedSettlements = record.unassociated.size() - unassociated.size();
    // The unchanged record keeps its revision, so a caller can tell by the revision whether
    // anything was dropped.
    if (droppedAttempts == 0 && droppedSettlements == 0)
        return record;
    // With five attempts of which two are too old, revision 7 becomes 8 and a dropped count of 3
    // becomes 5.
    return copyHandoffRecord(record, record.revision + 1, now, std::move(attempts), std::move(unassociated),
                             record.droppedAttemptCount + droppedAttempts,
                             record.droppedUnassociatedCount + droppedSettlements);
}

// The arguments must describe one consistent outcome; the first contradiction found is returned
// with the argument's name, before a settlement is built.
Expected<SystemProxySettlement, SettlementArgumentError>
makeMacosConfirmSettlement(QString settlementId, QDateTime at, qint64 port, std::optional<Json> observation,
                           MacosProxyReadback finalConfirmReadback, std::optional<QDateTime> finalConfirmObservedAt,
                           bool confirmed, bool needsPrivilege, MacosProxyReadback shadowDiagnosticReadback,
                           std::optional<QDateTime> shadowDiagnosticObservedAt)
{
    const bool shadowRan = shadowDiagnosticReadback != MacosProxyReadback::notRun;
    if (finalConfirmReadback == MacosProxyReadback::notRun)
        return unexpected(SettlementArgumentError{QStringLiteral("finalConfirmReadback"),
                                                  QStringLiteral("a macOS confirm settlement must include the read that ran")});
    if (confirmed != (finalConfirmReadback == MacosProxyReadback::applied))
        return unexpected(SettlementArgumentError{QStringLiteral("confirmed"),
                                                  QStringLiteral("confirmed must exactly project finalConfirmReadback")});
    // Of the four combinations of confirmed and needsPrivilege, only false with false calls for a
    // shadow read. That pair together with notRun compares true with false and is an error.
    if ((!confirmed && !needsPrivilege) != shadowRan)
        return unexpected(SettlementArgumentError{
            QStringLiteral("shadowDiagnosticReadback"),
            QStringLiteral("shadow diagnostic must run exactly for an unconfirmed, non-privilege settlement")});
    if (!shadowRan != !shadowDiagnosticObservedAt.has_value())
        return unexpected(SettlementArgumentError{
            QStringLiteral("shadowDiagnosticObservedAt"),
            QStringLiteral("shadow diagnostic readback/time must be both run or both not-run")});
    SystemProxySettlement s;
    s.settlementId = std::move(settlementId);
    s.kind = MacosSettlementKind::macosConfirm;
    s.at = at.toUTC();
    s.port = port;
    s.g1WriteSkipped = false;
    s.observation = std::move(observation);
    s.finalConfirmReadback = finalConfirmReadback;
    if (finalConfirmObservedAt)
        s.finalConfirmObservedAt = finalConfirmObservedAt->toUTC();
    s.shadowDiagnosticReadback = shadowDiagnosticReadback;
    if (shadowDiagnosticObservedAt)
        s.shadowDiagnosticObservedAt = shadowDiagnosticObservedAt->toUTC();
    s.needsPrivilege = needsPrivilege;
    s.confirmed = confirmed;
    return s;
}

// Fields not set here keep their defaults; for this kind decodeSettlement requires notRun, no
// times and no outcome.
SystemProxySettlement makeG1SkipSettlement(QString settlementId, QDateTime at, qint64 port,
                                           std::optional<Json> observation)
{
    SystemProxySettlement s;
    s.settlementId = std::move(settlementId);
    s.kind = MacosSettlementKind::g1Skip;
    s.at = at.toUTC();
    s.port = port;
    s.g1WriteSkipped = true;
    s.observation = std::move(observation);
    return s;
}

// The prefix is fixed at the first call and keeps that call's time; the counter makes ids differ
// even when two calls pass the same nowUs. With process id 100 and times 1000 and 1296, the first
// two ids are 2s-rs-1-rs and 2s-rs-2-100.
QString newSettlementId(qint64 nowUs)
{
    static const QString prefix = base36(QCoreApplication::applicationPid()) + QLatin1Char('-') + base36(nowUs);
    static qint64 counter = 0;
    ++counter;
    return prefix + QLatin1Char('-') + base36(counter) + QLatin1Char('-') + base36(nowUs);
}

std::optional<Json> buildSettlementObservation()
{
    const PortProbe &probe = portProbe();
    const auto &observation = probe.lastObservation();
    if (!observation)
        return std::nullopt;
    Json o = portObservationToJson(*observation);
    // False when the probe's generation is no longer the one of this observation, so a reader of
    // the record can tell a stale one.
    o["was_current_at_settlement"] = observation->id == probe.generation();
    return o;
}

// None becomes unavailable, never notRun, because makeMacosConfirmSettlement refuses notRun.
MacosProxyReadback readbackVerdictFor(std::optional<MacosApplyVerdict> verdict)
{
    if (!verdict)
        return MacosProxyReadback::unavailable;
    switch (*verdict) {
    case MacosApplyVerdict::applied:
        return MacosProxyReadback::applied;
    case MacosApplyVerdict::shadowedByAutoConfig:
        return MacosProxyReadback::shadowedByAutoConfig;
    case MacosApplyVerdict::notApplied:
        return MacosProxyReadback::notApplied;
    }
    return MacosProxyReadback::unavailable;
}

// A g1Skip settlement counts as not confirmed, as does one whose confirmed is unset, so
// appendSettlementCapped may keep either as its first unconfirmed entry.
bool isConfirmedReadback(const SystemProxySettlement &s)
{
    return s.kind != MacosSettlementKind::g1Skip && s.confirmed == true &&
           s.finalConfirmReadback == MacosProxyReadback::applied;
}

// Returns how many entries were dropped. An entry with a known id is replaced in its place, so
// recording the same settlement twice does not grow the list.
int appendSettlementCapped(QList<SystemProxySettlement> &list, const SystemProxySettlement &settlement)
{
    for (SystemProxySettlement &existing : list) {
        if (existing.settlementId == settlement.settlementId) {
            existing = settlement;
            return 0;
        }
    }
    list.append(settlement);
    const int n = int(list.size());
    if (n <= kHandoffListCap)
        return 0;
    QList<bool> keep(n, false);
    // The first and the last entry stay in any case, so the settlement just appended is never the
    // one dropped.
    keep[0] = keep[n - 1] = true;
    // The earliest unconfirmed entry stays too, so a run of later successes cannot push it out.
    for (int i = 0; i < n; ++i) {
        if (!isConfirmedReadback(list[i])) {
            keep[i] = true;
            break;
        }
    }
    int kept = int(std::count(keep.begin(), keep.end(), true));
    // The remaining places go to the latest entries, filled backwards from the end. With a cap of
    // 3 and four entries of which only the third is unconfirmed, indexes 0, 2 and 3 are already
    // marked, so index 1 is dropped and 1 is returned.
    for (int i = n - 2; i > 0 && kept < kHandoffListCap; --i) {
        if (!keep[i]) {
            keep[i] = true;
            ++kept;
        }
    }
    QList<SystemProxySettlement> out;
    for (int i = 0; i < n; ++i)
        if (keep[i])
            out.append(list[i]);
    list = std::move(out);
    return n - int(list.size());
}

void logUpdateHandoff(const QString &text)
{
    // Swallows whatever logging throws, so a failed log line cannot break the step being reported.
    try {
        appLog(QStringLiteral("[macos-update-handoff] ") + text, LogLevel::warning);
    } catch (...) {
    }
}

} // namespace bw
