#pragma once

// The stored configuration and its neighbours in the preferences store:
// "config" (the configuration's JSON text), "version" (the data version) and
// "clash_config" (the core settings of data version 0).

#include "models/records/config.h"
#include "platform/io_result.h"

#include <optional>

namespace bw {

class ProviderContainer;

// The JSON object stored under "config"; nothing when the key is missing, its
// text is not JSON or not an object, or the store cannot be read. Never fails.
std::optional<Json> loadStoredConfigMap();

// Writes configToText(config) under "config", after handing a WebDAV password
// to the credential store. A refused write fails with "prefs flush returned
// false" and leaves the stored text as it was.
IoResult saveConfigToPreferences(const Config &config);

// Takes a WebDAV password that an older release left in the stored text out
// of it, once the credential store holds that same password; the rest of the
// text stays as stored. Meant to follow the start-up read, so the secret does
// not wait in the clear for the next settings change. True when nothing is
// left to take out.
[[nodiscard]] bool dropMovedDavPassword();

// The data version under "version", 0 when there is none.
qint64 readStoredConfigVersion();
// False when the store refused the write.
[[nodiscard]] bool writeStoredConfigVersion(qint64 version);

// The object stored under "clash_config"; nothing when missing or unreadable.
std::optional<Json> readLegacyClashConfig();
// Removes "clash_config"; false when the store refused.
[[nodiscard]] bool clearClashConfig();

// Saves configProvider's value as it stands when the debouncer fires, 600 ms
// after the last of a burst of calls (tag savePreferences); a failed save is
// logged and retried by the next change. The container must outlive the
// pending save: before it goes, flush the tag (debouncer().flush).
void savePreferences(ProviderContainer &container);

} // namespace bw
