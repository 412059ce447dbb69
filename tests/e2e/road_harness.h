#pragma once

// The whole road through the real product: the host shell and the App
// library start in this process on a fresh root, the stand-in service runs
// beside it as its own program, and the test acts only through the screens.
// What happened is read back from what the stand-ins and the app leave on
// disk: the service's request log, the simulated machine's state, the app's
// runtime log and the files under the root.
//
// The test links the product as it ships (App exports its entry alone), so
// it shares no process-wide state with the app's internals.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace bw::e2e {

class Road
{
public:
    Road();
    // A road on a root another process prepared: its service and settings
    // (the environment is inherited from that process).
    explicit Road(const QString &rootPath);
    ~Road();
    Road(const Road &) = delete;
    Road &operator=(const Road &) = delete;

    // Starts the stand-in service and the page server and points the app's
    // settings at them; false with a reason when something did not start.
    bool prepare(QString *error);

    // Whether the desktop's secret service stand-in runs for this road (a
    // machine without dbus-daemon has none): the app keeps its session there,
    // so a second start of the app on this road is signed in.
    bool hasCredentialStore() const { return m_secrets.state() == QProcess::Running; }

    // Reads what prepare() left on an attached root; false with a reason.
    bool attach(QString *error);

    // Runs the app until it ends; driver runs alongside on the same loop
    // and ends the app through the platform's quit. The app's exit code.
    int runApp(std::function<QCoro::Task<void>(Road &road)> driver);

    // How a run of the app in a process of its own went.
    struct ChildRun
    {
        // False when it was still running at the limit (it is then killed).
        bool ended = false;
        int exitCode = -1;
        QStringList failures;
    };
    // Runs the app in a child process on this root, driven there by the
    // drive registered under that name: for a road on which the app's own
    // process has to end, as an install's root script waits for it to.
    ChildRun runAppInChild(const QString &drive, std::chrono::milliseconds limit);

    // Lays out this copy as installed in the simulated machine's
    // applications folder (as scripts/run does) and points the install roots
    // and the own bundle there; the bundle's path.
    QString layOutInstalledBundle();

    QString rootPath() const { return m_rootPath; }
    QString file(const QString &relative) const;
    QString runtimeDir() const { return file(QStringLiteral("run")); }
    QString toolsStateDir() const { return file(QStringLiteral("machine")); }
    QString serviceDir() const { return file(QStringLiteral("service")); }
    QString pageUrl() const;
    // The core's mixed port this road's app is set to: a free one, so another
    // copy of the app or a core on the machine does not fail the road.
    quint16 mixedPort() const { return m_mixedPort; }
    // The seams that fell back to a placeholder during the run, as the app
    // logged them.
    QStringList placeholdersReached() const;
    QByteArray pageBody() const { return m_pageBody; }
    quint16 pagePort() const;
    // What the service printed at start ("port", "control_port", "ca", ...).
    QString serviceValue(const QString &key) const { return m_serviceInfo.value(key); }

    QQuickView *window() const { return m_window; }
    QQuickItem *item(const QString &objectName) const;
    // The "text" of the item of that name; empty when there is none, or, for
    // shownText, when it is hidden.
    QString text(const QString &objectName) const;
    QString shownText(const QString &objectName) const;
    // The title of the dialog shown, if one is.
    QString dialogTitle() const { return shownText(QStringLiteral("dialogTitle")); }
    // Every item of that name, a page being replaced as well as its successor.
    QList<QQuickItem *> items(const QString &objectName) const;
    // The names of the visible items, for a failure's report.
    QStringList visibleNames() const;
    // Whether the popup layer still shows something: a dialog, or the
    // barrier of one that is fading out, which takes the clicks meant for the page.
    bool overlayHeld() const;
    // Visible, and not moving with a page transition.
    bool settled(const QString &objectName) const;
    // A visible, enabled item of that name, clicked in its centre.
    bool click(const QString &objectName);
    // The same for one item of a name several carry (a card's button).
    bool clickItem(QQuickItem *target);
    // Focuses the field and types text as keys.
    bool type(const QString &objectName, const QString &text);
    // The first-run tour over home: shown, and put away by its "跳过引导" as a
    // user would, true once its layer has gone.
    bool onboardingTourShown() const;
    QCoro::Task<bool> skipOnboardingTour();

