#pragma once

// Removing a profile from everywhere it lives: the profile list and its
// database row, its files on disk, the providers the core keeps for it, and
// the selection when it was the current profile.

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

class CoreClient;
class ProfileStore;
class ProviderContainer;

// The file part: the legacy plaintext copy through the one coordinator of
// those files (deferred while it is in use; a link is removed, never what it
// points at, and nothing recurses), the profile's sealed files under the
// profile-owner lock, then the core's providers directory of the profile.
// Failures are logged, never raised.
QCoro::Task<void> purgeProfileFiles(CoreClient &client, qint64 profileId);

// Drops the profile from the list at once and starts the row delete without
// waiting for it, purges its files and, when it was current, selects the
// first remaining profile or, when none remains, clears the selection and
// stops the proxy through stopProxy.
QCoro::Task<void> deleteProfile(ProviderContainer &container, ProfileStore &store, CoreClient &client,
                                qint64 profileId, std::function<void()> stopProxy);

} // namespace bw
