#include "shell/app_shell_qml.h"

#include "shell/app_shell_host.h"

#include <QQmlEngine>

namespace bw {

void registerAppShellQmlType()
{
    static const bool registered = [] {
        qmlRegisterType<AppShellHost>("Brindlewave", 1, 0, "AppShellHost");
        return true;
    }();
    (void)registered;
}

} // namespace bw
