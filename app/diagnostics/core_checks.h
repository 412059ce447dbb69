#pragma once

// The checks of the network diagnosis that look at the proxy core: whether
// its executable is the one recorded at the last good start
// (core_binary_verdict), whether its socket link answers (core_ipc_liveness)
// and whether it logged errors in the last minute (core_errors). Also the
// reader of that record, core_fingerprint.json, which the app only reads.

#include "diagnostics/diagnostic_report.h"
#include "diagnostics/security_software.h"
#include "models/records/account_records.h"
#include "models/records/log.h"

#include <QList>

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>

namespace bw {

class CoreClient;
class CoreInvokeHealth;

struct CoreFingerprintRecord
{
    QString coreBasename;
    qint64 mtimeMs = 0;
    qint64 size = 0;
    QString appVersion;
    QString appBuild;
    qint64 recordedAtMs = 0;
    bool operator==(const CoreFingerprintRecord &) const = default;
};

// The record's text; none for anything but an object whose keys have their
// types (a missing key reads as empty or 0; "core_basename" falls back to the
// last segment of "path").
std::optional<CoreFingerprintRecord> parseCoreFingerprintRecord(const QByteArray &text);

// Where the record's directory comes from; none when there is none.
using DirectoryReader = std::function<QCoro::Task<std::optional<QString>>()>;
// The application-support directory.
DirectoryReader appSupportDirectoryReader();
// "core_fingerprint.json" in the directory (waited for at most 750 ms); none
// when anything on the way fails. Never throws.
QCoro::Task<std::optional<CoreFingerprintRecord>> readCoreFingerprintRecord(DirectoryReader directory);
// Writes nothing: the record has no writer in this app.
QCoro::Task<void> recordCoreFingerprint();

struct CoreFingerprintInspection
{
    CoreFingerprintVerdict verdict = CoreFingerprintVerdict::firstRun;
    qint64 currentSize = 0;
    QString currentVersion;
    QString currentBuild;
    qint64 baselineSize = 0;
    QString baselineVersion;
    QString baselineBuild;
    bool operator==(const CoreFingerprintInspection &) const = default;
};

struct FingerprintInputs
{
    std::function<QString()> corePath;
    // The running app's version name and build number.
    std::function<std::pair<QString, QString>()> appVersion;
    DirectoryReader recordDirectory;
};
// coreExecutablePath(), the loaded package info, the application-support
// directory.
FingerprintInputs defaultFingerprintInputs();
QCoro::Task<CoreFingerprintInspection> inspectCoreFingerprint(FingerprintInputs inputs);

// Segments as integers (0 past the end, -1 for one that is not a number).
int compareDottedVersions(const QString &a, const QString &b);
bool isVersionUpgrade(const QString &currentBuild, const QString &currentVersion, const QString &baselineBuild,
                      const QString &baselineVersion);

class CoreBinaryVerdictCheck final : public DiagnosticCheck
{
public:
    explicit CoreBinaryVerdictCheck(FingerprintInputs inputs) : m_inputs(std::move(inputs)) {}
    QString id() const override { return QStringLiteral("core_binary_verdict"); }
    int order() const override { return 320; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    FingerprintInputs m_inputs;
};

// The text after the advice of the IPC findings when a security product was
// found; empty otherwise.
QCoro::Task<QString> securitySoftwareHint(std::function<QCoro::Task<SecuritySoftwareDetection>()> detection);

// The user's manual retry of the installed recovery manager; a failure is
// logged, not passed on.
void restartCoreFromDiagnosis();

class CoreIpcLivenessCheck final : public DiagnosticCheck
{
public:
    static constexpr qint64 kProbeLimitMs = 1500;
    struct Inputs
    {
        std::function<bool()> degraded;
        std::function<QString()> healthSummary;
        std::function<bool()> connected;
        // The core's memory in bytes.
        std::function<QCoro::Task<qint64>()> memory;
        std::function<QCoro::Task<SecuritySoftwareDetection>()> detection;
        // The failed findings' "重启核心".
        std::function<void()> restart;
    };
    // Over a client and its health record.
    static Inputs inputsFor(CoreClient &client, CoreInvokeHealth &health);

    explicit CoreIpcLivenessCheck(Inputs inputs) : m_in(std::move(inputs)) {}
    QString id() const override { return QStringLiteral("core_ipc_liveness"); }
    int order() const override { return 97; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    DiagnosticFinding failed(const QString &title, const QString &detail, const QString &advice) const;
    Inputs m_in;
};

std::set<priv::ErrorCategory> classifyCoreErrors(const QList<Log> &entries);
QString describeCoreErrors(const std::set<priv::ErrorCategory> &categories, qsizetype count);
QString coreErrorAdvice(const std::set<priv::ErrorCategory> &categories);

class CoreErrorsCheck final : public DiagnosticCheck
{
public:
    CoreErrorsCheck(std::function<bool()> proxyRunning, std::function<QList<Log>()> entries)
        : m_running(std::move(proxyRunning)), m_entries(std::move(entries))
    {
    }
    QString id() const override { return QStringLiteral("core_errors"); }
    int order() const override { return 95; }
    bool isApplicable() const override { return m_running(); }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    std::function<bool()> m_running;
    std::function<QList<Log>()> m_entries;
};

} // namespace bw
