#include "app_entry.h"

#include "account/account_pages_qml.h"
#include "account/account_refresh.h"
#include "account/login_page_model.h"
#include "account/auth_account_session.h"
#include "account/start_gate_notices.h"
#include "account/auth_service.h"
#include "account/blob_seed.h"
#include "account/blob_token_restore.h"
#include "account/controller_wiring.h"
#include "account/heartbeat_neighbours.h"
#include "account/lan_quota_enforcer.h"
#include "account/login_first_adapter.h"
#include "account/logout_teardown.h"
#include "account/tools_account_qml.h"
#include "account/secure_blob_store.h"
#include "account/session_hooks.h"
#include "account/subscription_wiring.h"
#include "shell/start_gate_chores.h"
#include "api/text_fetcher_wiring.h"
#include "account/start_gate_session.h"
#include "config/chain_action_links.h"
#include "config/chain_reapply.h"
#include "config/profile_http_client.h"
#include "config/qjs_override_script_engine.h"
#include "config/subscription_revision_coordinator.h"
#include "controller/app_controller_init.h"
#include "core/app_directories.h"
#include "controller/staged_exit.h"
#include "models/records/runtime_log_file.h"
#include "controls/app_colors.h"
#include "controls/controls_qml.h"
#include "pages/proxies/proxies_page_qml.h"
#include "settings/tool_pages_qml.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "api/meta_side_effects.h"
#include "diagnostics/diagnostic_views.h"
#include "failover/line_switch.h"
#include "update/installer_fallback.h"
#include "models/state/install_gate.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/restricted_network_api_inputs.h"
#include "api/public_ip_check.h"
#include "api/shared_request_client.h"
#include "models/state/startup_stage_record.h"
#include "models/values/enum_support.h"
#include "pages/dashboard/connect_hero.h"
#include "shop/purchase_intent_feed.h"
#include "shop/purchase_intent_service.h"
#include "shop/startup_intent_check.h"
#include "shop/shop_page_purchases.h"
#include "shop/shop_qml.h"
#include "shop/shop_wiring.h"
#include "failover/delay_auto_manager.h"
#include "failover/failover_boot.h"
#include "failover/failover_wiring.h"
#include "failover/current_proxy_latency_monitor.h"
#include "failover/line_recommendation.h"
#include "failover/line_switch_service.h"
#include "failover/policy_refresh_coordinator.h"
#include "failover/smart_selection.h"
#include "failover/region_failover_manager.h"
#include "failover/prefs_write_seam.h"
#include "failover/proxy_selection.h"
#include "core/startup_neighbours.h"
#include "diagnostics/device_facts.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "diagnostics/env_blocker_scanner.h"
#include "diagnostics/line_health.h"
#include "pages/dashboard/port_conflict_guide.h"
#include "diagnostics/diagnostics_qml.h"
#include "diagnostics/lan_client_tracker.h"
#include "diagnostics/log_upload.h"
#include "diagnostics/security_software.h"
#include "shell/startup_failure_report.h"
#include "pages/proxies/proxy_tabs.h"
#include "shell/app_controller_bridge.h"
#include "pages/profiles/app_link_import.h"
#include "shell/app_relauncher.h"
#include "pages/recovery/app_recovery_actions.h"
#include "pages/recovery/recovery_dialog_opener.h"
#include "pages/profiles/profiles_neighbours_live.h"
#include "pages/dashboard/dashboard_view_model.h"
#include "pages/dashboard/elevated_clear_notice.h"
#include "pages/dashboard/proxy_conflict_banner.h"
#include "pages/dashboard/system_proxy_failure_card.h"
#include "pages/dashboard/dashboard_startup.h"
#include "pages/dashboard/tun_authorization_prompt.h"
#include "pages/proxies/proxies_page_model.h"
#include "pages/proxies/proxy_groups_model.h"
#include "pages/proxies/proxies_page_hooks.h"
#include "pages/proxies/proxy_card_feed.h"
#include "core/groups_refresh.h"
#include "models/state/debouncer.h"
#include "pages/home/tools_page.h"
#include "failover/delay_auto_manager.h"
#include "pages/home/app_root_model.h"
#include "pages/home/root_scale.h"
#include "pages/home/home_view_model.h"
#include "pages/profiles/profiles_page_model.h"
#include "pages/profiles/qr_image_decoder.h"
#include "rules/intranet_editor_actions.h"
#include "rules/user_rules/rule_apply_scheduler.h"
#include "rules/user_rules/rule_risk.h"
#include "rules/chain/chain_cards_qml.h"
#include "rules/chain/chain_proxy_page_qml.h"
#include "rules/overrides/code_editor_document.h"
#include "rules/overrides/overrides_qml.h"
#include "rules/user_rules/user_rules_qml.h"
#include "update/dmg_installer.h"
#include "update/update_qml.h"
#include "shop/payment_qml.h"
#include "support/app_message_coordinator.h"
#include "support/app_message_popup.h"
#include "support/app_message_wiring.h"
#include "support/message_centre_qml.h"
#include "support/account_cards_qml.h"
#include "support/chat/chat_wiring.h"
#include "support/chat/quick_root_overlay.h"
#include "support/chat/chat_page_qml.h"
#include "support/chat/crisp_chat_manager.h"
#include "support/chat/in_app_browser.h"
#include "support/chat/webengine_support_view.h"
#include "support/webview_fuse.h"
#include "support/ball/ball_qml.h"
#include "support/tour/onboarding_tour.h"
#include "support/tour/tour_overlay_model.h"
#include "update/update_service.h"
#include "shell/start_gate_error.h"
#include "update/local_rescue_help.h"
#include "update/update_wiring.h"
#include "update/update_checks.h"
#include "platform/app_lifecycle.h"
#include "platform/one_shot.h"
#include "shell/auto_launch_service.h"
#include "platform/preferences.h"
#include "update/update_dialog_model.h"
#include "update/update_refresh_coordinator.h"
#include "update/update_ready_banner.h"
#include "account/manual_update_check.h"
#include "pages/connections/history_pages_qml.h"
#include "platform/gui_clipboard.h"
#include "platform/widget_file_picker.h"
#include "platform/qt_tray_plugin.h"
#include "settings/language_follower.h"
#include "shell/app_http_overrides.h"
#include "shell/app_shell_host.h"
#include "shell/app_shell_qml.h"
#include "shell/config_preferences.h"
#include "shell/connectivity_watch.h"
#include "shell/gate_screens.h"
#include "shell/hot_key_binder.h"
#include "shell/x11_hot_key_registrar.h"
#include "shell/main_window_view.h"
#include "shell/observer_hosts.h"
#include "shell/render_pause.h"
#include "shell/connect_button_watch.h"
#include "shell/safe_exit_overlay.h"
#include "shell/shell_observer_actions.h"
#include "shell/tray_controller.h"
#include "shell/window_controller.h"
#include "stats/traffic_rescue_steps.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/traffic_source_qml.h"
#include "storage/db/app_database.h"
#include "system_proxy/lan_share_confirm.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "system_proxy/proxy_self_clean.h"
#include "system_proxy/tun_authorization.h"
#include "shell/app_startup.h"
#include "shell/host_link.h"
#include "shell/message_host_qml.h"
#include "shell/quick_window_manager.h"
#include "shell/start_gate.h"
#include "shell/startup_failure_screen.h"
#include "shell/window_ext_listeners.h"
#include "system_proxy/system_proxy_manager.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QHostAddress>
#include <QPalette>
#include <QSet>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickView>

namespace {

// Noto Sans CJK covers Latin, Cyrillic and the CJK ideographs the service's own
// screens use, so one family renders every catalogue.
void applyDefaultFont()
{
    const QStringList preferred = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP"),
                                   QStringLiteral("Noto Sans")};
    const QStringList families = QFontDatabase::families();
    for (const QString &family : preferred) {
        if (families.contains(family)) {
            QFont font(family);
            font.setPointSizeF(10.5);
            QGuiApplication::setFont(font);
            return;
        }
    }
}

// The connect button's start and stop go to the app controller.
class ControllerRunSwitch final : public bw::RunSwitch
{
public:
    explicit ControllerRunSwitch(bw::AppControllerRuntime &runtime) : m_runtime(runtime) {}
    QCoro::Task<bw::StartRequestOutcome> updateStatus(bool wantRunning, bool initialising) override
    {
        bw::UpdateStatusOptions options;
        options.isInit = initialising;
        co_return co_await m_runtime.controller().updateStatus(wantRunning, std::move(options));
    }

private:
    bw::AppControllerRuntime &m_runtime;
};

// The sign-in page stops the proxy through the app controller before it
// signs in, so the request goes direct.
class ControllerSignInHooks final : public bw::SignInPageHooks
{
public:
    explicit ControllerSignInHooks(bw::AppControllerRuntime &runtime) : m_runtime(runtime) {}
    QCoro::Task<> stopProxy() override
    {
        const bw::StartResult result = co_await m_runtime.controller().updateStatus(false, {});
        (void)result;
    }

private:
    bw::AppControllerRuntime &m_runtime;
};

