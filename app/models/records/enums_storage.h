#pragma once

// Profiles, rules and storage.

#include "models/values/enum_support.h"

namespace bw {

// Fixed order. Stored by member name in a profile's record and in the profiles table; how a profile's
// configuration is overridden.
enum class OverwriteType { standard, script };
BOOST_DESCRIBE_ENUM(OverwriteType, standard, script)

// Fixed order. Stored by member name in the profile-rule mapping table; the scene of a user rule within a
// profile.
enum class RuleScene { added, disabled, custom };
BOOST_DESCRIBE_ENUM(RuleScene, added, disabled, custom)

// Fixed order. Stored by member name as a user rule's match kind.
enum class UserRuleMatch { suffix, exact, keyword, ipcidr, process };
BOOST_DESCRIBE_ENUM(UserRuleMatch, suffix, exact, keyword, ipcidr, process)

// Fixed order. Stored by member name as a user rule's target.
enum class UserRuleTarget { direct, proxy, reject };
BOOST_DESCRIBE_ENUM(UserRuleTarget, direct, proxy, reject)

// Where a profile comes from.
enum class ProfileType { file, url };
BOOST_DESCRIBE_ENUM(ProfileType, file, url)

// Whether a stored encrypted profile can be read.
enum class ProfileReadability { absentOrCorrupt, indeterminate, usable };
BOOST_DESCRIBE_ENUM(ProfileReadability, absentOrCorrupt, indeterminate, usable)

// Result of decrypting a stored profile file.
enum class ProfileDecryptStatus { authCorrupt, formatCorrupt, inputRejected, ok };
BOOST_DESCRIBE_ENUM(ProfileDecryptStatus, authCorrupt, formatCorrupt, inputRejected, ok)

// Why a stored ciphertext was refused before decryption.
enum class ProfileDecryptInputRejection { cipherOversize, keyInvalid };
BOOST_DESCRIBE_ENUM(ProfileDecryptInputRejection, cipherOversize, keyInvalid)

// What a profile save may fall back to when the encrypted validation payload is not available.
enum class SaveValidationFallbackPolicy { compatibilityForCreateOrRepair, preserveVerifiedEncryptedLastGood };
BOOST_DESCRIBE_ENUM(SaveValidationFallbackPolicy, compatibilityForCreateOrRepair, preserveVerifiedEncryptedLastGood)

// Result of retiring one legacy plaintext profile file.
enum class LegacyRetireOutcome { deferred, indeterminate, retired, stillPresent };
BOOST_DESCRIBE_ENUM(LegacyRetireOutcome, deferred, indeterminate, retired, stillPresent)

// Result of probing the database file's header before it is opened; ok (with the file's user version) and
// notFound come first and are never quarantined; the other members are written by member name into the
// quarantine marker.
enum class SqliteHeaderProbeStatus { ioError, notFound, notSqlite, ok, truncated };
BOOST_DESCRIBE_ENUM(SqliteHeaderProbeStatus, ioError, notFound, notSqlite, ok, truncated)

// Whether a configuration to be validated has remote nodes.
enum class ManagedConfigVerdict { hasRemoteNodes, noRemoteNodes, undecidable };
BOOST_DESCRIBE_ENUM(ManagedConfigVerdict, hasRemoteNodes, noRemoteNodes, undecidable)

// Whether the managed plaintext temp directory is safe to use.
enum class ManagedDirVerdict { hostile, safe };
BOOST_DESCRIBE_ENUM(ManagedDirVerdict, hostile, safe)

// Why a bounded directory listing stopped.
enum class BoundedFileCollectionStopReason { completed, error, matchLimit, scanLimit, timeout };
BOOST_DESCRIBE_ENUM(BoundedFileCollectionStopReason, completed, error, matchLimit, scanLimit, timeout)

// Which way the stored configuration was migrated at start-up.
enum class MigrationRoute {
    freshDefaults, futureVersion, migratedRetry, v0Transform, v2DamagedThrow, v2DamagedV0Retry, v2Fast
};
BOOST_DESCRIBE_ENUM(MigrationRoute,
    freshDefaults, futureVersion, migratedRetry, v0Transform, v2DamagedThrow, v2DamagedV0Retry, v2Fast)

// Kind of application that a process-name rule hint is about.
enum class ProcessHintCategory { browser, editor, electron, ide, multiComponent };
BOOST_DESCRIBE_ENUM(ProcessHintCategory, browser, editor, electron, ide, multiComponent)

// Weight of a process-name rule hint.
enum class ProcessHintSeverity { advice, info, warning };
BOOST_DESCRIBE_ENUM(ProcessHintSeverity, advice, info, warning)

// What the user wants to block in the reject-rule assistant.
enum class RejectIntent { blockApp, blockWebsite, bulkBlocklist };
BOOST_DESCRIBE_ENUM(RejectIntent, blockApp, blockWebsite, bulkBlocklist)

// Language of the code editor: override scripts and profile documents.
enum class Language { javaScript, json, yaml };
BOOST_DESCRIBE_ENUM(Language, javaScript, json, yaml)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Result of validating a profile save through the core.
enum class VaultSaveValidationOutcome { fullPathFallback, passed, singlePathFallback };
BOOST_DESCRIBE_ENUM(VaultSaveValidationOutcome, fullPathFallback, passed, singlePathFallback)

// Result of re-probing a stored file that failed to decrypt, before it is deleted.
enum class CorruptProbeVerdict { deleted, probeFailed, replacedOrGone };
BOOST_DESCRIBE_ENUM(CorruptProbeVerdict, deleted, probeFailed, replacedOrGone)

// The user's choice for risky lines in a bulk rule import.
enum class BulkRiskAction { keep, removeRisky };
BOOST_DESCRIBE_ENUM(BulkRiskAction, keep, removeRisky)

} // namespace priv

} // namespace bw
