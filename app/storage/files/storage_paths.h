#pragma once

// Where the stored files live: the places the vault writes and the sweeps
// look, named once so the file layer needs nothing above it to find them.

#include <QString>

namespace bw {

// The app's home directory, in which hand-off files live.
QString appDataDirPath();
// "config.yaml" in the home directory.
QString configYamlPath();

} // namespace bw