// The platform's brightness as the palette shows it: Qt 6.4 reports no colour
// scheme of its own.
bw::Brightness platformBrightness()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? bw::Brightness::dark
                                                                                : bw::Brightness::light;
}

// The names the API host map sends to this machine: the stand-in service is
// reached there and must stay direct while the proxy runs.
QSet<QString> loopbackApiHosts()
{
    QSet<QString> hosts;
    const auto map = bw::apiHostMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QHostAddress address(it.value().address);
        if (address.isLoopback())
            hosts.insert(it.key().toLower());
    }
    return hosts;
}

// The long-lived parts of the root view: the window's controller and event
// table, the render pause, the hot keys, the two state observers and the
// connectivity reactions. Made once the root is mounted, gone before the
// controller they call into.
struct RootParts
{
    std::unique_ptr<bw::MainWindowView> view;
    std::unique_ptr<bw::RenderPauseController> renderPause;
    std::unique_ptr<bw::WindowController> window;
    std::unique_ptr<bw::WindowEventsListener> events;
    std::unique_ptr<bw::HotKeyRegistrar> hotKeyRegistrar;
    std::optional<bw::ScopedOverride<bw::HotKeyRegistrar *>> useHotKeyRegistrar;
    std::unique_ptr<bw::HotKeyBinder> hotKeys;
    std::unique_ptr<bw::AppControllerBridge> bridge;
    std::unique_ptr<bw::ConnectivityWatch> connectivity;
    std::unique_ptr<bw::QtTrayPlugin> trayPlugin;
    std::unique_ptr<bw::TrayController> tray;
    std::unique_ptr<bw::TrayStateFollower> trayWrapper;
    std::optional<bw::ScopedOverride<bw::TrayPlugin *>> useTrayPlugin;
    std::optional<bw::ScopedOverride<bw::TrayController *>> useTray;
    std::optional<bw::ScopedOverride<bw::RenderPauseController *>> useRenderPause;
    std::optional<bw::ScopedOverride<bw::WindowFrames *>> useWindowFrames;
    std::optional<bw::ScopedOverride<bw::WindowController *>> useWindow;
    std::optional<bw::ScopedOverride<bw::ProviderContainer *>> useContainer;
    QPointer<bw::CoreObserverHost> coreObserver;
    QPointer<bw::AppStateObserverHost> appStateObserver;
    std::unique_ptr<bw::ShellObserverActions> observerActions;
    std::optional<bw::ScopedOverride<bw::ObserverActions *>> useObserverActions;
};

QQuickItem *wrapper(QQuickView *view, const char *name)
{
    QQuickItem *root = view->rootObject();
    return root ? root->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

// The toolkit's own error reports reach the app log.
void installQmlErrorHook(QQuickView *view)
{
    QObject::connect(view->engine(), &QQmlEngine::warnings, view, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &error : warnings)
            bw::appLog(QStringLiteral("exception: ") + error.description() + QStringLiteral(" stack: ") +
                           error.url().toString() + QLatin1Char(':') + QString::number(error.line()),
                       bw::LogLevel::warning);
    });
}

void showTimeDriftWarning(const std::optional<QString> &text)
{
    if (!text || !bw::globalState().hasNavigatorContext())
        return;
    bw::MessageActionState dismiss;
    dismiss.actionText = QStringLiteral("知道了");
    dismiss.action = bw::Callback<void()>([] { bw::timeDriftMonitor().dismissWarning(); });
    bw::globalState().showNotifier(*text, dismiss);
}

// The start gate's session side as the running app has it: the start-up
// chores, and the process-wide heartbeat and LAN quota that start and stop
// with the session (tests of the session leave those alone).
class AppGateSession final : public bw::WithStartupChores<bw::StartGateSession>
{
public:
    void startRevisionCoordinator() override { bw::subscriptionRevisionCoordinator().start(); }
    void resetRevisionCoordinatorForLogout() override
    {
        bw::subscriptionRevisionCoordinator().resetCoordinatorForLogout();
    }
    void startLanQuotaEnforcer() override { bw::LanQuotaEnforcer::instance().start(); }
    // The LAN client tracker follows the root's allow-lan.
    void startLanClientTracker() override
    {
        if (bw::ProviderContainer *container = bw::installedRootContainer().current())
            bw::LanClientTracker::instance().start(*container);
    }
    // Self-update's hints are taken while someone is signed in.
    void startUpdateRefreshCoordinator() override { bw::updateChecks().startUpdateRefreshCoordinator(); }
    void stopUpdateRefreshCoordinator() override { bw::updateRefreshCoordinator().stop(); }
    // The sign-out resets the installed failover manager.
    void resetRegionFailover() override
    {
        if (bw::RegionFailoverManager *manager = bw::installedRegionFailoverManager().current())
            manager->resetFailoverManagerOnLogout();
        else
            bw::StartGateSession::resetRegionFailover();
    }
    // The sign-out puts the policy refresh and smart selection back to their
    // signed-out state.
    void resetFailoverPolicyRefresh() override { bw::policyRefreshCoordinator()->resetPolicyCoordinatorOnSignOut(); }
    void resetSmartSelection() override { bw::smartSelectionManager().stopSmartSelection(); }
    // An account change stops a line check and drops its cool-down.
    void resetLineHealthCheck() override { bw::resetLineHealthChecker(); }
    void closeApp() override { QCoro::Task<> closing = bw::appRelauncher().closeOnly(); }
    QCoro::Task<> relaunchApp() override { co_await bw::appRelauncher().restartApp(); }
    // The failover stack starts with the account's traffic recorder.
    QCoro::Task<> bootFailoverStack() override
    {
        bw::FailoverBootSteps steps;
        steps.startTrafficRecorder = bw::startTrafficSamplingAfterSignIn;
        co_await bw::bootFailoverStack(std::move(steps));
    }
    // The service's messages start and stop with the session; home's forced
    // popups follow every publish of the list.
    void startAppMessages() override { bw::appMessageCoordinator().startAppMessages(); }
    // The support chat's ball and hidden listener sit on the home window.
    void attachSupportEntry(QPointer<bw::StartGate>) override { bw::attachSupportBallOnHome(); }
    void startHiddenSupportListener() override { bw::startHiddenSupportListenerOnHome(); }
    void stopAppMessages() override { bw::appMessageCoordinator().stop(); }
    QCoro::Task<> showPendingMessagePopup() override
    {
        bw::appMessagePopupGate().showIfPending();
        co_return;
    }
    int listenMessages(std::function<void()> listener) override { return messageListeners.listen(std::move(listener)); }
    void unlistenMessages(int id) override { messageListeners.unlisten(id); }
    // The warm support restore asks the web view fuse and the support gate.
    QCoro::Task<> initSupportFuse() override { co_await bw::webviewFuse().initAtStartup(); }
    QCoro::Task<bool> hasWarmSupportSession(QString accountId) override
    {
        co_return bw::supportGate().isSupportActive(accountId);
    }
    // Home's first entry shows the onboarding tour; the forced popup waits for it.
    QCoro::Task<> showOnboardingIfNeeded() override
    {
        (void)co_await bw::onboardingTour().showOnboardingIfNeeded({});
    }

private:
    bw::LiveMessageListeners messageListeners{bw::appMessageCoordinator()};
};

// What the core-integrity finding's actions open: the start gate's trouble
// screen for a core that fails to start, and a fresh installer download.
class AppDiagnosticsNeighbours final : public bw::DiagnosticsNeighbours
{
public:
    void openCoreTroubleScreen() override
    {
        QCoro::Task<> opening =
            bw::openTroubleshootFromGate(bw::installedStartGate().current(), bw::LocalRescueHelpReason::startupCoreFailure);
    }
    void openRecoveryDownload() override { QCoro::Task<> opening = bw::openRecoveryDownload(); }
    // The rival-app banner's guide, and the line check's view of the
    // failover manager's line map.
    void openConflictGuide(const QStringList &apps) override
    {
        QCoro::Task<void> guide = bw::openConflictGuide(nullptr, apps);
    }
    std::optional<qint64> lineIdOf(const QString &node) override
    {
        bw::RegionFailoverManager *manager = bw::installedRegionFailoverManager().current();
        if (manager == nullptr || !manager->lineMaps().lineIdMap().contains(node))
            return std::nullopt;
        return manager->lineMaps().lineIdMap().value(node);
    }
    QString resolveLineSelection(const bw::Group &group, const QList<bw::Group> &groups,
                                 const bw::OrderedMap<QString, QString> &selectedMap) override
    {
        if (bw::RegionFailoverManager *manager = bw::installedRegionFailoverManager().current())
            return manager->lineMaps().resolveGroupTarget(group, groups, selectedMap);
        return bw::DiagnosticsNeighbours::resolveLineSelection(group, groups, selectedMap);
    }
    // The support bundle's view of where the failover has moved lines.
    bw::OrderedMap<QString, bw::LineRouteState> lineRouteStates() override
    {
        bw::OrderedMap<QString, bw::LineRouteState> out;
        bw::RegionFailoverManager *manager = bw::installedRegionFailoverManager().current();
        if (manager == nullptr)
            return out;
        const bw::OrderedMap<QString, bw::FailoverGroupView> views = manager->groupViews.value();
        for (auto it = views.cbegin(); it != views.cend(); ++it) {
            const bw::FailoverGroupView &v = it.value();
            bw::LineRouteState s;
            s.selected = v.originalProxy;
            s.routed = v.currentTarget;
            s.phase = v.phase == bw::FailoverPhase::failedOver ? QStringLiteral("failedOver")
                      : v.phase == bw::FailoverPhase::verifying ? QStringLiteral("verifying")
                                                                 : QStringLiteral("healthy");
            s.lastFailoverAtMs = v.failedOverAtMs;
            s.entryIndex = int(v.entryReplicaIndex);
            s.entryReplicaCount = int(v.entryReplicaCount);
            out.insert(it.key(), s);
        }
        return out;
    }
    std::optional<qint64> lastNoCandidateAtMs() override
    {
        bw::RegionFailoverManager *manager = bw::installedRegionFailoverManager().current();
        return manager ? manager->lastNoCandidateAtMs.value() : std::nullopt;
    }
};

