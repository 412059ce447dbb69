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

// Removes what a process leaves behind for its core link at its end: the
// socket file at path, and its directory when that was the mkdtemp one made
// for this process alone (a runtime directory is shared and stays). Anything
// at path that is not a socket is left alone.
void removeCoreSocket(const QString &path);

// The socket path of this process: computed once, at first use, from
// $XDG_RUNTIME_DIR and the system temp directory; the empty text when no
// private directory could be made (binding then fails and says so). What it
// made is removed when the application object goes.
QString coreSocketPath();

} // namespace bw
