#include "app_entry.h"

#include "account/blob_seed.h"
#include "account/blob_token_restore.h"
#include "account/secure_blob_store.h"
#include "account/session_hooks.h"
#include "config/profile_http_client.h"
#include "config/qjs_override_script_engine.h"
#include "controller/app_controller_init.h"
#include "core/app_directories.h"
#include "controls/app_colors.h"
#include "controls/page_images.h"
#include "controls/donut_chart.h"
#include "controls/page_text.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "api/api_deployment.h"
#include "models/state/startup_stage_record.h"
#include "models/values/enum_support.h"
#include "shell/app_http_overrides.h"
#include "shell/app_startup.h"
#include "shell/host_link.h"
#include "shell/message_host_qml.h"
#include "shell/quick_window_manager.h"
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
#include <QQmlEngine>
#include <QQuickStyle>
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

// Until the staged exit exists, a quit request ends the event loop. exit()
// rather than quit(): the host turns Qt's own quit path into a quit request,
// which would come straight back here.
void endEventLoopOnQuitRequest()
{
    bw::appLog(QStringLiteral("[exit] quit request: ending the event loop"));
    QCoreApplication::exit(0);
}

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

} // namespace

extern "C" int brindlewaveAppMain(bw::HostContext *host)
{
    if (host == nullptr || host->window == nullptr || host->messenger == nullptr)
        return 2;

    static bw::WindowExtListeners windowExt;
    windowExt.addShouldTerminateListener(endEventLoopOnQuitRequest);
    windowExt.installOn(*host->messenger);
    bw::installedHostMessenger().exchange(host->messenger);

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

    // The session starts the real API client.
    static bw::AppSessionHooks sessionHooks;
    static const bw::ScopedOverride<bw::AccountSessionHooks *> sessionHooksSlot(bw::installedAccountSessionHooks(),
                                                                                &sessionHooks);

    // Override scripts run on the screens' JavaScript engine.
    static bw::QjsOverrideScriptEngine scriptEngine;
    static const bw::ScopedOverride<bw::OverrideScriptEngine *> scriptEngineSlot(bw::installedOverrideScriptEngine(),
                                                                                  &scriptEngine);

    QQuickView *view = host->window;
    static bw::QuickWindowManager windowManager(view);
    static std::unique_ptr<bw::AppHttpOverrides> httpOverrides;
    static std::unique_ptr<bw::QtProfileHttpClient> profileHttp;
    static std::unique_ptr<bw::SystemProxyManager> systemProxyManager;
    static std::unique_ptr<bw::AppControllerRuntime> appController;
    static std::optional<QCoro::Task<>> attaching;
    const bw::StartupPlatform platform{&windowManager, platformBrightness,
                                       [] { return bw::Expected<bw::DynamicColors, QString>(bw::DynamicColors{}); }};

    bw::StartupSteps steps;
    steps.bindingInit = [view]() -> bw::Expected<bool, QString> {
        applyDefaultFont();
        bw::registerL10nQmlTypes();
        bw::GlobalState::setCatalogueText([](const QString &key) { return bw::currentLocalizedTexts().text(key); });
        bw::registerThemeQmlTypes();
        bw::registerPageTextQmlTypes();
        bw::installPageImages(view->engine());
        bw::registerMessageHostQmlType();
        bw::registerControlItemTypes();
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
        // Profile downloads present the user's own user agent.
        profileHttp = std::make_unique<bw::QtProfileHttpClient>(&container);
        bw::installedProfileHttpClient().exchange(profileHttp.get());
        return true;
    };
    steps.mountRoot = [view](bw::ProviderContainer &container) -> bw::Expected<bool, QString> {
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Brindlewave/shell/Main.qml")));
        if (view->status() == QQuickView::Error) {
            QStringList errors;
            for (const auto &error : view->errors())
                errors.append(error.toString());
            return bw::unexpected(errors.join(QLatin1Char('\n')));
        }
        // The system proxy follows the run state for as long as the root is
        // mounted.
        systemProxyManager = std::make_unique<bw::SystemProxyManager>(container);
        // The root owns the app controller; its attach at the first frame runs
        // the initialisation, which brings the core up.
        bw::AppControllerInitHooks hooks;
        hooks.applyStartupVisibility = [view](bool silentLaunch) -> QCoro::Task<void> {
            if (silentLaunch)
                view->hide();
            else
                view->show();
            co_return;
        };
        hooks.quit = [] { QCoreApplication::exit(0); };
        appController = std::make_unique<bw::AppControllerRuntime>(container, std::move(hooks));
        QObject::connect(
            view, &QQuickWindow::frameSwapped, view,
            [view] {
                if (attaching)
                    return;
                QObject *context = view->rootObject();
                if (context == nullptr) {
                    bw::appLog(QStringLiteral("[startup] no root context at the first frame"), bw::LogLevel::error);
                    bw::exitProcess();
                    return;
                }
                attaching.emplace([](QObject *root) -> QCoro::Task<> {
                    try {
                        co_await appController->attach(root);
                    } catch (...) {
                    }
                }(context));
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
    attaching.reset();
    appController.reset();
    systemProxyManager.reset();
    httpOverrides.reset();
    bw::installedProfileHttpClient().exchange(nullptr);
    profileHttp.reset();
    started.container.reset();
    return code;
}
