#pragma once

// The app's side of the host channel "macos_install_location": every native
// fact the move needs, each call with its own limit. A reply that is missing,
// late or malformed reads as the value that makes the move refuse, never as
// the one that lets it write.

#include "models/records/enums_shell.h"
#include "platform/method_channel.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

using CandidateIdentity = MacosCandidateIdentity;
using ScanStatus = MacosScanStatus;
using QuarantineState = MacosQuarantineState;
using SwapStatus = MacosSwapStatus;

struct InstalledCopy
{
    QString path;
    CandidateIdentity identity = CandidateIdentity::unreadable;
    qint64 build = 0;
    bool running = false;
    bool underApplications = false;
    bool isCanonicalName = false;
};

struct InstalledCopiesScan
{
    ScanStatus status = ScanStatus::unknown;
    QList<InstalledCopy> candidates;
    QMap<QString, QString> dirErrors;
    QStringList staleTemps;
    bool otherInstanceRunning = false;
};

struct CandidateProbe
{
    CandidateIdentity identity = CandidateIdentity::unreadable;
    qint64 build = 0;
    bool running = false;
};

struct SwapResult
{
    SwapStatus status = SwapStatus::failed;
    std::optional<QString> resultingPath;
    std::optional<QString> error;
};

class InstallLocationClient
{
public:
    static constexpr qint64 kScanMs = 5000;
    static constexpr qint64 kProbeMs = 3000;
    static constexpr qint64 kQuarantineMs = 2000;
    static constexpr qint64 kWritableMs = 2000;
    static constexpr qint64 kActivateMs = 1000;
    static constexpr qint64 kRevealMs = 2000;
    // A same-folder rename; the bound only keeps a lost reply from holding
    // the move for ever.
    static constexpr qint64 kReplaceMs = 120'000;

    virtual ~InstallLocationClient() = default;

    // Scans that overlap share one native call; each waits at most kScanMs.
    virtual QCoro::Task<InstalledCopiesScan> scanInstalledCopies();
    virtual QCoro::Task<CandidateProbe> probeCandidate(QString path);
    virtual QCoro::Task<QuarantineState> hasQuarantine(QString path);
    virtual QCoro::Task<bool> isDirWritable(QString path);
    virtual QCoro::Task<bool> activateInstalled(QString path);
    virtual QCoro::Task<void> revealInFinder(QString path);
    virtual QCoro::Task<SwapResult> atomicReplace(QString temp, QString dest);

    static InstalledCopiesScan readScan(const QVariant &reply);
    static CandidateProbe readProbe(const QVariant &reply);
    static SwapResult readSwap(const QVariant &reply);

private:
    QCoro::Task<std::optional<MethodReply>> runScan();

    std::optional<OneShot<std::optional<MethodReply>>> m_scan;
};

InstallLocationClient &installLocationClient();
inline Replaceable<InstallLocationClient *> &installedInstallLocationClient()
{
    return processWideSlot<InstallLocationClient *>();
}

// Opens the applications root in the file manager; failures only reach the log.
QCoro::Task<void> openApplicationsFolder();

} // namespace bw