// Start-up's view of the environment scan: the last findings by id and detail.
class AppStartupNeighbours final : public bw::StartupNeighbours
{
public:
    QList<std::pair<QString, QString>> envBlockerFindings() const override
    {
        QList<std::pair<QString, QString>> out;
        for (const bw::DiagnosticFinding &finding : bw::envBlockerScanner().lastResults())
            out.append({finding.id, finding.detail});
        return out;
    }
};

// The failover status rows' buttons go to the line switch.
class AppFailoverRowActions final : public bw::FailoverRowActions
{
public:
    void userManualRevert(const QString &groupName) override { QCoro::Task<bool> undo = bw::userManualRevert(groupName); }
    void userManualResetEntry(const QString &groupName) override
    {
        QCoro::Task<bool> reset = bw::userManualResetEntry(groupName);
    }
};

// The one set of meta receivers the running app has: each entry goes to its
// owner. Owners add their entry here; an entry left out keeps its default,
// which marks the owner as missing.
class AppMetaEffectReceivers final : public bw::MetaEffectReceivers
{
public:
    // The heartbeat's line maps go to the failover manager.
    void failoverApplySidecarMap(const bw::OrderedMap<QString, qint64> &map) override { bw::forwardSidecarMap(map); }
    void failoverApplyProtocolMap(const bw::OrderedMap<QString, QString> &map) override
    {
        bw::forwardProtocolMap(map);
    }
    // The message coordinator fetches when the revision says its copy is stale.
    void appMessagesOnRevisionReceived(qint64 revision) override
    {
        QCoro::Task<> hint = bw::appMessageCoordinator().onRevisionReceived(revision);
    }
    // An announced policy revision and a changed smart-selection permission.
    void policyRefreshOnRevisionReceived(qint64 revision) override
    {
        bw::policyRefreshCoordinator()->onRevisionReceived(revision);
    }
    void smartSelectionRefresh() override { bw::smartSelectionManager().refreshSmartSelection(); }
    // The heartbeat's update hint goes to self-update's refresh coordinator.
    void updateRefreshOnHintReceived(qint64 versionCode, const QString &urgency) override
    {
        QCoro::Task<> hint = bw::updateRefreshCoordinator().onHintReceived(versionCode, urgency);
    }
};

// The account room's manual check finds its offers through self-update.
class AppManualUpdateHooks final : public bw::ManualUpdateHooks
{
public:
    QCoro::Task<std::optional<bw::UpdateInfo>> manualCheckForUpdate() override
    {
        co_return co_await bw::updateChecks().manualCheckForUpdate();
    }
};

} // namespace

