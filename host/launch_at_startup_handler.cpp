#include "launch_at_startup_handler.h"

#include "launch_at_login.h"

namespace bw::host {

MethodHandler launchAtStartupHandler(LaunchAtLogin &facility)
{
    return [&facility](const QString &method, const QVariant &arguments, MethodReplySink reply) {
        if (method == QLatin1String("launchAtStartupIsEnabled")) {
            reply(MethodReply::success(facility.isEnabled()));
            return;
        }
        if (method == QLatin1String("launchAtStartupSetEnabled")) {
            // Missing or mistyped arguments change nothing and still succeed,
            // so a sloppy caller cannot take the host down.
            if (const auto enabled = method_args::boolArg(arguments, QStringLiteral("setEnabledValue")))
                facility.setEnabled(*enabled);
            reply(MethodReply::success());
            return;
        }
        reply(MethodReply::notImplemented());
    };
}

} // namespace bw::host