    // The app's runtime log as it stands; empty until it was written.
    QString runtimeLog() const;
    // The log's lines of a screen that misbehaved: a script TypeError, a
    // binding loop, a page built without a property it was handed. runApp
    // fails the test on any.
    QStringList pageFaults() const;
    // The service's request log lines whose path ends with pathSuffix.
    QList<QByteArray> serviceRequests(const QString &pathSuffix) const;
    // The simulated machine's state as JSON text ("macos-fake ctl get").
    QByteArray machineState(const QString &pointer = QString()) const;
    // Runs the macOS tool stand-in with its state directory.
    QByteArray tool(const QString &name, const QStringList &args) const;
    // Files under the root (service state and simulated machine left out)
    // whose content holds needle.
    QStringList filesHolding(const QByteArray &needle) const;
    // Adds a fault rule to the stand-in service through its control port.
    bool serviceFault(const QByteArray &ruleJson) const;
    // One request to the service's control API (docs/standins.md); true on 200.
    bool serviceControl(const QByteArray &method, const QByteArray &path, const QByteArray &json) const;
    // The body of a GET of the service's control API; none unless it answered 200.
    std::optional<QByteArray> serviceControlGet(const QByteArray &path) const;
    // Adds a fault rule to the simulated machine's tools.
    bool machineFault(const QByteArray &ruleJson) const;
    // Saves what the window shows as <name>.png into BW_SCREENSHOTS_DIR,
    // when that is set.
    void snapshot(const QString &name) const;
    // Core processes that still run for this root.
    QList<qint64> coreProcesses() const;
    // Sockets left under the runtime directory.
    QStringList socketsLeft() const;

    // Waits on the event loop until done is true or limit has passed.
    static QCoro::Task<bool> until(std::function<bool()> done, std::chrono::milliseconds limit);
    // Waits until the window has drawn a frame and has no layout pending, so
    // the items stand where the user sees them; false when that did not come
    // in time. A position read before may be one a pending layout changes.
    QCoro::Task<bool> nextFrame(std::chrono::milliseconds limit);
    // The platform's quit request (what Cmd+Q sends).
    static void requestQuit();

    // A GET of url through the HTTP proxy at 127.0.0.1:port; the body, or
    // none when it failed.
    static QCoro::Task<std::optional<QByteArray>> fetchThroughProxy(quint16 port, QString url);

private:
    bool startCredentialStore(QString *error);

    std::unique_ptr<QTemporaryDir> m_ownRoot;
    QString m_rootPath;
    QProcess m_service;
    // A session bus of the road's own and the secret service on it.
    QProcess m_bus;
    QProcess m_secrets;
    QHash<QString, QString> m_serviceInfo;
    std::unique_ptr<QTcpServer> m_pages;
    QByteArray m_pageBody;
    QQuickView *m_window = nullptr;
    quint16 m_mixedPort = 0;
};

// The placeholders a whole-road run may still reach: each would stand for a
// subsystem that is not built yet, named beside it. Every owner has landed,
// so none is awaited; nothing is ever added for a subsystem that exists.
struct AwaitedOwner
{
    const char *seamPrefix;
    const char *waitsFor;
};
inline constexpr std::array<AwaitedOwner, 0> kAwaitedOwners{};
// A drive a child process runs (Road::runAppInChild): it notes why it failed
// in failures and ends the app, or lets the app end by itself.
using ChildDrive = std::function<QCoro::Task<void>(Road &road, QStringList &failures)>;
// At namespace scope of a test file: registered before main runs.
bool registerChildDrive(const QString &name, ChildDrive drive);
// The main's part: when the arguments name a child drive, runs it and gives
// the app's exit code; none otherwise.
std::optional<int> runChildDriveFromArguments(const QStringList &arguments);

// Those of reached that no awaited owner accounts for.
QStringList unexpectedPlaceholders(const QStringList &reached);

// The notices on screen, by their text, and whether one has exactly that text.
QStringList noticesShown(const Road &road);
bool noticeShown(const Road &road, const QString &text);

// The simulated machine's proxies of every enabled service as
// "<web>|<secure>|<socks>", each "on:<server>:<port>" or "off".
QStringList machineProxies(const Road &road);
// Every service of services pointing at the road's core.
bool allOurs(const Road &road, const QStringList &services);

} // namespace bw::e2e
