#pragma once

// Configuration apply, vault and hand-off.

#include "models/values/enum_support.h"

namespace bw {

// Fixed order. Outcome of one configuration apply, carried by its receipt.
enum class ConfigApplyOutcome { appliedHandoff, appliedLegacy, superseded, notApplied, indeterminate };
BOOST_DESCRIBE_ENUM(ConfigApplyOutcome, appliedHandoff, appliedLegacy, superseded, notApplied, indeterminate)

// What a caller observed of a configuration apply that it triggered.
enum class ApplyObservation { applied, indeterminate, notApplied, notObserved };
BOOST_DESCRIBE_ENUM(ApplyObservation, applied, indeterminate, notApplied, notObserved)

// What start-up concluded about the configuration push.
enum class StartupConfigDisposition { applied, indeterminate, notPushed, skipped };
BOOST_DESCRIBE_ENUM(StartupConfigDisposition, applied, indeterminate, notPushed, skipped)

// Whether the running core takes hand-off descriptors.
enum class HandoffState { capable, disabled, untried };
BOOST_DESCRIBE_ENUM(HandoffState, capable, disabled, untried)

// Fixed order. Classification of the core's reply to a setupConfig call.
enum class HandoffReply { consumed, superseded, markerAbsent, legacyRequired, error };
BOOST_DESCRIBE_ENUM(HandoffReply, consumed, superseded, markerAbsent, legacyRequired, error)

// Whether the core consumed the hand-off of one setupConfig call. Each member also carries a text.
enum class AndroidFinishDisposition { consumed, indeterminate, notConsumed };
BOOST_DESCRIBE_ENUM(AndroidFinishDisposition, consumed, indeterminate, notConsumed)

constexpr std::string_view androidFinishDispositionText(AndroidFinishDisposition d)
{
    constexpr std::array<std::string_view, 3> texts{"consumed", "indeterminate", "not-consumed"};
    return texts[enumIndex(d)];
}

// Result of an operation on the fixed plaintext configuration path.
enum class FixedOpOutcome { done, failed, indeterminate };
BOOST_DESCRIBE_ENUM(FixedOpOutcome, done, failed, indeterminate)

// Kind of a vault envelope error that the core reports.
enum class VaultEnvelopeFailure { decrypt, empty, malformed, read, unknown };
BOOST_DESCRIBE_ENUM(VaultEnvelopeFailure, decrypt, empty, malformed, read, unknown)

// How a validation through the core ended.
enum class VaultValidateDisposition { fallbackToPath, passed, rejected };
BOOST_DESCRIBE_ENUM(VaultValidateDisposition, fallbackToPath, passed, rejected)

// Fixed order. Process-wide fuse on vault reads; it only ever rises in this order.
enum class VaultReadFuseState { none, computeDisabled, allReads };
BOOST_DESCRIBE_ENUM(VaultReadFuseState, none, computeDisabled, allReads)

// The fuse only rises: a request that is not above the current state is ignored.
constexpr VaultReadFuseState raisedFuse(VaultReadFuseState current, VaultReadFuseState requested)
{
    return enumIndex(requested) > enumIndex(current) ? requested : current;
}

// State of the direct stage of a ready pack.
enum class VaultDirectLifecycle { busyOther, notStarted, ownerLost, settled, stillInFlightSameKey };
BOOST_DESCRIBE_ENUM(VaultDirectLifecycle, busyOther, notStarted, ownerLost, settled, stillInFlightSameKey)

// How a settled direct stage ended.
enum class VaultDirectSettledKind {
    binAuthCorrupt, binFormatCorrupt, binOversize, infrastructureFailure, keyInvalid, payloadRejected, ready
};
BOOST_DESCRIBE_ENUM(VaultDirectSettledKind,
    binAuthCorrupt, binFormatCorrupt, binOversize, infrastructureFailure, keyInvalid, payloadRejected, ready)

// Which step of the direct stage's machinery failed.
enum class VaultDirectInfrastructureFailureKind {
    consumeNoSource, materializationFailed, readsDisabledAfterMaterialize, readsDisabledAfterSettle,
    stageTaskFailedAfterRawSettled
};
BOOST_DESCRIBE_ENUM(VaultDirectInfrastructureFailureKind,
    consumeNoSource, materializationFailed, readsDisabledAfterMaterialize, readsDisabledAfterSettle,
    stageTaskFailedAfterRawSettled)

// Result of an inline hydration of a ready pack.
enum class VaultReadyHydrateKind { mechanismFallback, noAdmission, ownerLost, ready };
BOOST_DESCRIBE_ENUM(VaultReadyHydrateKind, mechanismFallback, noAdmission, ownerLost, ready)

// Result of taking a ready pack from its slot.
enum class VaultReadyTakeKind { busyOther, busySameKey, hit, miss, mutating };
BOOST_DESCRIBE_ENUM(VaultReadyTakeKind, busyOther, busySameKey, hit, miss, mutating)

// Which producer made a ready pack.
enum class VaultReadyProducerKind { cloneSealed, packPlaintext, stageBinCipher };
BOOST_DESCRIBE_ENUM(VaultReadyProducerKind, cloneSealed, packPlaintext, stageBinCipher)

// Result of starting a ready-pack production.
enum class VaultReadyStartKind { busyOther, busySameKey, knownPayloadRejected, mutating, stale, started };
BOOST_DESCRIBE_ENUM(VaultReadyStartKind, busyOther, busySameKey, knownPayloadRejected, mutating, stale, started)

// Result of filling a ready-pack slot.
enum class VaultReadyFillKind { published, stale, superseded };
BOOST_DESCRIBE_ENUM(VaultReadyFillKind, published, stale, superseded)

// Result of staging a stored profile for the core.
enum class VaultStagingStatus { binAuthCorrupt, binFormatCorrupt, binInputRejected, ok, payloadRejected };
BOOST_DESCRIBE_ENUM(VaultStagingStatus, binAuthCorrupt, binFormatCorrupt, binInputRejected, ok, payloadRejected)

// Why a stored profile file was refused before staging.
enum class VaultBinInputRejection { cipherOversize, keyInvalid };
BOOST_DESCRIBE_ENUM(VaultBinInputRejection, cipherOversize, keyInvalid)

} // namespace bw
