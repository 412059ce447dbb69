#pragma once

#include "platform/expected.h"

#include <QString>

namespace bw {

// Where the core link listens. The hand-off and vault keys travel over this
// socket, so it lies in a directory only this user can enter: runtimeDir +
// "/brindlewave" (made 0700 and checked) when a runtime directory is given and
// usable, else a fresh directory made with mkdtemp under tempDir. The file
// name is "VornellSocket_<n>.sock" with n drawn from 0 to 9999 by the secure
// random source. Fails with the reason when neither directory can be had.
Expected<QString, QString> makeCoreSocketPath(const QString &runtimeDir, const QString &tempDir);

// The socket path of this process: computed once, at first use, from
// $XDG_RUNTIME_DIR and the system temp directory; the empty text when no
// private directory could be made (binding then fails and says so).
QString coreSocketPath();

} // namespace bw
