#pragma once

// Whether the core executable is there, and the env_core_integrity finding
// when it is not: texts that name the likely cause, and a button that opens
// either the trouble screen or the fresh download.

#include "models/records/account_records.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline const QString kCoreExecutableName = QStringLiteral("BrindlewaveCore");
inline const QString kLegacyCoreExecutableName = QStringLiteral("VornellCore");
inline const QString kHelperServiceName = QStringLiteral("BrindlewaveHelperService");

// ok when a file is at corePath; else brandedMissingLegacyPresent when the
// fallback is allowed, named and present beside it; else allMissing.
CorePresence resolveCorePresence(const QString &corePath, bool allowLegacy, const QString &legacyName);
// The file at coreExecutablePath(). Fails open: anything thrown counts as ok,
// with one warning line.
CorePresence detectCorePresence();

struct MissingCoreTexts
{
    QString actionLabel;
    // The trouble screen, else the download page.
    bool opensTroubleScreen = false;
    QString detail;
    QString advice;
    QString title;
};

MissingCoreTexts describeMissingCore(const QStringList &securityNames, bool allMissing, const QString &coreName,
                                     bool helperMissing, const QString &helperName);

// Nothing when the core (and the helper) are present.
std::optional<DiagnosticFinding> evaluateCoreIntegrity(const QStringList &securityNames, const QString &coreName,
                                                       bool helperMissing, const QString &helperName,
                                                       CorePresence presence);

// The actions, through the diagnostics' neighbours.
void openCoreRescueDialog();
void openRecoveryDownload();

// The blocker scan's check: presence, the security products, the finding.
QCoro::Task<std::optional<DiagnosticFinding>> coreIntegrityFinding();

} // namespace bw
