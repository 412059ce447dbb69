#pragma once

#include "app_export.h"
#include "platform/method_channel.h"

#include <QString>

#include <functional>

class QQuickView;

namespace bw {

// What the host hands to the application library. The host owns the window
// and keeps it hidden; the library decides when it is shown and drives it from
// then on. Calls between the two go over the messenger only.
struct HostContext
{
    QQuickView *window = nullptr;
    MethodMessenger *messenger = nullptr;
    // Removes what the host left in the runtime folder for other copies (its
    // reopen socket, its running-copy record); for an exit that skips the
    // host's destructors.
    std::function<void()> releaseRuntimeFiles;
};

// Names both deliverables rely on when they look for each other.
namespace host_names {

// The private folder under $XDG_RUNTIME_DIR that holds this user's sockets.
inline constexpr const char *kRuntimeDirName = "brindlewave";

// The socket on which a running copy takes reopen requests from another copy.
inline QString instanceSocketName(qint64 pid)
{
    return QStringLiteral("instance-%1.sock").arg(pid);
}

} // namespace host_names

} // namespace bw

// The one entry point of the App library. Returns the process exit code once
// the event loop has ended.
extern "C" APP_EXPORT int brindlewaveAppMain(bw::HostContext *host);
