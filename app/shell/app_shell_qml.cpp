#include "shell/app_shell_qml.h"

#include "shell/app_shell_host.h"
#include "shell/first_run_preparation.h"
#include "shell/gate_screens.h"
#include "shell/install_location_card.h"
#include "shell/message_host_qml.h"
#include "shell/welcome_countdown.h"
#include "shell/shell_views.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace bw {

void registerAppShellQmlType()
{
    static const bool registered = [] {
        registerMessageHostQmlType();
        qmlRegisterType<AppShellHost>("Brindlewave", 1, 0, "AppShellHost");
        qmlRegisterType<GateScreens>("Brindlewave", 1, 0, "GateScreens");
        qmlRegisterType<InstallLocationCardModel>("Brindlewave", 1, 0, "InstallLocationCardModel");
        qmlRegisterType<FirstRunPreparation>("Brindlewave", 1, 0, "FirstRunPreparation");
        qmlRegisterType<WelcomeCountdown>("Brindlewave", 1, 0, "WelcomeCountdown");
        qmlRegisterType<WindowTitleBarModel>("Brindlewave", 1, 0, "WindowTitleBarModel");
        qmlRegisterType<VersionChipModel>("Brindlewave", 1, 0, "VersionChipModel");
        qmlRegisterType<LanOverLimitSlotModel>("Brindlewave", 1, 0, "LanOverLimitSlotModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw

// The small shell views stand on pages of every kind (the dashboard's banner
// slot, the title strip of the home scaffold), so their types are there from
// the application's start, for whoever loads such a page.
static void registerShellViewsAtStart()
{
    bw::registerAppShellQmlType();
}
Q_COREAPP_STARTUP_FUNCTION(registerShellViewsAtStart)
