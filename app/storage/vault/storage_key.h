#pragma once

// The one 32-byte key under which the app encrypts its own files at rest.
// It is never written anywhere: it is derived at run time from the
// installation id and two constants of the build (the storage salt and the
// info label). Changing either constant, or the derivation, makes every file
// sealed under an earlier key unreadable.
//
// The installation id is the only per-install secret of the key, so it lives
// in the platform's credential store. An id found in the preferences (where
// earlier versions kept it) is moved there once and removed from them. Only
// where no credential store answers does the id stay in the preferences, with
// one warning in the log, so the app still works. Once the id lives in the
// credential store, a store that stops answering fails the lookup instead of
// creating a new id, which would lock the user out of every sealed file.

#include "platform/secret_bytes.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// HMAC-SHA-256(key = id, message = salt), then HMAC-SHA-256 with that as key
// over the info label followed by the byte 0x01. Pure and synchronous; the
// caller zeroes the result (configEncryptionKey takes it in at once).
QByteArray deriveConfigKey(const QString &installationId);

// The build's constants (64 lower-case hex digits; 17 ASCII characters).
QString storageSalt();
QByteArray storageInfoLabel();

// The stored installation id, or nothing. Throws StorageError when the
// credential store holds the id but does not give it back.
QCoro::Task<std::optional<QString>> readInstallationId();
// Throws StorageError("saveInstallationId failed: prefs flush returned false")
// when the preference fallback refuses the write (the key is removed again).
QCoro::Task<void> saveInstallationId(QString id);
// A present, non-empty id unchanged; otherwise a new one, returned only after
// it was saved.
QCoro::Task<QString> getOrCreateInstallationId();

// One lookup shared by every caller that asks while it runs; a finished
// lookup, good or failed, is forgotten.
QCoro::Task<QString> storageKeyInputOnce();

// A clone of the cached key, or of a newly derived one that is then cached
// for the rest of the process; it wipes itself when the caller drops it. A
// failed lookup passes its error on and caches nothing.
QCoro::Task<SecretBytes> configEncryptionKey();
// Wipes and forgets the cached key (account clean-up); the next request
// derives it again from the stored id.
void dropConfigEncryptionKey();

// True once this process created a new installation id.
bool installationIdCreatedThisRun();

// The preference under which the id is kept, or was kept before the move.
inline constexpr auto kInstallationIdKey = "client_installation_id";
// The credential store entry of the id.
inline constexpr auto kInstallationIdService = "Brindlewave";
inline constexpr auto kInstallationIdAccount = "client_installation_id";
// Set once the id lives in the credential store.
inline constexpr auto kInstallationIdInStoreKey = "client_installation_id_in_credential_store";

// Forgets the cached key, the in-flight lookup, the created flag and the
// one-time warning.
void resetStorageKeyForTesting();

} // namespace bw
