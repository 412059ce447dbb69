#pragma once

namespace bw {

// Whether an owner has installed the groups-load sources (setGroupsLoadSources)
// since the process began; the app controller checks it before any core
// connects.
bool groupsLoadSourcesInstalled();

} // namespace bw
