#pragma once

#include "app_export.h"

class QQuickView;

namespace bw {

// What the host hands to the application library. The host owns the window
// and keeps it hidden; the library decides when it is shown.
struct HostContext
{
    QQuickView *window = nullptr;
};

} // namespace bw

// The one entry point of the App library. Returns the process exit code once
// the event loop has ended.
extern "C" APP_EXPORT int brindlewaveAppMain(bw::HostContext *host);
