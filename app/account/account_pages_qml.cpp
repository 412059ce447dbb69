/*
 * Registers the account area's models under the QML module Brindlewave 1.0, which must happen
 * before any QML that creates them is loaded.
 */
#include "account/account_pages_qml.h"

#include "account/account_page_model.h"
#include "account/account_refresh_button.h"
#include "account/clean_network_settings_card.h"
#include "account/invitation_page_model.h"
#include "account/keep_background_page.h"
#include "account/lan_devices_page.h"
#include "account/login_page_model.h"
#include "account/tools_account_qml.h"
#include "account/verify_code_pages.h"
#include "shell/open_external_url.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace bw {

void registerAccountPagesQmlTypes()
{
    // C++ initialises a function-local static once, on the first call that reaches it, so the
    // lambda does the registering and later calls pass it by. The returned true only gives the
    // variable a value.
    static const bool registered = [] {
        registerToolsAccountQmlType();
        // QML may name this type and use instances handed to it, but creating one there fails with
        // the text given here.
        qmlRegisterUncreatableType<VerifyCodePageModel>("Brindlewave", 1, 0, "VerifyCodePageModel",
                                                        QStringLiteral("the pages make their own"));
        qmlRegisterType<AccountPageModel>("Brindlewave", 1, 0, "AccountPageModel");
        qmlRegisterType<AccountRefreshControl>("Brindlewave", 1, 0, "AccountRefreshControl");
        // The QML name has a Model suffix that the C++ class lacks, so a search for one does not
        // find the other.
        qmlRegisterType<CleanNetworkSettingsCard>("Brindlewave", 1, 0, "CleanNetworkSettingsCardModel");
        qmlRegisterType<InvitationPageModel>("Brindlewave", 1, 0, "InvitationPageModel");
        qmlRegisterType<KeepBackgroundPageModel>("Brindlewave", 1, 0, "KeepBackgroundPageModel");
        qmlRegisterType<LanDevicesModel>("Brindlewave", 1, 0, "LanDevicesModel");
        qmlRegisterType<LoginPageModel>("Brindlewave", 1, 0, "LoginPageModel");
        qmlRegisterType<RegisterPageModel>("Brindlewave", 1, 0, "RegisterPageModel");
        qmlRegisterType<ResetPasswordPageModel>("Brindlewave", 1, 0, "ResetPasswordPageModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
