#pragma once

// Publishing a persistent vault sidecar within a time budget, and pruning the
// sidecars of earlier main-file generations once it is published.
//
// A sidecar is written under its "-pending-" name and renamed to its
// "-ready-" name, so a reader never sees a half-written ready file. Every
// outcome that does not publish leaves no ready file behind, also when an
// abandoned write or rename completes after the budget: those are settled by
// actions that delete exactly this commit's two names (fresh for every
// commit) and wipe the bytes.

#include "platform/io_result.h"
#include "storage/vault/handoff_store.h"
#include "platform/replaceable.h"
#include "platform/time_budget.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// Takes ownership of the sidecar bytes and overwrites them with zeros in every
// outcome. True when the ready file was published. Never fails. An absent
// still-owner test counts as passed.
QCoro::Task<bool> commitReadySidecar(TimeBudget budget, QByteArray sidecar, QString readyPath, qint64 profileId,
                                     OwnerCheck stillOwner);

// Best effort: deletes the file if it is there; logs and never fails.
QCoro::Task<void> deleteSidecar(QString path, QString reason);

// The rename that publishes a candidate; tests replace it to hold or fail a
// publish. An empty function means the file system's.
using SidecarRename = std::function<QCoro::Task<IoResult>(QString from, QString to)>;
inline Replaceable<SidecarRename> &sidecarRenameHook() { return processWideSlot<SidecarRename>(); }

} // namespace bw