extern "C" int brindlewaveAppMain(bw::HostContext *host)
{
    if (host == nullptr || host->window == nullptr || host->messenger == nullptr)
        return 2;

    static std::unique_ptr<bw::AppControllerRuntime> appController;
    static std::optional<QCoro::Task<>> exiting;
    // Every quit of the platform ends in the staged exit; before the app
    // controller exists there is nothing to hand back yet. exit() rather than
    // quit(): the host turns Qt's own quit path into a quit request, which
    // would come straight back here.
    static bw::WindowExtListeners windowExt;
    windowExt.addShouldTerminateListener([] {
        if (!appController) {
            bw::appLog(QStringLiteral("[exit] quit request before the app controller: ending the event loop"));
            QCoreApplication::exit(0);
            return;
        }
        if (!exiting)
            exiting.emplace(appController->exitApp());
    });
    windowExt.installOn(*host->messenger);
    // A duplicate start ends at once; it takes the host's socket and record
    // with it.
    bw::setProcessExitCleanup(host->releaseRuntimeFiles);
    bw::installedHostMessenger().exchange(host->messenger);

    // Every restart and close ends in the app controller's staged exit, once
    // it exists.
    static bw::AppRelauncher relauncher([] {
        bw::RelauncherHooks hooks;
        hooks.exitApp = []() -> QCoro::Task<void> {
            if (appController)
                co_await appController->exitApp();
            else
                QCoreApplication::exit(0);
        };
        return hooks;
    }());
    static const bw::ScopedOverride<bw::AppRelauncher *> relauncherSlot(bw::installedAppRelauncher(), &relauncher);
    // The recovery dialog's and the proxies cards' actions reach the app
    // controller once it exists.
    static bw::AppRecoveryDialogActions recoveryActions([] { return appController.get(); });
    static const bw::ScopedOverride<bw::RecoveryDialogActions *> recoveryActionsSlot(
        bw::installedRecoveryDialogActions(), &recoveryActions);
    // Diagnostics' neighbours: the core-integrity finding's trouble screen and
    // fresh download are self-update's next-start side. The recovery dialog's
    // "联系客服" and the tools page's "在线客服" go through the one support
    // opener, shell/support_chat.h, behind which the chat host installs itself.
    static AppDiagnosticsNeighbours diagnosticsNeighbours;
    static const bw::ScopedOverride<bw::DiagnosticsNeighbours *> diagnosticsNeighboursSlot(
        bw::installedDiagnosticsNeighbours(), &diagnosticsNeighbours);
    // The line check leaves out what the line prompts learnt: candidates that
    // failed and lines the user switched away from.
    diagnosticsNeighbours.lineRecommendationState = [] {
        bw::LineRecommendationView view;
        const QHash<QString, qint64> &dead = bw::lineRecommendation().deadCandidates();
        for (auto it = dead.cbegin(); it != dead.cend(); ++it)
            view.failedAtMs.insert(it.key(), it.value());
        for (const auto &[lineId, until] : bw::switchedAwayUntil(bw::readLineRecommendationState()))
            view.switchedAwayUntilMs.insert(lineId, until);
        return view;
    };
    // The device facts of the API's "X-Device-Info"; the environment scan
    // behind the dashboard's banners and start-up's summary.
    static const bw::ScopedOverride<bw::DeviceFactsSource *> deviceFactsSlot(bw::installedDeviceFactsSource(),
                                                                             &bw::deviceFacts());
    bw::setEnvBlockers(&bw::envBlockerScanner());
    // The start-up failure screen finds security products by the processes
    // they run, as the diagnosis does.
    static const bw::ScopedOverride<bw::SecuritySoftwareDetector> securityDetectorSlot(
        bw::installedSecuritySoftwareDetector(), bw::SecuritySoftwareDetector(&bw::detectRunningSecurityProducts));
    static AppStartupNeighbours startupNeighbours;
    static const bw::ScopedOverride<bw::StartupNeighbours *> startupNeighboursSlot(bw::installedStartupNeighbours(),
                                                                                   &startupNeighbours);
    // The settings list's "上传诊断日志" sends the whole bundle to support.
    static bw::DiagnosticsUploader diagnosticsUploader;
    static const bw::ScopedOverride<bw::SupportLogsUploader *> logsUploaderSlot(bw::installedSupportLogsUploader(),
                                                                                &diagnosticsUploader);
    // The tools page's "检查更新" is the shared manual check.
    static bw::SharedCheckToolsPageHooks toolsPageHooks;
    static const bw::ScopedOverride<bw::ToolsPageHooks *> toolsPageHooksSlot(bw::installedToolsPageHooks(),
                                                                             &toolsPageHooks);

    // A new fingerprint rewrites auth.bin, which the account room owns.
    static const bw::ScopedOverride<bw::CredentialBlobRewriter *> blobRewriter(bw::installedCredentialBlobRewriter(),
                                                                                &bw::secureBlobStore());
    // Tokens an older release kept in auth.bin move to the credential store once.
    static bw::BlobTokenRestore blobTokenRestore;
    static const bw::ScopedOverride<bw::SessionTokenRestore *> tokenRestore(bw::installedSessionTokenRestore(),
                                                                            &blobTokenRestore);
    // The API client's start-up keeps auth.bin in step once per run.
    static bw::BlobSeedFromPrefs blobSeed;
    static const bw::ScopedOverride<bw::CredentialBlobSeeder *> blobSeeder(bw::installedCredentialBlobSeeder(),
                                                                           &blobSeed);

    // Sign-out and an expired session reach the rooms the account room does
    // not include through the app's own teardown steps.
    struct AppTeardownSteps final : bw::LogoutTeardownSteps
    {
        QCoro::Task<> stopProxy() override
        {
            if (appController) {
                bw::UpdateStatusOptions options;
                (void)co_await appController->controller().updateStatus(false, std::move(options));
            }
        }
        void clearDelayTests() override { bw::delayAutoManager().clearForLogout(); }
        void resetPurchaseIntent() override { bw::PurchaseIntentService::instance().resetPurchaseIntentState(); }
        void stopLanClientTracker() override { bw::LanClientTracker::instance().stop(); }
        void resetLineHealthChecker() override { bw::resetLineHealthChecker(); }
        // Both chat hosts go, with every cookie and stored page datum.
        QCoro::Task<> disposeAllSupportHosts() override { co_await bw::disposeAllSupportHostsForSignOut(); }
        QCoro::Task<> resetSupportChatSession() override { co_await bw::resetSupportChatPageForSignOut(); }
        QCoro::Task<> stopTrafficRecorder() override
        {
            bw::stopTrafficSampleRecorder();
            co_return;
        }
    };
    static AppTeardownSteps teardownSteps;
    static const bw::ScopedOverride<bw::LogoutTeardownSteps *> teardownStepsSlot(bw::installedLogoutTeardownSteps(),
                                                                                 &teardownSteps);
    static const bw::ScopedOverride<bw::TeardownBody> authExpiredSlot(bw::installedAuthExpiredTeardown(),
                                                                      bw::authExpiredTeardownBody());
    // The local-data rescue also purges the traffic recorder's samples.
    static bw::TrafficRecorderRescueSteps rescueSteps;
    static const bw::ScopedOverride<bw::LocalRescueSteps *> rescueStepsSlot(bw::installedLocalRescueSteps(),
                                                                           &rescueSteps);

    // The session starts the real API client; its shop leg and its auth
    // boundaries reach the shop's data.
    static bw::ShopSessionHooks sessionHooks;
    static const bw::ScopedOverride<bw::AccountSessionHooks *> sessionHooksSlot(bw::installedAccountSessionHooks(),
                                                                                &sessionHooks);

    // The shop reads the cached user record and pushes the payment waiting
    // page; the page follows its order through the shop.
    static bw::AppShopNeighbours shopNeighbours;
    static const bw::ScopedOverride<bw::ShopNeighbours *> shopNeighboursSlot(bw::installedShopNeighbours(),
                                                                             &shopNeighbours);
    static bw::ShopPaymentPageServices paymentPageServices;
    static const bw::ScopedOverride<bw::PaymentPageServices *> paymentPageServicesSlot(
        bw::installedPaymentPageServices(), &paymentPageServices);

    // A plan card's buy and upgrade run the purchase flow of their page; the
    // banners and the split-order page follow the intent service's intents.
    static bw::FlowShopPurchaseEntry shopPurchases;
    static const bw::ScopedOverride<bw::ShopPurchaseEntry *> shopPurchasesSlot(bw::installedShopPurchaseEntry(),
                                                                               &shopPurchases);
    static bw::ServicePaymentIntentFeed paymentIntents;
    static const bw::ScopedOverride<bw::PaymentIntentFeed *> paymentIntentsSlot(bw::installedPaymentIntentFeed(),
                                                                                &paymentIntents);

    // The heartbeat reaches the service and the signed-in user, on the
    // schedule of an attached app controller once it is.
    static bw::SessionRevisionNeighbours revisionNeighbours(
        [] { return appController && appController->controller().isAttach; });
    static const bw::ScopedOverride<bw::RevisionCoordinatorNeighbours *> revisionNeighboursSlot(
        bw::installedRevisionCoordinatorNeighbours(), &revisionNeighbours);
    // The LAN client tracker's list feeds the LAN quota and the LAN devices
    // page, and its count goes out with the heartbeat.
    static const bw::ScopedOverride<bw::LanClientSource *> lanClientSourceSlot(bw::installedLanClientSource(),
                                                                              &bw::LanClientTracker::instance());
    bw::setLanClientCountSource(&bw::LanClientTracker::instance());
    // The dashboard's LAN banner follows the quota enforcer.
    static bw::EnforcerLanQuotaView lanQuotaView(bw::LanQuotaEnforcer::instance());
    static const bw::ScopedOverride<bw::LanQuotaView *> lanQuotaViewSlot(bw::installedLanQuotaView(), &lanQuotaView);

    // The pages and the app controller read the session from the auth service.
    static bw::AuthAccountSession accountSession(bw::AuthService::instance());
    bw::setAccountSession(&accountSession);

    // The app controller's neighbours: the account gate's block, the
    // subscription's session generation and its fetch for the apply's
    // self-healing. Installed before the runtime, which builds on them.
    static bw::AppControllerNeighbours appNeighbours;
    static const bw::ScopedOverride<bw::ControllerNeighbours *> controllerNeighboursSlot(
        bw::installedControllerNeighbours(), &appNeighbours);
    // The chain proxy's and the DNS rescue's re-apply rebuild the managed
    // profile from its stored raw subscription.
    static bw::RawCacheReapplyStep reapplyStep;
    static const bw::ScopedOverride<bw::SubscriptionReapplyStep *> reapplyStepSlot(
        bw::installedSubscriptionReapplyStep(), &reapplyStep);
    // The restricted-network monitor hears the client API's request outcomes;
    // installed before the observers start the monitor over it.
    static bw::ApiRestrictedNetworkInputs restrictedInputs(bw::apiClient());
    static const bw::ScopedOverride<bw::RestrictedNetworkInputs *> restrictedInputsSlot(
        bw::installedRestrictedNetworkInputs(), &restrictedInputs);
    restrictedInputs.followEnvScan(
        [](const QString &reason) { QCoro::Task<QList<bw::DiagnosticFinding>> scan = bw::envBlockerScanner().scan(reason); },
        [] { return bw::envBlockerScanner().hasCriticalFinding(); });
    // The failover's preference writes join the one serialized write queue.
    bw::setFailoverPrefsWriteRunner(bw::serializedPrefsWriteRunner());

    // The start-up trouble screen is self-update's.
    static const bw::ScopedOverride<bw::TroubleshootDialogOpener> troubleshootSlot(
        bw::installedTroubleshootDialogOpener(),
        [](bw::StartupTroubleshootData data) { return bw::showLocalRescueHelpDialog(std::move(data)); });

    static AppFailoverRowActions failoverRowActions;
    static const bw::ScopedOverride<bw::FailoverRowActions *> failoverRowActionsSlot(
        bw::installedFailoverRowActions(), &failoverRowActions);
    // The account page's "故障转移 (诊断)" pushes the line diagnostics page.
    static bw::PageLineDiagnosticsOpener lineDiagnosticsOpener;
    static const bw::ScopedOverride<bw::AccountPageHooks *> accountPageHooksSlot(bw::installedAccountPageHooks(),
                                                                                &lineDiagnosticsOpener);
    // The dashboard's current line reads the failover manager's probes; the
    // failover boot starts the monitor and the sign-out stops it.
    static bw::ManagerLatencyMonitor latencyMonitor([] { return bw::installedRegionFailoverManager().current(); });
    static const bw::ScopedOverride<bw::CurrentProxyLatencyMonitor *> latencyMonitorSlot(bw::installedLatencyMonitor(),
                                                                                        &latencyMonitor);
    // Every reply's meta reaches the owners that live outside the client API.
    static AppMetaEffectReceivers metaReceivers;
    static const bw::ScopedOverride<bw::MetaEffectReceivers *> metaReceiversSlot(
        bw::installedMetaEffectReceivers(), &metaReceivers);

    // The tools page's badge counts the unread service messages.
    static bw::CoordinatorUnreadCounter unreadMessages(bw::appMessageCoordinator());
    static const bw::ScopedOverride<bw::UnreadMessageCounter *> unreadMessagesSlot(
        bw::installedUnreadMessageCounter(), &unreadMessages);

    // A clean exit deletes the support web view's marker, so the next start
    // does not count a normal quit with the chat open as a crash.
    static std::function<void()> supportMarkerExit = [] { bw::webviewFuse().deleteSupportMarkerOnExit(); };
    static const bw::ScopedOverride<std::function<void()> *> supportMarkerExitSlot(
        bw::installedSupportMarkerExitStep(), &supportMarkerExit);

    // The start gate's session side runs over the real account services.
    static AppGateSession gateSession;
    // The scrub's process check must not take our own core for the old client.
    gateSession.chores.scrub.corePid = []() -> std::optional<qint64> {
        if (!appController)
            return std::nullopt;
        return appController->launcher().corePid();
    };
    static const bw::ScopedOverride<bw::StartGateSession *> gateSessionSlot(bw::installedStartGateSession(),
                                                                            &gateSession);
    static const bw::ScopedOverride<bw::StartGateHooks *> gateHooksSlot(bw::installedStartGateHooks(), &gateSession);

    // Override scripts run on the screens' JavaScript engine.
    static bw::QjsOverrideScriptEngine scriptEngine;
    static const bw::ScopedOverride<bw::OverrideScriptEngine *> scriptEngineSlot(bw::installedOverrideScriptEngine(),
                                                                                  &scriptEngine);

    // The code editor's imports go through the app's plain HTTP client.
    static bw::SharedTextFetcher textFetcher;
    static const bw::ScopedOverride<bw::TextFetcher *> textFetcherSlot(bw::installedTextFetcher(), &textFetcher);
    // Copying goes to the desktop's clipboard.
    static bw::GuiClipboard guiClipboard;
    static const bw::ScopedOverride<bw::Clipboard *> clipboardSlot(bw::installedClipboard(), &guiClipboard);
    // Files are picked (a profile, a script, a QR image) in the desktop's open dialog.
    bw::installWidgetFilePicker();

    // QR codes are read with the screens' image reader.
    static const bw::ScopedOverride<bw::QrDecoder *> qrDecoderSlot(bw::installedQrDecoder(), &bw::imageQrDecoder());

    QQuickView *view = host->window;
    static bw::QuickWindowManager windowManager(view);
    static std::unique_ptr<bw::AppHttpOverrides> httpOverrides;
    static std::unique_ptr<bw::SharedRequestClient> sharedClients;
    static std::optional<bw::ScopedOverride<bw::SharedRequestClient *>> sharedClientsSlot;
    static std::unique_ptr<bw::QtProfileHttpClient> profileHttp;
    static std::unique_ptr<bw::PublicIpChecker> ipChecker;
    static std::optional<bw::ScopedOverride<bw::PublicIpCheckTrigger *>> ipCheckerSlot;
    static std::unique_ptr<bw::SystemProxyManager> systemProxyManager;
    // Every open screen follows a change of the language setting at once.
    static std::unique_ptr<bw::LanguageFollower> languageFollower;
    static RootParts rootParts;
    static std::optional<bw::AppControllerLoginFirstHooks> loginFirstHooks;
    static std::optional<bw::ScopedOverride<bw::LoginFirstHooks *>> loginFirstSlot;
    static std::unique_ptr<bw::SubscriptionService> subscriptionService;
    static std::unique_ptr<bw::AppSubscriptionNeighbours> subscriptionWiring;
    static std::unique_ptr<bw::AppProfilesNeighbours> profilesWiring;
    static std::optional<bw::ScopedOverride<bw::SubscriptionService *>> subscriptionServiceSlot;
    static std::optional<bw::ScopedOverride<bw::SubscriptionNeighbours *>> subscriptionWiringSlot;
    static std::optional<bw::ScopedOverride<bw::ProfilesNeighbours *>> profilesWiringSlot;
    // What the chain page's actions ask of the core, the subscription and the run state.
    static std::optional<bw::ScopedOverride<bw::ChainDelayTest>> chainDelayTestSlot;
    static std::optional<bw::ScopedOverride<bw::ChainSubscriptionReapply>> chainReapplySlot;
    static std::optional<bw::ScopedOverride<bw::ProxyRunningCheck>> chainRunningSlot;
    static std::optional<QCoro::Task<>> attaching;
    // The start gate the root view follows, and the home page's model.
    static std::unique_ptr<bw::StartGate> startGate;
    static std::optional<bw::ScopedOverride<bw::StartGate *>> startGateSlot;
    static std::unique_ptr<bw::HomeViewModel> homeModel;
    static std::unique_ptr<bw::DashboardViewModel> dashboardModel;
    static std::unique_ptr<bw::SystemProxyFailureCard> failureCard;
    static std::unique_ptr<bw::ElevatedClearNotice> elevatedClearNotice;
    static std::unique_ptr<bw::ProxyConflictBannerModel> conflictBanner;
    static std::unique_ptr<bw::TunAuthorizationPromptModel> tunPrompt;
    static std::unique_ptr<bw::AppDashboardNeighbours> dashboardNeighbours;
    static std::optional<bw::ScopedOverride<bw::DashboardNeighbours *>> dashboardNeighboursSlot;
    static std::unique_ptr<bw::ManagerProxiesPageHooks> proxiesHooks;
    // The proxy pages' delay tests over the app's state, and what the cards
    // read and do.
    static std::unique_ptr<bw::DelayAutoManager> delayManager;
    static std::optional<bw::ScopedOverride<bw::DelayAutoManager *>> delayManagerSlot;
    static std::unique_ptr<bw::ProxyCardFeed> proxyCardFeed;
    // The region failover manager over the app's state and core link, and
    // the user's proxy changes that reach it.
    static std::unique_ptr<bw::RegionFailoverManager> failoverManager;
    static std::optional<bw::ScopedOverride<bw::RegionFailoverManager *>> failoverManagerSlot;
    static bw::FailoverProxySelectionHooks failoverSelectionHooks;
    static std::optional<bw::ScopedOverride<bw::ProxySelectionHooks *>> failoverSelectionSlot;
    static std::unique_ptr<bw::ProxiesPageModel> proxiesModel;
    static std::unique_ptr<bw::ProxyGroupsModel> proxyGroupsModel;
    static std::optional<bw::ScopedOverride<bw::CoreClient *>> coreClientSlot;
    static std::unique_ptr<bw::ProfilesPageModel> profilesModel;
    static std::unique_ptr<ControllerSignInHooks> signInHooks;
    static std::optional<bw::ScopedOverride<bw::SignInPageHooks *>> signInHooksSlot;
    static std::unique_ptr<bw::RecoveryDialogOpener> recoveryDialogs;
    static std::optional<bw::ScopedOverride<bw::DialogOpenerHooks *>> recoveryDialogsSlot;
    static std::unique_ptr<bw::ConnectButtonWatch> connectWatch;
    const bw::StartupPlatform platform{&windowManager, platformBrightness,
                                       [] { return bw::Expected<bw::DynamicColors, QString>(bw::DynamicColors{}); }};

    bw::StartupSteps steps;
    steps.bindingInit = [view]() -> bw::Expected<bool, QString> {
        applyDefaultFont();
        bw::registerL10nQmlTypes();
        bw::GlobalState::setCatalogueText([](const QString &key) { return bw::currentLocalizedTexts().text(key); });
        bw::registerControlsQml(view->engine());
        bw::registerAppShellQmlType();
        bw::registerProxiesPageQmlTypes();
        bw::registerProfilesQmlTypes();
        bw::registerHistoryPagesQmlTypes();
        bw::registerChainProxyPageQmlTypes();
        bw::registerHomeQmlTypes();
        bw::registerToolPagesQmlTypes();
        bw::registerDashboardQmlTypes();
        bw::registerAccountPagesQmlTypes();
        bw::registerUserRuleQmlTypes();
        bw::registerTrafficSourceQmlTypes();
        bw::registerDiagnosticsQmlTypes();
        bw::registerOverrideQmlTypes();
        bw::registerUpdateQmlTypes();
        // The shop's payment controls and dialogs.
        bw::registerPaymentQmlTypes();
        bw::registerMessageCentreQmlTypes();
        bw::registerAccountCardQmlTypes();
        // The onboarding tour's coach marks, the support ball and its setting.
        bw::registerTourQmlTypes();
        bw::registerSupportBallQmlTypes();
        // The root overlay the support chat, the ball and the tour mount on.
        bw::registerRootOverlayQml();
        // The fallback chat page, its panel's openers, and its owner for the host.
        bw::registerChatPageQmlTypes();
        bw::installedSupportChatPage().exchange(&bw::crispChatManager());
        bw::installSupportChatHost();
        bw::installWebEngineSupportViews();
        // A payment page the browser could not open goes to a window of the app's own.
        static auto *inAppBrowser = new bw::WebEngineInAppBrowser(view->engine(), view);
        bw::installedInAppBrowser().exchange(inAppBrowser);
        bw::registerShopQmlTypes();
        // Qt's own control texts follow every locale load, the first included.
        bw::followLocaleInView(view);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        return true;
    };
    steps.packageInfo = [] { return bw::readMacosMajorVersion(); };
    steps.configMigration = [&platform](int osMajorVersion) {
        return bw::initializeGlobalState(bw::globalState(), osMajorVersion, platform);
    };
    steps.installHttpOverrides = [](bw::ProviderContainer &container) -> bw::Expected<bool, QString> {
        httpOverrides = std::make_unique<bw::AppHttpOverrides>(container, loopbackApiHosts());
        sharedClients = std::make_unique<bw::SharedRequestClient>(&container);
        sharedClientsSlot.emplace(bw::installedSharedRequestClient(), sharedClients.get());
        // Profile downloads present the user's own user agent.
        profileHttp = std::make_unique<bw::QtProfileHttpClient>(&container);
        bw::installedProfileHttpClient().exchange(profileHttp.get());
        ipChecker = std::make_unique<bw::PublicIpChecker>(container);
        ipCheckerSlot.emplace(bw::installedPublicIpCheckTrigger(), ipChecker.get());
        return true;
    };
    steps.mountRoot = [view](bw::ProviderContainer &container) -> bw::Expected<bool, QString> {
        rootParts.useContainer.emplace(bw::installedRootContainer(), &container);
        startGate = std::make_unique<bw::StartGate>();
        startGateSlot.emplace(bw::installedStartGate(), startGate.get());
        // The home pages' models, reached by name from the pages.
        dashboardModel = std::make_unique<bw::DashboardViewModel>(container);
        profilesModel = std::make_unique<bw::ProfilesPageModel>(container, bw::appDatabase());
        view->engine()->rootContext()->setContextProperty(QStringLiteral("dashboardModel"), dashboardModel.get());
        failureCard = std::make_unique<bw::SystemProxyFailureCard>(container);
        view->engine()->rootContext()->setContextProperty(QStringLiteral("systemProxyFailureCard"), failureCard.get());
        elevatedClearNotice = std::make_unique<bw::ElevatedClearNotice>(container);
        view->engine()->rootContext()->setContextProperty(QStringLiteral("elevatedClearNotice"),
                                                          elevatedClearNotice.get());
        conflictBanner = std::make_unique<bw::ProxyConflictBannerModel>(container);
        view->engine()->rootContext()->setContextProperty(QStringLiteral("proxyConflictBanner"), conflictBanner.get());
        // The permission wizard the dashboard runs after its first frame and
        // the TUN prompt card runs on "现在授权".
        dashboardNeighbours = std::make_unique<bw::AppDashboardNeighbours>(container, bw::passOnboardingGate);
        dashboardNeighboursSlot.emplace(bw::installedDashboardNeighbours(), dashboardNeighbours.get());
        tunPrompt = std::make_unique<bw::TunAuthorizationPromptModel>(container, bw::installGate(),
                                                                      bw::TunPromptHooks::real(container));
        view->engine()->rootContext()->setContextProperty(QStringLiteral("tunAuthorizationPrompt"), tunPrompt.get());
        // The delay tests write into the app's state and ask the core the
        // pages reach; the sign-out clears this one.
        delayManager = std::make_unique<bw::DelayAutoManager>(container);
        delayManager->registerRunner(bw::delayRunnerFor(*delayManager));
        delayManagerSlot.emplace(bw::installedDelayAutoManager(), delayManager.get());
        proxiesHooks = std::make_unique<bw::ManagerProxiesPageHooks>(*delayManager);
        proxiesModel = std::make_unique<bw::ProxiesPageModel>(container, bw::appDatabase(), *proxiesHooks);
        proxyGroupsModel = std::make_unique<bw::ProxyGroupsModel>(container, bw::appDatabase());
        view->engine()->rootContext()->setContextProperty(QStringLiteral("proxiesPageModel"), proxiesModel.get());
        view->engine()->rootContext()->setContextProperty(QStringLiteral("proxyGroupsModel"), proxyGroupsModel.get());
        view->engine()->rootContext()->setContextProperty(QStringLiteral("profilesPageModel"), profilesModel.get());
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Brindlewave/shell/Main.qml")));
        if (view->status() == QQuickView::Error) {
            QStringList errors;
            for (const auto &error : view->errors())
                errors.append(error.toString());
            return bw::unexpected(errors.join(QLatin1Char('\n')));
        }
        // Without a text scale of its own the root follows the desktop's font
        // scaling.
        bw::setPlatformTextScaleSource(&bw::desktopTextScale);
        homeModel = std::make_unique<bw::HomeViewModel>(container);
        view->rootObject()->setProperty("homeModel", QVariant::fromValue<QObject *>(homeModel.get()));
        // The system proxy follows the run state for as long as the root is
        // mounted.
        systemProxyManager = std::make_unique<bw::SystemProxyManager>(container);
        languageFollower = std::make_unique<bw::LanguageFollower>(container);
        // The window: one controller for show and hide, the event table, and
        // the render pause that stops frames while it is away.
        RootParts &parts = rootParts;
        parts.view = std::make_unique<bw::MainWindowView>(view);
        parts.renderPause = std::make_unique<bw::RenderPauseController>(*parts.view);
        // Hidden to the tray counts as hidden for the lifecycle observer.
        bw::platformAppLifecycle().followMainWindow(view);
        parts.useRenderPause.emplace(bw::installedRenderPauseController(), parts.renderPause.get());
        // The start gate's home sequence waits for a frame the window drew.
        parts.useWindowFrames.emplace(bw::installedWindowFrames(), parts.view.get());
        parts.window = std::make_unique<bw::WindowController>(*parts.view);
        parts.useWindow.emplace(bw::installedWindowController(), parts.window.get());
        bw::ProviderContainer *shown = &container;
        parts.events = std::make_unique<bw::WindowEventsListener>(
            container, *parts.window, [] { bw::appControllerActions().handleWindowClose(); },
            [shown] { bw::savePreferences(*shown); });
        parts.view->setEventSink([](const QString &name) {
            if (rootParts.events)
                rootParts.events->onWindowEvent(name);
        });
        windowManager.setCloseRequestHandler([] {
            if (rootParts.events)
                rootParts.events->onWindowEvent(QStringLiteral("close"));
        });
        parts.hotKeyRegistrar = bw::makeSystemHotKeyRegistrar();
        parts.useHotKeyRegistrar.emplace(bw::installedHotKeyRegistrar(), parts.hotKeyRegistrar.get());
        parts.hotKeys = std::make_unique<bw::HotKeyBinder>(container);
        // The tray: the desktop's icon, the controller that fills it, and the
        // wrapper that rebuilds it whenever the tray state changes.
        parts.trayPlugin = std::make_unique<bw::QtTrayPlugin>();
        parts.useTrayPlugin.emplace(bw::installedTrayPlugin(), parts.trayPlugin.get());
        parts.tray = std::make_unique<bw::TrayController>(*parts.trayPlugin);
        parts.useTray.emplace(bw::installedTrayController(), parts.tray.get());
        parts.trayWrapper = std::make_unique<bw::TrayStateFollower>(container, *parts.tray);

        // The root owns the app controller; its attach at the first frame runs
        // the initialisation, which brings the core up.
        bw::AppControllerInitHooks hooks;
        hooks.applyStartupVisibility = [](bool silentLaunch) -> QCoro::Task<void> {
            if (silentLaunch)
                co_await rootParts.window->hideMainWindow();
            else
                co_await rootParts.window->showMainWindow();
        };
        // What the staged exit asks of the window and the system proxy.
        static bw::ExitShellSteps exitShell;
        exitShell.showWindow = [view] { view->show(); };
        exitShell.pushExitOverlay = [] { bw::pushSafeExitOverlay(); };
        exitShell.clearSystemProxy = []() -> QCoro::Task<void> {
            if (systemProxyManager)
                co_await systemProxyManager->clearForExit();
        };
        exitShell.destroyTray = []() -> QCoro::Task<void> {
            if (bw::TrayController *tray = bw::trayController())
                co_await tray->destroyTray();
        };
        bw::installedExitShellSteps().exchange(&exitShell);
        // The update installer's shutdown clears our system proxy the same way.
        bw::dmgInstaller().hooks().clearProxy = []() -> QCoro::Task<void> {
            if (systemProxyManager)
                co_await systemProxyManager->clearForExit();
        };
        hooks.quit = [] { QCoreApplication::exit(0); };
        hooks.installErrorHook = [view] { installQmlErrorHook(view); };
        hooks.saveConfigToPreferences = [](bw::Config config) -> QCoro::Task<bool> {
            co_return bw::saveConfigToPreferences(config).ok;
        };
        hooks.hideToTray = []() -> QCoro::Task<void> { co_await rootParts.window->hideToTray(); };
        hooks.updateTray = [shown]() -> QCoro::Task<void> { co_await bw::updateInstalledTray(*shown); };
        hooks.afterNextFrame = [view](std::function<void()> run) {
            QObject::connect(view, &QQuickWindow::frameSwapped, view, std::move(run),
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            view->requestUpdate();
        };
        hooks.toggleAllowLan = [shown](QObject *context) {
            QCoro::Task<bool> confirming = bw::toggleAllowLan(QPointer<QObject>(context), *shown);
        };
        hooks.updateCurrentGroupName = [shown](QString name) {
            QCoro::Task<bool> updating = bw::updateCurrentGroupName(*shown, bw::appDatabase(), std::move(name));
        };
        hooks.persistProfileSelection = [shown](QString group, QString proxy) -> QCoro::Task<void> {
            co_await bw::persistProfileSelection(*shown, bw::appDatabase(), std::move(group), std::move(proxy));
        };
        hooks.changeProxyByUser = [shown](QString group, QString proxy) -> QCoro::Task<void> {
            co_await bw::changeProxyByUser(*shown, appController->client(), std::move(group), std::move(proxy));
        };
        // Self-update: a download kept from the last run comes back at start-up.
        hooks.startSelfUpdate = [] {
            bw::startSelfUpdateAtLaunch();
            bw::startUpdateChecksAtLaunch();
        };
        // A damaged preferences file: ask whether to clear it, then the
        // staged exit.
        hooks.preferencesLoaded = [] { return bw::preferencesLoaded(); };
        hooks.confirmClearPreferences = []() -> QCoro::Task<bool> {
            bw::OneShot<bool> answer;
            const bw::LocalizedTexts texts = bw::currentLocalizedTexts();
            bw::globalState().showMessage(
                texts.text(QStringLiteral("cacheCorrupt")),
                [answer](std::optional<bool> confirmed) mutable { answer.complete(confirmed.value_or(false)); },
                texts.text(QStringLiteral("tip")), true);
            co_return co_await answer;
        };
        hooks.syncLaunchAtLogin = [](bool autoLaunch) {
            QCoro::Task<> syncing = bw::syncLaunchAtLoginOff(autoLaunch, bw::autoLaunchService());
        };
        // Self-update's dialog, badge and checks; the automatic checks' dialog
        // road is the account room's, which frees the slot and rechecks.
        bw::installSelfUpdate(container, [](const bw::UpdateInfo &info) {
            QCoro::Task<> flow = bw::showUpdateDialogFlow(info);
        });
        static bw::UpdateEntryNeighbours updateEntries;
        updateEntries.checkForUpdatesAction = [] { QCoro::Task<> checking = bw::startManualUpdateCheck(); };
        static const bw::ScopedOverride<bw::UpdateEntryNeighbours *> updateEntriesSlot(
            bw::installedUpdateEntryNeighbours(), &updateEntries);
        static AppManualUpdateHooks manualUpdateHooks;
        static const bw::ScopedOverride<bw::ManualUpdateHooks *> manualUpdateSlot(bw::installedManualUpdateHooks(),
                                                                                   &manualUpdateHooks);
        // The exit after a launched install is not the staged exit: the
        // installer already handed the network back. The log is flushed and the
        // run-alive marker cleared first, so the next start does not take this
        // planned exit for a crash.
        static std::function<void()> updateExit = [] {
            bw::runtimeLogFile().closeLogSink();
            bw::clearRunAliveMarkerNow();
            QCoreApplication::exit(0);
        };
        static const bw::ScopedOverride<std::function<void()> *> updateExitSlot(bw::installedUpdateExitHook(),
                                                                                &updateExit);
        // Self-update: the last upgrade's outcome, then what the last install left.
        hooks.loadUpgradeOutcome = [](qint64 build) { bw::loadUpgradeOutcomeAtLaunch(build); };
        hooks.consumePendingMarker = [shown] { bw::consumePendingMarkerAtLaunch(*shown); };
        // The shop learns of a split payment still being paid, once the start
        // gate has brought back the kept session (or at once when it has).
        hooks.checkPendingPurchaseIntent = [] {
            bw::checkOnceStartIsSignedIn(bw::AuthService::instance().authState(), [] {
                QCoro::Task<std::optional<bw::PurchaseIntentRecord>> checking =
                    bw::PurchaseIntentService::instance().currentPendingIntent();
            });
        };

        appController = std::make_unique<bw::AppControllerRuntime>(container, std::move(hooks));
        // The gate's screens came with the root, before the runtime installed
        // its start-up coordinator: from now on they follow that one.
        if (QQuickItem *root = view->rootObject())
            for (bw::GateScreens *screens : root->findChildren<bw::GateScreens *>())
                screens->followInstalledCoordinator();
        // The pages that ask the core themselves (the memory card, the
        // connections) reach the runtime's link, not a second one nobody joins.
        coreClientSlot.emplace(bw::CoreClient::installed(), &appController->client());
        failoverManager = std::make_unique<bw::RegionFailoverManager>(container, appController->client());
        failoverManagerSlot.emplace(bw::installedRegionFailoverManager(), failoverManager.get());
        // The manager's prompts and network changes reach the line prompts.
        static bw::AppRegionFailoverHooks failoverHooks;
        failoverManager->setHooks(&failoverHooks);
        failoverSelectionSlot.emplace(bw::installedProxySelectionHooks(), &failoverSelectionHooks);
        // The restricted-network monitor hears every pass of the failover
        // that found no live line, with its time.
        restrictedInputs.followNoCandidateTimes([]() -> std::optional<qint64> {
            const bw::RegionFailoverManager *manager = bw::installedRegionFailoverManager().current();
            return manager ? manager->lastNoCandidateAtMs.value() : std::nullopt;
        });
        failoverManager->noCandidatePasses.listen([](const qint64 &) { restrictedInputs.announceNoCandidate(); });
        // A card's tap stores the choice and sends it to the core, whose
        // groups are then read back; the pages are built after this, on the
        // gate's way home.
        proxyCardFeed = std::make_unique<bw::ProxyCardFeed>(
            container, *delayManager, bw::appDatabase(), bw::debouncer(), appController->client(), [] {
                if (bw::GroupsRefresh *groups = bw::installedGroupsRefresh().current()) {
                    QCoro::Task<void> refreshing = groups->updateGroups();
                }
            });
        view->engine()->rootContext()->setContextProperty(QStringLiteral("proxyCardFeed"), proxyCardFeed.get());
        parts.bridge = std::make_unique<bw::AppControllerBridge>(*appController);
        signInHooks = std::make_unique<ControllerSignInHooks>(*appController);
        signInHooksSlot.emplace(bw::installedSignInPageHooks(), signInHooks.get());
        static ControllerRunSwitch runSwitch(*appController);
        bw::installedRunSwitch().exchange(&runSwitch);
        // The recovery dialog over the controller's recovery manager, and the
        // connect button's watch of that recovery (the 10 s surfacing and
        // "连接已恢复").
        recoveryDialogs = std::make_unique<bw::RecoveryDialogOpener>(appController->recovery(), container);
        recoveryDialogsSlot.emplace(bw::installedDialogOpenerHooks(), recoveryDialogs.get());
        // The welcome page's and the LAN pages' shop buttons show the shop tab.
        static bw::WelcomeShopEntry welcomeShop(container);
        static const bw::ScopedOverride<bw::WelcomePageHooks *> welcomeShopSlot(bw::installedWelcomePageHooks(),
                                                                                &welcomeShop);
        static bw::LanShopEntry lanShop(container);
        static const bw::ScopedOverride<bw::LanDevicesHooks *> lanShopSlot(bw::installedLanDevicesHooks(), &lanShop);
        connectWatch = std::make_unique<bw::ConnectButtonWatch>(container);

        // What the observers start with the root: the one lifecycle observer
        // with its resume step, and the proxy-conflict detector.
        bw::AppResumeHooks resumeHooks;
        resumeHooks.rootMounted = [] { return appController && appController->controller().isAttach; };
        resumeHooks.envBlockerScanOnResume = [] { bw::envBlockerScanner().scanOnResume(); };
        resumeHooks.refreshIsAdmin = [shown](bool force) {
            QCoro::Task<void> refreshing = bw::refreshIsAdmin(*shown, force);
        };
        resumeHooks.signedIn = [] { return bw::resumeSignedIn(); };
        resumeHooks.refreshSession = [] { bw::startResumeSessionRefresh(); };
        resumeHooks.checkPendingPurchaseIntent = [] {
            QCoro::Task<std::optional<bw::PurchaseIntentRecord>> checking =
                bw::PurchaseIntentService::instance().currentPendingIntent();
        };
        parts.observerActions = std::make_unique<bw::ShellObserverActions>(
            container, bw::proxyConflictDetector(), bw::appLifecycle(), std::move(resumeHooks),
            [view](std::function<void()> run) {
                // Waits for a frame without asking for one: the rendering's
                // resume asks when frames were stopped.
                QObject::connect(view, &QQuickWindow::frameSwapped, view, std::move(run),
                                 Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            },
            bw::startApplyThrough(appController->controller()));
        bw::LanLifecycleServices lanServices;
        lanServices.pauseClients = [] { bw::LanClientTracker::instance().pause(); };
        lanServices.resumeClients = [] { bw::LanClientTracker::instance().resume(); };
        lanServices.pauseQuota = [] { bw::LanQuotaEnforcer::instance().pause(); };
        lanServices.resumeQuota = [] { bw::LanQuotaEnforcer::instance().resume(); };
        parts.observerActions->setLanServices(std::move(lanServices));
        parts.observerActions->setEnvBlockerScanner([c = &container] { bw::envBlockerScanner().start(*c); },
                                                    [] { bw::envBlockerScanner().stop(); });
        parts.useObserverActions.emplace(bw::installedObserverActions(), parts.observerActions.get());
        // The rule editors' quiet re-apply is the controller's forced, silent
        // apply; the custom rules page's changes reach it through one
        // debouncer that outlives the page.
        static const bw::ScopedOverride<bw::QuietProfileReapply> quietReapplySlot(
            bw::quietProfileReapplyHook(), bw::QuietProfileReapply([] {
                if (!appController)
                    return;
                [](bw::AppControllerRuntime *runtime) -> QCoro::Task<void> {
                    bw::ApplyProfileOptions options;
                    options.force = true;
                    options.silence = true;
                    try {
                        (void)co_await runtime->controller().applyProfile(std::move(options));
                    } catch (...) {
                        bw::appLog(QStringLiteral("[reapply] failed: ") + bw::exceptionText(std::current_exception()));
                    }
                }(appController.get());
            }));
        static bw::RuleApplyDebouncer ruleApply;
        static const bw::ScopedOverride<bw::RuleApplyScheduler *> ruleApplySlot(bw::installedRuleApplyScheduler(),
                                                                               &ruleApply);
        static const bw::ScopedOverride<bw::RuleRiskCheck> ruleRiskSlot(
            bw::ruleRiskWarningHook(),
            bw::RuleRiskCheck([](bw::UserRuleMatch match, const QString &pattern, bw::UserRuleTarget target,
                                 bool desktop) { return bw::ruleRiskWarning(match, pattern, target, desktop); }));

        // The two state observers sit in the wrappers named for them.
        if (QQuickItem *appState = wrapper(view, "appStateWrapper")) {
            parts.coreObserver = new bw::CoreObserverHost(container, appState);
            parts.coreObserver->setObjectName(QStringLiteral("coreObserverHost"));
            parts.coreObserver->start();
        }
        if (QQuickItem *coreState = wrapper(view, "coreStateWrapper")) {
            // The runtime already routes the core's events to its handlers.
            parts.appStateObserver = new bw::AppStateObserverHost(container, appController->client(), nullptr,
                                                                  coreState);
            parts.appStateObserver->setObjectName(QStringLiteral("appStateObserverHost"));
            parts.appStateObserver->start();
        }
        bw::ConnectivityPorts connectivity;
        connectivity.attached = [] { return appController && appController->controller().isAttach; };
        connectivity.onNetworkRecovered = [] {
            QCoro::Task<void> retry = appController->recovery().onNetworkRecovered();
        };
        parts.connectivity = std::make_unique<bw::ConnectivityWatch>(container, std::move(connectivity));
        parts.connectivity->followPlatform();
        bw::timeDriftMonitor().setWarningListener(showTimeDriftWarning);

        // The account's subscription and the profile pages reach the
        // controller, the core and the database through these.
        subscriptionWiring = std::make_unique<bw::AppSubscriptionNeighbours>(
            *appController, container, bw::appDatabase(), bw::subscriptionFailoverHooks());
        subscriptionWiringSlot.emplace(bw::installedSubscriptionNeighbours(), subscriptionWiring.get());
        subscriptionService = std::make_unique<bw::SubscriptionService>(container, bw::appDatabase());
        subscriptionServiceSlot.emplace(bw::installedSubscriptionService(), subscriptionService.get());
        chainDelayTestSlot.emplace(bw::chainDelayTestHook(), bw::chainDelayTestThrough(appController->client()));
        chainReapplySlot.emplace(bw::chainSubscriptionReapplyHook(), bw::chainReapplyThrough(*subscriptionService));
        chainRunningSlot.emplace(bw::chainProxyRunningHook(), bw::ProxyRunningCheck([&container] {
                                     return container.read(bw::isStartProvider);
                                 }));
        profilesWiring = std::make_unique<bw::AppProfilesNeighbours>(appController->controller(),
                                                                     appController->client(), container,
                                                                     bw::appDatabase());
        profilesWiringSlot.emplace(bw::installedProfilesNeighbours(), profilesWiring.get());
        loginFirstHooks.emplace(appController->controller(), container);
        loginFirstSlot.emplace(bw::installedLoginFirstHooks(), &*loginFirstHooks);
        QObject::connect(
            view, &QQuickWindow::frameSwapped, view,
            [view, shown] {
                if (attaching)
                    return;
                QObject *context = view->rootObject();
                if (context == nullptr) {
                    bw::appLog(QStringLiteral("[startup] no root context at the first frame"), bw::LogLevel::error);
                    bw::exitProcess();
                    return;
                }
                attaching.emplace([](QObject *root, bw::ProviderContainer *shown) -> QCoro::Task<> {
                    try {
                        co_await appController->attach(root);
                    } catch (...) {
                        co_return;
                    }
                    // The gate's ordered start: the session check decides
                    // between the sign-in pages and home.
                    // Its notices listen before the start tasks can move it.
                    bw::installStartGateNotices(QPointer<bw::StartGate>(startGate.get()));
                    (void)bw::initAuthGate(QPointer<bw::StartGate>(startGate.get()));
                    bw::timeDriftMonitor().scheduleTimeDriftCheck();
                    // Links that install a profile, the one from the command
                    // line included, are taken from now on.
                    if (profilesModel)
                        bw::registerAppLinks(*shown, profilesModel->actions());
                    co_await bw::silentSelfClean(*shown);
                }(context, shown));
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        // Until the initialisation decides (a silent launch keeps it hidden),
        // the mounted root is shown, so its first frame comes.
        view->show();
        return true;
    };
    steps.onFailure = [view](const QString &error) {
        static std::optional<QCoro::Task<>> failurePath;
        failurePath.emplace(bw::runStartupFailurePath(
            *view, bw::StartupError{error},
            QStringLiteral("at step ") + bw::enumText(bw::currentStartupStep())));
    };

    static bw::StartupResult started;
    auto startup = [](bw::StartupSteps s) -> QCoro::Task<> { started = co_await bw::runStartup(std::move(s)); };
    auto running = startup(std::move(steps));
    const int code = QGuiApplication::exec();
    bw::timeDriftMonitor().setWarningListener({});
    rootParts.connectivity.reset();
    bw::cancelAppLinksSubscription();
    attaching.reset();
    bw::installedRunSwitch().exchange(nullptr);
    rootParts.bridge.reset();
    delete rootParts.coreObserver.data();
    delete rootParts.appStateObserver.data();
    rootParts.useObserverActions.reset();
    rootParts.observerActions.reset();
    // The screens go before the models and services they read, so no binding
    // runs on a model already gone and no page lets go of a service that is.
    view->setSource(QUrl());
    loginFirstSlot.reset();
    loginFirstHooks.reset();
    bw::setAccountSession(nullptr);
    profilesWiringSlot.reset();
    profilesWiring.reset();
    chainRunningSlot.reset();
    chainReapplySlot.reset();
    chainDelayTestSlot.reset();
    subscriptionServiceSlot.reset();
    subscriptionService.reset();
    subscriptionWiringSlot.reset();
    subscriptionWiring.reset();
    signInHooksSlot.reset();
    signInHooks.reset();
    if (startGate)
        startGate->dispose();
    // A choice still waiting for its send would reach a core link that is gone.
    bw::debouncer().cancel(bw::FunctionTag::changeProxy);
    proxyCardFeed.reset();
    failoverSelectionSlot.reset();
    failoverManagerSlot.reset();
    failoverManager.reset();
    coreClientSlot.reset();
    connectWatch.reset();
    recoveryDialogsSlot.reset();
    recoveryDialogs.reset();
    appController.reset();
    rootParts.hotKeys.reset();
    rootParts.useHotKeyRegistrar.reset();
    rootParts.hotKeyRegistrar.reset();
    rootParts.trayWrapper.reset();
    rootParts.useTray.reset();
    rootParts.tray.reset();
    rootParts.useTrayPlugin.reset();
    rootParts.trayPlugin.reset();
    windowManager.setCloseRequestHandler({});
    rootParts.events.reset();
    rootParts.useWindow.reset();
    rootParts.window.reset();
    rootParts.useRenderPause.reset();
    rootParts.renderPause.reset();
    rootParts.view.reset();
    rootParts.useContainer.reset();
    startGateSlot.reset();
    homeModel.reset();
    profilesModel.reset();
    failureCard.reset();
    proxyGroupsModel.reset();
    proxiesModel.reset();
    proxiesHooks.reset();
    delayManagerSlot.reset();
    delayManager.reset();
    dashboardModel.reset();
    systemProxyManager.reset();
    languageFollower.reset();
    ipCheckerSlot.reset();
    ipChecker.reset();
    sharedClientsSlot.reset();
    sharedClients.reset();
    httpOverrides.reset();
    bw::installedProfileHttpClient().exchange(nullptr);
    profileHttp.reset();
    started.container.reset();
    return code;
}
