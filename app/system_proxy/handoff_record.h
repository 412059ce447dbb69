#pragma once

// The bounded journal of self-update install attempts and the system-proxy
// settlements that followed them, kept in one preference across restarts and
// updates so support can see whether an update broke the proxy. Reading is
// strict: a record that breaks any rule is corrupt as a whole and nothing of
// it is used or repaired.

#include "models/records/enums_system_proxy.h"
#include "models/values/record.h"
#include "platform/expected.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

inline constexpr const char *kHandoffRecordKey = "client_macos_update_handoff_record_v1";
inline constexpr qint64 kHandoffRecordByteLimit = 65536;
// Attempts, settlements per attempt and unassociated settlements, each.
inline constexpr int kHandoffListCap = 3;
inline constexpr qint64 kHandoffRetentionSeconds = 1209600;

struct SystemProxySettlement
{
    QString settlementId;
    MacosSettlementKind kind = MacosSettlementKind::macosConfirm;
    QDateTime at;
    qint64 port = 0;
    bool g1WriteSkipped = false;
    std::optional<Json> observation;
    MacosProxyReadback finalConfirmReadback = MacosProxyReadback::notRun;
    std::optional<QDateTime> finalConfirmObservedAt;
    MacosProxyReadback shadowDiagnosticReadback = MacosProxyReadback::notRun;
    std::optional<QDateTime> shadowDiagnosticObservedAt;
    std::optional<bool> needsPrivilege;
    std::optional<bool> confirmed;
};
BOOST_DESCRIBE_STRUCT(SystemProxySettlement, (),
                      (settlementId, kind, at, port, g1WriteSkipped, observation, finalConfirmReadback,
                       finalConfirmObservedAt, shadowDiagnosticReadback, shadowDiagnosticObservedAt, needsPrivilege,
                       confirmed))
BW_DEEP_EQUALITY(SystemProxySettlement)

// What the installer script reported.
struct InstallReport
{
    QString rawStatus;
    MacosInstallEvidence evidence = MacosInstallEvidence::unknown;
    QString error;
    QString backup;
    QString expectedVersion;
    qint64 expectedBuild = 0;
    QString helperLog;
    qint64 queuedAt = 0;
    qint64 markerByteLength = 0;
    QStringList truncatedFields;
    MacosAuthorizationCommandEvidence authorizationCommandEvidence = MacosAuthorizationCommandEvidence::unknown;
    bool operator==(const InstallReport &) const = default;
};
BOOST_DESCRIBE_STRUCT(InstallReport, (),
                      (rawStatus, evidence, error, backup, expectedVersion, expectedBuild, helperLog, queuedAt,
                       markerByteLength, truncatedFields, authorizationCommandEvidence))

struct InstallAttempt
{
    QString attemptId;
    QDateTime createdAt;
    InstallReport install;
    QList<SystemProxySettlement> settlements;
    qint64 droppedSettlementCount = 0;
};
BOOST_DESCRIBE_STRUCT(InstallAttempt, (), (attemptId, createdAt, install, settlements, droppedSettlementCount))
BW_DEEP_EQUALITY(InstallAttempt)

struct MacosUpdateHandoffRecord
{
    qint64 revision = 0;
    QDateTime updatedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QList<InstallAttempt> attempts;
    QList<SystemProxySettlement> unassociated;
    qint64 droppedAttemptCount = 0;
    qint64 droppedUnassociatedCount = 0;
};
BOOST_DESCRIBE_STRUCT(MacosUpdateHandoffRecord, (),
                      (revision, updatedAt, attempts, unassociated, droppedAttemptCount, droppedUnassociatedCount))
BW_DEEP_EQUALITY(MacosUpdateHandoffRecord)

// What the installer's status word says about the bundle and the core's
// owner and mode; reading checks an attempt against these.
MacosInstallEvidence installEvidenceFor(const QString &rawStatus);
MacosAuthorizationCommandEvidence authorizationEvidenceFor(const QString &rawStatus);

Json encodeHandoffRecord(const MacosUpdateHandoffRecord &record);
Json encodeSettlement(const SystemProxySettlement &settlement);
// The text, or "handoff record exceeds encoded size limit".
Expected<QString, QString> encodeHandoffRecordChecked(const MacosUpdateHandoffRecord &record);
// The record, or the message of the first rule the text breaks.
Expected<MacosUpdateHandoffRecord, QString> decodeHandoffRecord(const QString &text);
// A copy of the object's entries, or "<name> must be an object".
Expected<Json, QString> requireJsonObject(const Json &value, const QString &name);

// Drops attempts and unassociated settlements older than 14 days; the same
// record when nothing goes.
MacosUpdateHandoffRecord pruneHandoffRecord(const MacosUpdateHandoffRecord &record, const QDateTime &now);
// updated_at becomes the later of the old one and the given one, so it never
// moves backwards.
MacosUpdateHandoffRecord copyHandoffRecord(const MacosUpdateHandoffRecord &record, qint64 revision,
                                           const QDateTime &updatedAt,
                                           std::optional<QList<InstallAttempt>> attempts = std::nullopt,
                                           std::optional<QList<SystemProxySettlement>> unassociated = std::nullopt,
                                           std::optional<qint64> droppedAttemptCount = std::nullopt,
                                           std::optional<qint64> droppedUnassociatedCount = std::nullopt);
QDateTime laterOf(const QDateTime &a, const QDateTime &b);

// A contradiction between the arguments of a settlement; the settlement is
// never built.
struct SettlementArgumentError
{
    QString argument;
    QString message;
};

Expected<SystemProxySettlement, SettlementArgumentError>
makeMacosConfirmSettlement(QString settlementId, QDateTime at, qint64 port, std::optional<Json> observation,
                           MacosProxyReadback finalConfirmReadback, std::optional<QDateTime> finalConfirmObservedAt,
                           bool confirmed, bool needsPrivilege, MacosProxyReadback shadowDiagnosticReadback,
                           std::optional<QDateTime> shadowDiagnosticObservedAt);
SystemProxySettlement makeG1SkipSettlement(QString settlementId, QDateTime at, qint64 port,
                                           std::optional<Json> observation);

// "<pid>-<first use, µs>-<counter>-<now, µs>", base 36; the first two parts
// stay fixed for the process, so two ids of one microsecond differ by the
// counter.
QString newSettlementId(qint64 nowUs);

// The probe's last look at the port with "was_current_at_settlement"; none
// when the probe has looked at nothing.
std::optional<Json> buildSettlementObservation();

MacosProxyReadback readbackVerdictFor(std::optional<MacosApplyVerdict> verdict);

// A confirmed macOS application: what the kept selection keeps only when
// nothing else is there.
bool isConfirmedReadback(const SystemProxySettlement &settlement);

// Adds or replaces (same settlement id) a settlement; a list over the cap is
// cut back to its first, its last and its earliest unconfirmed entry, filled
// up from the newest others, in list order. Answers how many were removed.
int appendSettlementCapped(QList<SystemProxySettlement> &list, const SystemProxySettlement &settlement);

// "[macos-update-handoff] " + text at warning level; never fails.
void logUpdateHandoff(const QString &text);

} // namespace bw
