#include "road_harness.h"

#include "app_entry.h"
#include "host_shell.h"
#include "launch_at_login.h"
#include "window_extension.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <QtQuickTest/quicktest.h>
#include <qcoro/qcorotimer.h>
#include <qcoro/qcoronetworkreply.h>

#ifdef BW_ROAD_SECRET_SERVICE
// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#endif

#include <sys/stat.h>

#include <algorithm>

namespace bw::e2e {

namespace {

QString buildBin()
{
    return QCoreApplication::applicationDirPath();
}

// The simulated command line tools are expected next to the test binary, in a folder of their own.
QString toolsDir()
{
    return QDir(buildBin()).filePath(QStringLiteral("macos-tools"));
}

void setEnv(const char *name, const QString &value)
{
    qputenv(name, value.toUtf8());
}

// Lines of "key=value" the service prints until its last key arrives.
bool readServiceInfo(QProcess &service, QHash<QString, QString> &info, int limitMs)
{
    // "hosts" has to be the last key the service prints: its arrival ends the reading, and a key
    // printed after it could be missed.
    QElapsedTimer timer;
    timer.start();
    QByteArray pending;
    while (!info.contains(QStringLiteral("hosts")) && timer.elapsed() < limitMs) {
        // A false return while the process still runs is only a timeout, and the loop condition
        // then ends the wait. If the process is gone, there is nothing left to wait for.
        if (!service.waitForReadyRead(int(limitMs - timer.elapsed())) && service.state() != QProcess::Running)
            return false;
        pending += service.readAllStandardOutput();
        qsizetype end;
        // Output arrives in arbitrary pieces, so an unfinished line stays in pending until its
        // newline comes.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            // Splits at the first equals sign, so a value may contain more of them; a line without
            // a key in front is ignored.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                info.insert(line.left(eq), line.mid(eq + 1));
        }
    }
    return info.contains(QStringLiteral("hosts"));
}

// The preferences file the app reads at start: its data folder under the
// XDG data root.
bool writeStoredMixedPort(const QString &dataRoot, quint16 port)
{
    // Organisation name, then application name: the same two that runApp() sets. If they differ,
    // the app looks in another folder and misses the port.
    const QString dir = QDir(dataRoot).filePath(QStringLiteral("Brindlewave/Brindlewave"));
    if (!QDir().mkpath(dir))
        return false;
    QJsonObject clash;
    clash.insert(QStringLiteral("mixed-port"), int(port));
    QJsonObject config;
    config.insert(QStringLiteral("patchClashConfig"), clash);
    QJsonObject prefs;
    // The inner configuration is stored as a string of JSON text, not as a nested object, so it is
    // serialised on its own first.
    prefs.insert(QStringLiteral("config"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    QFile file(QDir(dir).filePath(QStringLiteral("preferences.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(prefs).toJson()) > 0;
}

#ifdef BW_ROAD_SECRET_SERVICE
// A session bus of the road's own, listening on a socket under dir, with no
// services to activate: only the secret service stand-in joins it.
bool startSessionBus(QProcess &bus, const QString &dir, QByteArray *address)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return false;
    const QString socket = QDir(dir).filePath(QStringLiteral("bus"));
    *address = "unix:path=" + QFile::encodeName(socket);
    QFile config(QDir(dir).filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>" + *address +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                 "<allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    // With --nofork the daemon stays the direct child of this QProcess, so stopProcess() reaches
    // the real daemon.
    bus.setProgram(program);
    bus.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile")});
    // It says on stderr that it may not raise its file limit: not a fault.
    bus.setProcessChannelMode(QProcess::SeparateChannels);
    bus.start();
    if (!bus.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // The socket file appearing is the sign that the bus is ready. waitForFinished(20) serves as
    // the pause between looks and returns early if the daemon dies, which also ends the loop.
    while (!QFileInfo::exists(socket) && timer.elapsed() < 10000 && bus.state() == QProcess::Running)
        bus.waitForFinished(20);
    return QFileInfo::exists(socket);
}
#endif

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Asks first and gives the process five seconds to clean up, then kills it. The last wait
    // collects the ended process.
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

// The facts prepare() leaves for a child process on the same root.
constexpr const char *kSharedRoadFile = "road.json";

} // namespace

// Returns the seams that match none of the awaited prefixes; an empty list means that every
// placeholder reached was expected.
QStringList unexpectedPlaceholders(const QStringList &reached)
{
    QStringList unexpected;
    for (const QString &seam : reached) {
        const bool awaited = std::any_of(std::begin(kAwaitedOwners), std::end(kAwaitedOwners),
                                         [&seam](const AwaitedOwner &o) { return seam.startsWith(QLatin1String(o.seamPrefix)); });
        if (!awaited)
            unexpected.append(seam);
    }
    return unexpected;
}

QStringList machineProxies(const Road &road)
{
    QStringList out;
    const QJsonArray services = QJsonDocument::fromJson(road.machineState(QStringLiteral("/network/services")))
                                    .array();
    for (const QJsonValue &value : services) {
        const QJsonObject service = value.toObject();
        if (!service.value(QStringLiteral("enabled")).toBool())
            continue;
        QStringList kinds;
        for (const char *kind : {"web", "secure", "socks"}) {
            const QJsonObject proxy = service.value(QLatin1String(kind)).toObject();
            kinds.append(proxy.value(QStringLiteral("enabled")).toBool()
                             ? QStringLiteral("on:%1:%2")
                                   .arg(proxy.value(QStringLiteral("server")).toString())
                                   .arg(proxy.value(QStringLiteral("port")).toInt())
                             : QStringLiteral("off"));
        }
        out.append(kinds.join(QLatin1Char('|')));
    }
    return out;
}

QStringList noticesShown(const Road &road)
{
    QStringList shown;
    // Without a window the list starts with a null entry, which the loop skips. The walk follows
    // childItems(), because visual children need not be QObject children.
    QList<QQuickItem *> pending{road.window() ? road.window()->contentItem() : nullptr};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (!item)
            continue;
        // isVisible() also takes the ancestors into account, so a notice inside a hidden page is
        // not counted.
        if (item->objectName() == QLatin1String("noticeText") && item->isVisible())
            shown.append(item->property("text").toString());
        pending.append(item->childItems());
    }
    return shown;
}

bool noticeShown(const Road &road, const QString &text)
{
    return noticesShown(road).contains(text);
}

bool allOurs(const Road &road, const QStringList &services)
{
    const QString one = QStringLiteral("on:127.0.0.1:%1").arg(road.mixedPort());
    const QString ours = QStringList{one, one, one}.join(QLatin1Char('|'));
    // An empty list must be ruled out first, since all_of is true for an empty range and a failed
    // read would otherwise pass as taken over.
    return !services.isEmpty() &&
           std::all_of(services.begin(), services.end(), [&ours](const QString &s) { return s == ours; });
}

// This road owns its folder, which is removed together with it. The path is read from m_ownRoot,
// so that member has to be declared before m_rootPath.
Road::Road() : m_ownRoot(std::make_unique<QTemporaryDir>()), m_rootPath(m_ownRoot->path()) {}

// For a process joining a root that someone else prepared: without an own root, prepare() refuses
// to run and the folder survives this object.
Road::Road(const QString &rootPath) : m_rootPath(rootPath) {}

QString Road::file(const QString &relative) const
{
    return QDir(m_rootPath).filePath(relative);
}

QStringList Road::placeholdersReached() const
{
    // "[placeholder] <seam> reached: no owner installed"
    static const QRegularExpression line(QStringLiteral("\\[placeholder\\] (\\S+) reached: no owner installed"));
    QStringList seams;
    // Each seam is listed once, in the order it was first reached.
    auto it = line.globalMatch(runtimeLog());
    while (it.hasNext()) {
        const QString seam = it.next().captured(1);
        if (!seams.contains(seam))
            seams.append(seam);
    }
    return seams;
}

Road::~Road()
{
    stopProcess(m_service);
    // A road that never started a bus, such as an attached one, leaves the session connection
    // alone.
    if (m_bus.state() != QProcess::NotRunning) {
#ifdef BW_ROAD_SECRET_SERVICE
        // GLib ends the process when its shared session connection closes,
        // and the app's secret store holds one; this bus goes before the
        // process does.
        if (GDBusConnection *shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            // Must happen before the bus stops, or GLib would end the test process at the moment
            // the connection closes.
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            // g_bus_get_sync() returned a reference of our own; the shared connection lives on
            // with its other holders.
            g_object_unref(shared);
        }
#endif
        // The secret service goes before the bus it is connected to.
        stopProcess(m_secrets);
        stopProcess(m_bus);
    }
}

bool Road::startCredentialStore(QString *error)
{
#ifdef BW_ROAD_SECRET_SERVICE
    // As on a desktop: the app finds a secret service on its session bus.
    QByteArray address;
    if (!startSessionBus(m_bus, file(QStringLiteral("bus")), &address)) {
        // A machine without dbus-daemon: the road runs without one, as the
        // app does there (hasCredentialStore() tells).
        stopProcess(m_bus);
        // The address names a socket nobody listens on. Leaving the variable alone would let the
        // app reach the desktop's own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(file(QStringLiteral("bus/none"))));
        return true;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    m_secrets.setProcessEnvironment(environment);
    m_secrets.setProgram(QDir(buildBin()).filePath(QStringLiteral("brindlewave-secrets")));
    m_secrets.setProcessChannelMode(QProcess::SeparateChannels);
    m_secrets.start();
    if (!m_secrets.waitForStarted(10000)) {
        *error = QStringLiteral("the secret service stand-in could not be started: ") + m_secrets.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!m_secrets.canReadLine() && m_secrets.state() == QProcess::Running && timer.elapsed() < 10000)
        m_secrets.waitForReadyRead(100);
    if (m_secrets.readLine().trimmed() != "ready") {
        *error = QStringLiteral("the secret service stand-in did not start: ") +
                 QString::fromUtf8(m_secrets.readAllStandardError());
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
#else
    (void)error;
    // Built without a secret service client: the app has no store to find,
    // and a desktop's own bus is kept out of the road all the same.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(file(QStringLiteral("bus/none"))));
#endif
    return true;
}

bool Road::prepare(QString *error)
{
    // Only a road that owns its root can be prepared; an attached one is turned away here.
    if (!m_ownRoot || !m_ownRoot->isValid()) {
        *error = QStringLiteral("no temporary root");
        return false;
    }
    // The folders come first because the bus puts its socket and configuration into one of them,
    // and the service keeps its state in another.
    for (const char *dir : {"home", "config", "data", "cache", "run", "machine", "service", "tmp", "bus"})
        QDir(m_rootPath).mkpath(QString::fromLatin1(dir));
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
    if (!startCredentialStore(error))
        return false;

    m_service.setProgram(QDir(buildBin()).filePath(QStringLiteral("brindlewave-service")));
    // Both ports are given as 0, and the ones really in use are taken from the lines the service
    // prints.
    m_service.setArguments({QStringLiteral("--state-dir"), serviceDir(), QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--control-port"), QStringLiteral("0")});
    m_service.setProcessChannelMode(QProcess::SeparateChannels);
    m_service.start();
    if (!m_service.waitForStarted(10000) || !readServiceInfo(m_service, m_serviceInfo, 20000)) {
        *error = QStringLiteral("the stand-in service did not start: ") +
                 QString::fromUtf8(m_service.readAllStandardError());
        return false;
    }

    m_pageBody = QByteArrayLiteral("<html><body>the road's own page</body></html>\n");
    m_pages = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free one; pagePort() reports which.
    if (!m_pages->listen(QHostAddress::LocalHost, 0)) {
        *error = QStringLiteral("no page server");
        return false;
    }
    QObject::connect(m_pages.get(), &QTcpServer::newConnection, m_pages.get(), [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_pages->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Peeking leaves the bytes in the buffer, so a request that arrives in pieces is
                // looked at again on the next readyRead, until the blank line that ends its header
                // is there.
                if (!socket->peek(65536).contains("\r\n\r\n"))
                    return;
                // Takes the request out of the buffer once it is complete. The path is not looked
                // at: every request gets the same page.
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(m_pageBody.size()) + "\r\n\r\n" + m_pageBody);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    // A fresh machine: its own home, XDG folders and simulated macOS, the
    // service reached by name through the host map, trusted through its CA.
    setEnv("HOME", file(QStringLiteral("home")));
    setEnv("XDG_CONFIG_HOME", file(QStringLiteral("config")));
    setEnv("XDG_DATA_HOME", file(QStringLiteral("data")));
    setEnv("XDG_CACHE_HOME", file(QStringLiteral("cache")));
    setEnv("XDG_RUNTIME_DIR", runtimeDir());
    setEnv("TMPDIR", file(QStringLiteral("tmp")));
    setEnv("MACOS_FAKE_DIR", toolsStateDir());
    // The user's core settings, as a stored configuration holds them: a
    // mixed port nothing else on the machine listens on.
    m_mixedPort = test::unusedLoopbackPort();
    if (m_mixedPort == 0) {
        *error = QStringLiteral("no free loopback port for the core");
        return false;
    }
    if (!writeStoredMixedPort(file(QStringLiteral("data")), m_mixedPort)) {
        *error = QStringLiteral("the stored configuration could not be written");
        return false;
    }
    QStringList hostMap;
    for (const QString &host : m_serviceInfo.value(QStringLiteral("hosts")).split(QLatin1Char(',')))
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            hostMap.append(host + QStringLiteral("=127.0.0.1:") + m_serviceInfo.value(QStringLiteral("port")));
    setEnv("BRINDLEWAVE_API_HOST_MAP", hostMap.join(QLatin1Char(',')));
    setEnv("BRINDLEWAVE_API_CA_BUNDLE", m_serviceInfo.value(QStringLiteral("ca")));
    tool(QStringLiteral("macos-fake"), {QStringLiteral("ctl"), QStringLiteral("reset")});
    // What a child process on this root needs to reach the same service.
    QJsonObject shared;
    for (auto it = m_serviceInfo.cbegin(); it != m_serviceInfo.cend(); ++it)
        shared.insert(it.key(), it.value());
    // The port is written as a number and the service's facts as strings; attach() uses that
    // difference to tell them apart.
    shared.insert(QStringLiteral("mixed_port"), int(m_mixedPort));
    QFile sharedFile(file(QString::fromLatin1(kSharedRoadFile)));
    if (!sharedFile.open(QIODevice::WriteOnly) || sharedFile.write(QJsonDocument(shared).toJson()) <= 0) {
        *error = QStringLiteral("the road's shared facts could not be written");
        return false;
    }
    return true;
}

bool Road::attach(QString *error)
{
    QFile sharedFile(file(QString::fromLatin1(kSharedRoadFile)));
    if (!sharedFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no prepared road at ") + m_rootPath;
        return false;
    }
    const QJsonObject shared = QJsonDocument::fromJson(sharedFile.readAll()).object();
    // Only string values are service facts. The numeric mixed_port is left out here and read on
    // its own below.
    for (auto it = shared.constBegin(); it != shared.constEnd(); ++it)
        if (it.value().isString())
            m_serviceInfo.insert(it.key(), it.value().toString());
    m_mixedPort = quint16(shared.value(QStringLiteral("mixed_port")).toInt());
    // A missing or unreadable port converts to 0, so this check also catches a file that is not
    // valid JSON.
    if (!m_serviceInfo.contains(QStringLiteral("control_port")) || m_mixedPort == 0) {
        *error = QStringLiteral("the prepared road names no service or port");
        return false;
    }
    return true;
}

// Builds the folders of an installed app inside the root, points the app's folder variables at
// them and returns the bundle path. Call it before the app starts, so that the app sees the
// variables.
QString Road::layOutInstalledBundle()
{
    const QString applications = file(QStringLiteral("machine/Applications"));
    const QString bundle = QDir(applications).filePath(QStringLiteral("Brindlewave.app"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    QDir().mkpath(file(QStringLiteral("machine/home/Applications")));
    QDir().mkpath(file(QStringLiteral("machine/Volumes")));
    const QByteArray plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>brindlewave</string>\n"
        "\t<key>CFBundleName</key>\n\t<string>Brindlewave</string>\n"
        "\t<key>CFBundleExecutable</key>\n\t<string>brindlewave</string>\n"
        "\t<key>CFBundleShortVersionString</key>\n\t<string>" BW_ROAD_APP_VERSION "</string>\n"
        "\t<key>CFBundleVersion</key>\n\t<string>1</string>\n</dict>\n</plist>\n";
    QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
    if (info.open(QIODevice::WriteOnly))
        info.write(plist);
    QFile team(bundle + QStringLiteral("/Contents/_fake_team"));
    if (team.open(QIODevice::WriteOnly))
        team.write("BWTEAM0001\n");
    // The bundle's executable is a link to the running test program, so starting the installed app
    // means starting this binary again.
    QFile::link(QCoreApplication::applicationFilePath(), bundle + QStringLiteral("/Contents/MacOS/brindlewave"));
    setEnv("BRINDLEWAVE_APPLICATIONS_DIR", applications);
    setEnv("BRINDLEWAVE_USER_APPLICATIONS_DIR", file(QStringLiteral("machine/home/Applications")));
    setEnv("BRINDLEWAVE_VOLUMES_DIR", file(QStringLiteral("machine/Volumes")));
    setEnv("BRINDLEWAVE_BUNDLE_PATH", bundle);
    return bundle;
}

namespace {

// A static inside a function is created on first use, so drives can register during static
// initialisation, whatever order the source files are initialised in.
QHash<QString, ChildDrive> &childDrives()
{
    static QHash<QString, ChildDrive> drives;
    return drives;
}

constexpr const char *kChildDriveArgument = "--road-child-drive";

QString childFailuresFile(const Road &road, const QString &drive)
{
    return road.file(QStringLiteral("child-") + drive + QStringLiteral(".failures.json"));
}

} // namespace

bool registerChildDrive(const QString &name, ChildDrive drive)
{
    // A second registration under the same name replaces the first. The constant true gives
    // callers a value to initialise a static variable with.
    childDrives().insert(name, std::move(drive));
    return true;
}

// Expects the switch, then the drive name, then the root path. Returns an empty optional when the
// switch is absent or fewer than two values follow it, so main() can go on as a normal test run.
// With the switch at index 1, at least four arguments are needed.
std::optional<int> runChildDriveFromArguments(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QString::fromLatin1(kChildDriveArgument));
    if (at < 0 || at + 2 >= arguments.size())
        return std::nullopt;
    const QString name = arguments.at(at + 1);
    Road road(arguments.at(at + 2));
    QStringList failures;
    QString error;
    // Stays 1 unless the app really ran, so an unknown drive or a failed attach() ends in a
    // failing exit code.
    int code = 1;
    const ChildDrive drive = childDrives().value(name);
    if (!drive) {
        failures.append(QStringLiteral("no drive is registered as ") + name);
    } else if (!road.attach(&error)) {
        failures.append(error);
    } else {
        // The drive adds its own findings to the list while the app runs; the faults the screens
        // logged are added after it has ended.
        code = road.runApp([&drive, &failures](Road &r) { return drive(r, failures); });
        failures += road.pageFaults();
    }
    // Written even when nothing failed, as an empty array: the parent takes a missing file to mean
    // that the child never got this far.
    QFile out(childFailuresFile(road, name));
    if (out.open(QIODevice::WriteOnly))
        out.write(QJsonDocument(QJsonArray::fromStringList(failures)).toJson());
    return code;
}

Road::ChildRun Road::runAppInChild(const QString &drive, std::chrono::milliseconds limit)
{
    ChildRun run;
    // Removes the report of an earlier run, which would otherwise be read as this one's if the
    // child died before writing.
    QFile::remove(childFailuresFile(*this, drive));
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(kChildDriveArgument), drive, m_rootPath});
    // The child writes straight to this process's output, so its messages appear in the test log.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start();
    // Waiting here also reaps the child as soon as it ends: a script that
    // waits for the app's pid to go must not see it linger.
    run.ended = child.waitForStarted(10000) && child.waitForFinished(int(limit.count()));
    if (!run.ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    // A crash or a kill has no useful exit code and is reported as -1.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    QFile in(childFailuresFile(*this, drive));
    if (!in.open(QIODevice::ReadOnly)) {
        run.failures.append(QStringLiteral("the child drive left no report"));
        return run;
    }
    for (const QJsonValue &line : QJsonDocument::fromJson(in.readAll()).array())
        run.failures.append(line.toString());
    return run;
}

QString Road::pageUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(pagePort());
}

quint16 Road::pagePort() const
{
    return m_pages ? m_pages->serverPort() : 0;
}

int Road::runApp(std::function<QCoro::Task<void>(Road &road)> driver)
{
    // These names decide where the app's data folder lies, so they are set before the shell and
    // the app start.
    QCoreApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    host::HostOptions options;
    options.runtimeDir = runtimeDir();
    host::HostShell shell(std::move(options));
    m_window = shell.window();
    // Holds the driver's task for as long as the app runs. It is declared after the shell, so it
    // is destroyed first and cannot outlive the window it works on.
    std::optional<QCoro::Task<void>> driving;
    // A zero timer starts the driver only when the event loop turns, inside shell.runApp(). The
    // references it captures stay valid because that call blocks until the app ends.
    QTimer::singleShot(0, [this, &driving, &driver] { driving.emplace(driver(*this)); });
    const int code = shell.runApp(&brindlewaveAppMain);
    // The window goes away with the shell at the end of this function, so the pointer is cleared
    // and later lookups return nothing instead of touching it.
    m_window = nullptr;
    // A screen that throws, loops on a binding or is built without a property
    // it was handed does not pass, whatever the road checked besides.
    const QStringList faults = pageFaults();
    EXPECT_TRUE(faults.isEmpty()) << "the screens logged:\n" << faults.join(QLatin1Char('\n')).toStdString();
    return code;
}

QStringList Road::pageFaults() const
{
    // Picks the runtime log lines that hold one of three QML fault texts. A log that does not
    // exist yet gives no faults.
    QStringList faults;
    for (const QString &line : runtimeLog().split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("TypeError")) || line.contains(QLatin1String("Binding loop detected"))
            || line.contains(QLatin1String("Setting initial properties failed")))
            faults.append(line);
    return faults;
}

// Every item on the window, walked the way the scene draws them: pages a
// navigator or a repeater made are not QObject children of the root, so a
// search by QObject parent would not see them.
// The walk stops at a web view: the items the engine puts inside it come
// from a library built without type information, so the sanitized build's
// vptr check takes any call on them for one on a broken object, and no
// drive looks for a control inside the page a web view draws.
static void collectItems(QQuickItem *item, QList<QQuickItem *> &out)
{
    out.append(item);
    if (item->inherits("QQuickWebEngineView"))
        return;
    for (QQuickItem *child : item->childItems())
        collectItems(child, out);
}

static QList<QQuickItem *> windowItems(QQuickWindow *window)
{
    QList<QQuickItem *> out;
    if (window && window->contentItem())
        collectItems(window->contentItem(), out);
    return out;
}

QString Road::text(const QString &objectName) const
{
    QQuickItem *i = item(objectName);
    // Empty text also comes back when there is no such item, so check item() where the difference
    // matters.
    return i ? i->property("text").toString() : QString();
}

QString Road::shownText(const QString &objectName) const
{
    QQuickItem *i = item(objectName);
    // Like text(), but a hidden item counts as showing nothing.
    return i && i->isVisible() ? i->property("text").toString() : QString();
}

QQuickItem *Road::item(const QString &objectName) const
{
    // The visible one wins where a name is used more than once (stacked pages).
    QQuickItem *found = nullptr;
    // The first match is kept unless it is hidden and a later one is visible, so a hidden item can
    // still be returned when no visible one exists.
    for (QQuickItem *candidate : windowItems(m_window))
        if (candidate->objectName() == objectName && (!found || (candidate->isVisible() && !found->isVisible())))
            found = candidate;
    return found;
}

QList<QQuickItem *> Road::items(const QString &objectName) const
{
    QList<QQuickItem *> found;
    for (QQuickItem *candidate : windowItems(m_window))
        if (candidate->objectName() == objectName)
            found.append(candidate);
    return found;
}

bool Road::overlayHeld() const
{
    if (!m_window)
        return false;
    // Popups are drawn on an overlay layer among the content item's children. The layer itself may
    // remain with nothing in it, so what counts is a visible child.
    for (QQuickItem *layer : m_window->contentItem()->childItems())
        if (qstrcmp(layer->metaObject()->className(), "QQuickOverlay") == 0)
            for (QQuickItem *shown : layer->childItems())
                if (shown->isVisible())
                    return true;
    return false;
}

QStringList Road::visibleNames() const
{
    QStringList names;
    for (QQuickItem *i : windowItems(m_window))
        if (!i->objectName().isEmpty() && i->isVisible() && !names.contains(i->objectName()))
            names.append(i->objectName());
    return names;
}

bool Road::settled(const QString &objectName) const
{
    QQuickItem *target = item(objectName);
    if (!target || !target->isVisible())
        return false;
    // An item on a page that is still sliding in is visible but moving, and a click would land
    // beside it. Each enclosing stack view must have finished its transition.
    for (QQuickItem *up = target; up; up = up->parentItem())
        if (up->inherits("QQuickStackView") && up->property("busy").toBool())
            return false;
    return true;
}

// Scrolls the views that hold target until it is in the window, as a user
// scrolls to a control below the fold.
static void scrollIntoView(QQuickWindow *window, QQuickItem *target)
{
    // Goes outwards through the parents, so nested scrolling views are each adjusted, the
    // innermost first.
    for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        QQuickItem *content = qvariant_cast<QQuickItem *>(up->property("contentItem"));
        if (!content)
            continue;
        const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal contentHeight = up->property("contentHeight").toReal();
        // Puts the target's middle in the middle of the view, kept within the scrollable range.
        // With y 900, height 40, a view of 600 and content of 1000, the wish is 620 and the result
        // 400, the lowest position. Content shorter than the view gives 0.
        const qreal wanted = std::clamp(y + target->height() / 2 - up->height() / 2, 0.0,
                                        std::max(0.0, contentHeight - up->height()));
        up->setProperty("contentY", wanted);
    }
    // Gives pending events a turn after scrolling; clickItem() then takes the target's position
    // anew.
    QCoreApplication::processEvents();
    (void)window;
}

bool Road::onboardingTourShown() const
{
    return settled(QStringLiteral("onboardingSkipButton"));
}

QCoro::Task<bool> Road::skipOnboardingTour()
{
    using namespace std::chrono_literals;
    if (!click(QStringLiteral("onboardingSkipButton")))
        co_return false;
    // The layer may be destroyed or merely hidden, and either one counts as closed.
    co_return co_await until([this] {
        QQuickItem *layer = item(QStringLiteral("onboardingTourLayer"));
        return layer == nullptr || !layer->isVisible();
    }, 10s);
}

bool Road::click(const QString &objectName)
{
    // As QmlWindow::click: a layout still to be placed would move the item
    // after the point is taken.
    if (m_window && QQuickTest::qIsPolishScheduled(m_window))
        (void)QQuickTest::qWaitForPolish(m_window, 2000);
    // The lookup comes after the layout has settled, since pending layout work may change which
    // item is visible.
    return clickItem(item(objectName));
}

bool Road::clickItem(QQuickItem *target)
{
    // Repeated here for callers that pass an item directly; after click() there is normally
    // nothing left to wait for.
    if (m_window && QQuickTest::qIsPolishScheduled(m_window))
        (void)QQuickTest::qWaitForPolish(m_window, 2000);
    if (!target || !target->isVisible() || !target->isEnabled() || !m_window)
        return false;
    QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    // Scrolls only when the middle lies outside the window. An item inside the window but cut off
    // by a smaller view is clicked where it is.
    if (!QRectF(QPointF(0, 0), QSizeF(m_window->size())).contains(centre)) {
        scrollIntoView(m_window, target);
        centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    }
    // The true that follows says that the click was sent, not that the item acted on it.
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool Road::type(const QString &objectName, const QString &text)
{
    QQuickItem *field = item(objectName);
    if (!field || !field->isVisible() || !m_window)
        return false;
    field->forceActiveFocus(Qt::MouseFocusReason);
    // Selecting everything and pressing Delete clears the old text through the keyboard path, as a
    // user would do it.
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(m_window, Qt::Key_Delete);
    // Keys are sent as Latin-1 characters, so the text has to stay within that range. The
    // comparison at the end reports a field that changed, refused or shortened the input.
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
    return field->property("text").toString() == text;
}

QString Road::runtimeLog() const
{
    // The log is searched for below the data folder, so its exact place need not be known here.
    // Until the app has created it, the result is empty.
    QDirIterator it(file(QStringLiteral("data")), {QStringLiteral("runtime.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    QFile file(it.next());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<QByteArray> Road::serviceRequests(const QString &pathSuffix) const
{
    QList<QByteArray> lines;
    QFile log(m_serviceInfo.value(QStringLiteral("request_log")));
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    // The needle has no closing quote, so it matches paths that begin with the given text: "/a"
    // also finds "/ab". It relies on the log having no space after the colon.
    const QByteArray needle = "\"path\":\"" + pathSuffix.toUtf8();
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains(needle))
            lines.append(line);
    return lines;
}

QByteArray Road::tool(const QString &name, const QStringList &args) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MACOS_FAKE_DIR"), toolsStateDir());
    process.setProcessEnvironment(env);
    process.start(QDir(toolsDir()).filePath(name), args);
    // A tool that hangs or cannot start gives empty output. The exit code is not looked at;
    // machineFault() does its own run for that reason.
    if (!process.waitForFinished(10000)) {
        process.kill();
        return {};
    }
    return process.readAllStandardOutput();
}

QByteArray Road::machineState(const QString &pointer) const
{
    QStringList args{QStringLiteral("ctl"), QStringLiteral("get")};
    // With an empty pointer, the tool is asked for the state without naming a part of it.
    if (!pointer.isEmpty())
        args.append(pointer);
    return tool(QStringLiteral("macos-fake"), args);
}

bool Road::serviceFault(const QByteArray &ruleJson) const
{
    return serviceControl("POST", "/faults", ruleJson);
}

namespace {

// One request to a control port; the whole reply as it came.
QByteArray controlExchange(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &json)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // No connection gives an empty reply, which answeredOk() turns down.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(method + ' ' + path +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: close\r\n"
                 "Content-Length: " +
                 QByteArray::number(json.size()) + "\r\n\r\n" + json);
    QByteArray reply;
    // Blocking reads go on until the other side closes, as Connection: close asks it to, or stays
    // silent for five seconds. The app's event loop does not run meanwhile.
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    return reply;
}

bool answeredOk(const QByteArray &reply)
{
    // Only status 200 counts as success; another 2xx answer is taken as a failure.
    return reply.startsWith("HTTP/1.1 200") || reply.startsWith("HTTP/1.0 200");
}

} // namespace

bool Road::serviceControl(const QByteArray &method, const QByteArray &path, const QByteArray &json) const
{
    return answeredOk(controlExchange(quint16(m_serviceInfo.value(QStringLiteral("control_port")).toUInt()), method,
                                      path, json));
}

std::optional<QByteArray> Road::serviceControlGet(const QByteArray &path) const
{
    const QByteArray reply =
        controlExchange(quint16(m_serviceInfo.value(QStringLiteral("control_port")).toUInt()), "GET", path, {});
    const qsizetype body = reply.indexOf("\r\n\r\n");
    // An answer without a complete header counts as none. An empty body is different: it comes
    // back as a set optional with no bytes.
    if (!answeredOk(reply) || body < 0)
        return std::nullopt;
    // The four bytes skipped are the blank line between header and body.
    return reply.mid(body + 4);
}

bool Road::machineFault(const QByteArray &ruleJson) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MACOS_FAKE_DIR"), toolsStateDir());
    process.setProcessEnvironment(env);
    process.start(QDir(toolsDir()).filePath(QStringLiteral("macos-fake")),
                  {QStringLiteral("ctl"), QStringLiteral("fault"), QString::fromUtf8(ruleJson)});
    // A rule counts as set only when the tool ended by itself with exit code 0 within ten seconds.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void Road::snapshot(const QString &name) const
{
    // Pictures are taken only when the folder variable is set, so ordinary runs pass through here
    // without doing anything.
    const QString dir = qEnvironmentVariable("BW_SCREENSHOTS_DIR");
    if (dir.isEmpty() || !m_window)
        return;
    QDir().mkpath(dir);
    m_window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

QStringList Road::filesHolding(const QByteArray &needle) const
{
    QStringList found;
    // Hidden files are included, since an app may well keep data in dot files and a search that
    // skipped them would miss it.
    QDirIterator it(m_rootPath, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(serviceDir()) || path.startsWith(toolsStateDir()))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(QDir(m_rootPath).relativeFilePath(path));
    }
    return found;
}

QList<qint64> Road::coreProcesses() const
{
    QList<qint64> pids;
    // The runtime folder is unique to this road, so asking for it in the command line keeps cores
    // of other roads or of an installed app out of the list.
    const QByteArray ours = QFile::encodeName(runtimeDir());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
        // A process may end between the listing and this open; it is simply passed over.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmdline.readAll();
        if (line.contains("BrindlewaveCore") && line.contains(ours))
            pids.append(pid);
    }
    return pids;
}

QStringList Road::socketsLeft() const
{
    QStringList left;
    // QDir::System is needed for sockets to be listed at all; a filter for plain files would skip
    // them.
    QDirIterator it(runtimeDir(), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info
        {
        };
        // lstat() looks at the entry itself, so a link pointing to a socket is not reported as
        // one.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            left.append(QFileInfo(path).fileName());
    }
    return left;
}

QCoro::Task<bool> Road::until(std::function<bool()> done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds succeeds without waiting,
    // and one that comes true during the last pause still counts.
    while (!done()) {
        if (timer.elapsed() > limit.count())
            co_return false;
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(25);
        // Suspends the coroutine for 25 ms and gives the event loop back to the app; a blocking
        // wait here would stop the very work being waited for.
        co_await tick;
    }
    co_return true;
}

QCoro::Task<bool> Road::nextFrame(std::chrono::milliseconds limit)
{
    if (!m_window)
        co_return false;
    // Queued: the drive goes on after the frame, not inside its drawing.
    auto drawn = std::make_shared<bool>(false);
    // The flag is shared with the lambda because a queued call may still be delivered after this
    // coroutine has moved on.
    const QMetaObject::Connection swapped = QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window, [drawn] { *drawn = true; }, Qt::QueuedConnection);
    // An idle window draws nothing by itself, so a frame has to be asked for.
    m_window->update();
    const bool ok = co_await until([drawn] { return *drawn; }, limit);
    QObject::disconnect(swapped);
    // The window is checked again because the app may have quit during the wait. A frame with
    // layout work still scheduled does not count as final.
    co_return ok && m_window && !QQuickTest::qIsPolishScheduled(m_window);
}

void Road::requestQuit()
{
    if (host::WindowExtension *extension = host::WindowExtension::sharedInstance())
        extension->requestQuit();
}

QCoro::Task<std::optional<QByteArray>> Road::fetchThroughProxy(quint16 port, QString url)
{
    // The manager lives in the coroutine frame and so outlasts the wait for its reply. The url
    // parameter is a copy for the same reason: a reference could be gone by the time the coroutine
    // resumes.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.get(request);
    co_await reply;
    std::optional<QByteArray> body;
    // A network error leaves the result unset, while a page that is merely empty gives a set
    // optional with no bytes.
    if (reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    reply->deleteLater();
    co_return body;
}

} // namespace bw::e2e
