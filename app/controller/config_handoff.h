#pragma once

// The encrypted road of an apply: the configuration is packed under a fresh
// key, written to a hand-off file with a random name in the core's home
// directory, and the core gets the file name and the key in the setupConfig
// request itself, so plaintext lies on disk only when the core may need it
// (the fixed "config.yaml" of the legacy road). Per apply this decides what
// is staged: the hand-off file alone, the fixed file alone, or both; and it
// reads the core's reply into the process's hand-off state.
//
// The key lives only in the descriptor of this apply and in the request; it
// never reaches a log line.

#include "core/core_link.h"
#include "core/core_params.h"
#include "models/records/apply_outcomes.h"
#include "models/records/enums_apply.h"
#include "platform/replaceable.h"
#include "platform/time_budget.h"
#include "storage/vault/handoff_pack.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class CoreClient;
class HandoffStore;

inline constexpr qint64 kHandoffPrepareBudgetMs = 5000;
inline constexpr qint64 kHandoffPackWindowMs = 2000;
inline constexpr qint64 kHandoffCriticalWriteLimitMs = 1500;
inline constexpr qint64 kLegacyFallbackBudgetMs = 3000;
inline constexpr qsizetype kHandoffRawCodeUnitGate = 16777216;

inline const QString kHandoffConsumed = QStringLiteral("@handoff:v1:consumed");
inline const QString kHandoffSuperseded = QStringLiteral("@handoff:v1:superseded");
inline const QString kHandoffLegacyRequired = QStringLiteral("@handoff:v1:legacy-required");

// What staging produced for one apply. A descriptor without a fixed-file
// owner token is a descriptor-only send, with one a dual write; no
// descriptor with a token is legacy.
struct HandoffPreparation
{
    std::optional<HandoffDescriptor> descriptor;
    // This apply's hand-off file, to be deleted after the apply; also set
    // when its write failed, so a partial file goes too.
    std::optional<QString> handoffPath;
    // The link's connection when the preparation started.
    std::optional<CoreConnectionToken> connectionToken;
    qint64 fixedOwnerToken = 0;
    TimeBudget budget;
    qint64 authGen = 0;
    // "fixed-write-indeterminate" or "owner-lost-indeterminate".
    std::optional<QString> abortReason;
};

// Why this staging must not reach the core, none when it may.
std::optional<QString> stagingAbortReason(const HandoffPreparation &preparation);

// Packs the YAML text off the event loop; a test may hold or refuse it.
using HandoffPackWorker = std::function<QCoro::Task<HandoffPack>(QString yaml)>;
inline Replaceable<HandoffPackWorker> &handoffPackWorkerHook() { return processWideSlot<HandoffPackWorker>(); }

// True when the fixed file need not be written: the hand-off is established
// for this connection and no stale "config.yaml" is (or stays) on disk.
QCoro::Task<bool> canSkipFixedWrite(HandoffStore &store, TimeBudget budget, std::optional<CoreConnectionToken> token,
                                    QString fixedPath);

// Stages the apply's configuration within 5 s. stillOwner is the apply's
// whole ownership check (auth owner and start-up lease). Throws
// HandoffOwnerLostException when it fails at a guard before anything was
// written; after a write the preparation names what to clean up.
QCoro::Task<HandoffPreparation> prepareHandoff(HandoffStore &store, qint64 authGen,
                                               std::optional<CoreConnectionToken> token,
                                               std::function<bool()> stillOwner, QString yaml);

// The legacy preparation of the same apply after the descriptor could not be
// used (stage "gate-a", "gate-b" or "legacy-required"): the fixed file the
// first preparation wrote, or a fresh write within 3 s. Throws
// HandoffOwnerLostException, and after calling restore
// HandoffStagingTimeoutException or HandoffNoUsableSourceException.
QCoro::Task<HandoffPreparation> fallBackToLegacy(HandoffStore &store, const HandoffPreparation &first, QString stage,
                                                 QString yaml, std::function<bool()> stillOwner,
                                                 std::function<void()> restore);

// A descriptor send that got no reply switches the hand-off off.
void tripNoReplyFuse(HandoffStore &store, const HandoffPreparation &preparation);

// Reads the core's reply and moves the store's hand-off state.
HandoffReply classifySetupReply(HandoffStore &store, const QString &reply, const HandoffPreparation &preparation,
                                std::optional<CoreConnectionToken> currentToken);

Json setupParamsToJson(const SetupParams &params);
// With a descriptor the request carries it as "handoff"; an expected token
// makes the send guard refuse a changed connection (HandoffNotSentException).
// Throws HandoffOwnerLostException when stillOwner fails right before the
// write, TimeoutError "setupConfig IPC null/timeout — likely core hung or
// socket race" when no reply comes within 30 s, and CoreCallNotSentException
// at once when the link's connection has closed.
QCoro::Task<QString> sendSetupConfig(CoreClient &client, std::optional<CoreConnectionToken> expectedToken,
                                     std::optional<HandoffDescriptor> descriptor, std::function<bool()> stillOwner,
                                     SetupParams params);

// What the commit needs of its apply.
struct ApplyCommit
{
    CoreClient *client = nullptr;
    HandoffStore *store = nullptr;
    SetupParams params;
    QString yaml;
    std::function<bool()> ownerCurrent;
    std::function<bool()> leaseCurrent;
    // Puts lastSetupState back.
    std::function<void()> restore;
    // The receipt of an apply whose owner went away at stage.
    std::function<ConfigApplyReceipt(const QString &error, const QString &stage)> ownershipLost;
    std::function<ConfigApplyReceipt(ConfigApplyOutcome, std::optional<QString>)> receipt;
    std::function<void()> requestIpRecheck;
};

// Sends the staged configuration and reads the reply, falling back to the
// fixed file once in the same apply when the descriptor cannot be used. The
// caller deletes the preparation's hand-off file afterwards.
QCoro::Task<ConfigApplyReceipt> commitToCore(ApplyCommit commit, HandoffPreparation preparation);

} // namespace bw
