#include "host_shell.h"

#include "app_link_feed.h"
#include "core_forensics_channel.h"
#include "host_log.h"
#include "in_process_messenger.h"
#include "install_location_channel.h"
#include "install_location_probe.h"
#include "launch_at_login.h"
#include "launch_at_startup_handler.h"
#include "launch_hiding.h"
#include "reopen.h"
#include "reopen_listener.h"
#include "running_copies.h"
#include "window_extension.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QScreen>
#include <QWindow>
#include <QOpenGLContext>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace bw::host {

namespace {

constexpr QSize kInitialSize(960, 640);
constexpr QSize kMinimumSize(480, 400);

} // namespace

HostShell::HostShell(HostOptions options) : m_messenger(std::make_unique<InProcessMessenger>())
{
    QGuiApplication::setQuitOnLastWindowClosed(false);

    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(QStringLiteral("Brindlewave"));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->setMinimumSize(kMinimumSize);
    m_window->setGeometry(initialFrame());
    m_window->setVisible(false);

    m_launchAtLogin = options.launchAtLogin
                          ? std::move(options.launchAtLogin)
                          : std::make_unique<XdgAutostartEntry>(XdgAutostartEntry::defaultConfigHome(),
                                                                QCoreApplication::applicationFilePath());
    m_messenger->setHandler(QLatin1String(kLaunchAtStartupChannel), launchAtStartupHandler(*m_launchAtLogin));

    m_windowExtension = std::make_unique<WindowExtension>(*m_messenger, m_window.get());
    m_launchHiding = std::make_unique<LaunchHiding>(m_window.get());

    // A link on the command line waits for App; a second start hands its
    // link to the copy already running instead.
    const std::optional<QString> launchLink =
        appLinkFromArguments(options.arguments.value_or(QCoreApplication::arguments()));
    m_appLinks = std::make_unique<AppLinkFeed>(*m_messenger);
    if (launchLink)
        m_appLinks->deliver(*launchLink);

    m_messenger->setHandler(QLatin1String(kInstallLocationChannel),
                            installLocationHandler(options.runtimeDir, launchLink.value_or(QString())));
    m_messenger->setHandler(QLatin1String(kCoreForensicsChannel), coreForensicsHandler(options.runtimeDir));

    // Before this run adds its own: a killed run leaves its sockets and record behind.
    sweepStaleRuntimeFiles(InstallLocationContext::fromProcess(options.runtimeDir).runtimeFolder);
    m_reopenListener = std::make_unique<ReopenListener>([hiding = m_launchHiding.get()] { reopenWindows(hiding); });
    m_reopenListener->setLinkHandler([feed = m_appLinks.get()](const QString &link) { feed->deliver(link); });
    m_reopenListener->listen(options.runtimeDir.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR")
                                                          : options.runtimeDir);

    m_context.window = m_window.get();
    m_context.messenger = m_messenger.get();
    const QString recordFolder = InstallLocationContext::fromProcess(options.runtimeDir).runtimeFolder;
    m_context.releaseRuntimeFiles = [this, recordFolder] {
        // Closing the server removes its socket file.
        m_reopenListener.reset();
        if (!recordFolder.isEmpty())
            RunningCopyRegistry(recordFolder).removeSelf();
    };
}

HostShell::~HostShell()
{
    // The listener and the quit hand-off go before the window they act on.
    m_reopenListener.reset();
    m_appLinks.reset();
    m_launchHiding.reset();
    m_windowExtension.reset();
    m_window.reset();
}

QRect HostShell::initialFrame()
{
    return QRect(QPoint(0, 0), kInitialSize);
}

HostContext *HostShell::context()
{
    return &m_context;
}

QQuickView *HostShell::window() const
{
    return m_window.get();
}

MethodMessenger &HostShell::messenger() const
{
    return *m_messenger;
}

const ReopenListener &HostShell::reopenListener() const
{
    return *m_reopenListener;
}

AppLinkFeed &HostShell::appLinks() const
{
    return *m_appLinks;
}

int HostShell::runApp(const AppEntry &entry)
{
    return entry ? entry(&m_context) : 2;
}

std::optional<QString> undrawableDisplay()
{
    // Only X11 hands out window images in the display's own depth; the other
    // platforms draw into images of their own choosing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    QWindow probe;
    probe.setSurfaceType(QSurface::RasterSurface);
    probe.resize(1, 1);
    probe.create();
    QBackingStore store(&probe);
    store.resize(QSize(1, 1));
    store.beginPaint(QRegion(0, 0, 1, 1));
    QPaintDevice *device = store.paintDevice();
    const bool paintable = device != nullptr && device->paintEngine() != nullptr;
    store.endPaint();
    if (paintable)
        return std::nullopt;
    QScreen *screen = QGuiApplication::primaryScreen();
    return QStringLiteral("this display shows %1-bit colour, which no window of this program can be drawn in; "
                          "start it on a display of 16-bit colour or more")
        .arg(screen ? screen->depth() : 0);
}

bool useSoftwareSceneGraphWithoutOpenGl()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND") ||
        !QQuickWindow::sceneGraphBackend().isEmpty())
        return false;
    QOpenGLContext probe;
    if (probe.create())
        return false;
    // A Qt Quick window that cannot get the OpenGL it is set up for ends the
    // process on its first frame.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    hostLog(QStringLiteral("no OpenGL context on this display; the window is drawn in software"));
    return true;
}

int runHost(int argc, char **argv, const AppEntry &entry)
{
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationVersion(QStringLiteral(BW_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The support chat's web engine must be set up before the application
    // object exists.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    // A window that can never be drawn would stand black with nothing said.
    if (const std::optional<QString> problem = undrawableDisplay()) {
        hostLog(*problem);
        return 1;
    }
    (void)useSoftwareSceneGraphWithoutOpenGl();
    HostShell shell;
    return shell.runApp(entry);
}

} // namespace bw::host
