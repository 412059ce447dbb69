#pragma once

// The client API's cached catalogues the start gate loads once a run. The
// shell's gate hands them to the gate's hooks (shell/start_gate_chores.h).

#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "platform/json.h"

#include <QString>

#include <optional>

namespace bw {

class Preferences;

// The cached catalogue of service links: none when missing, empty, not JSON
// or not an object.
std::optional<Json> loadStoredEndpointCatalog(Preferences &prefs);
// Only the first call for a service in a run reads the cache; a catalogue
// without site links is ignored. Never throws.
void initEndpointService(EndpointService &service, Preferences &prefs);
// Loads the stored download catalogue unless the resolver already is.
void waitForDlEndpointResolverLoad(DlEndpointResolver &resolver);

} // namespace bw
