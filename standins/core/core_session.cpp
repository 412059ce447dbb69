/*
 * Plays the proxy core for the app over a local socket, with faults injected on request. Incoming
 * bytes pass through the line reader to onLine, which unpacks the JSON envelope for handle; handle
 * applies the faults, gets a Reply from answer and writes it with send or sendText. setupConfig
 * installs the document that the proxy, provider and listener actions then work on, so it comes
 * before them unless the options already carry a document. Documents no longer needed wait in
 * m_spent until the socket has nothing left to write. Events and log lines leave on the same
 * socket, as "message" lines with an empty id.
 */
#include "core_session.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace bw::standin {

namespace {

// Resident pages times the page size, as the real core reports its memory.
qint64 ownResidentMemory()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident page count: 2500 there with 4096-byte pages gives
    // 10,240,000 bytes.
    const QList<QByteArray> fields = statm.readLine(256).simplified().split(' ');
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, and a short or empty line has no second field to index; both
    // report 0.
    if (fields.size() < 2 || pageSize <= 0)
        return 0;
    return fields[1].toLongLong() * qint64(pageSize);
}

// Tells on stderr, which the app logs, how long a slow action took, in
// processor time too: on a busy machine that is the figure to compare.
class ActionTimer
{
public:
    // Takes the thread's processor time as the starting point that report subtracts, then starts
    // the wall clock.
    ActionTimer() : m_cpuNs(cpuNs()) { m_wall.start(); }

    void report(const QString &method) const
    {
        const qint64 wallMs = m_wall.elapsed();
        if (wallMs < kReportFromMs)
            return;
        // Nanoseconds divided by 1,000,000 give milliseconds, rounded down. The processor figure
        // stays below the wall figure when the thread waited for the disk or for its turn.
        std::fprintf(stderr, "[stand-in core] %s took %lld ms (cpu %lld ms)\n", qPrintable(method),
                     static_cast<long long>(wallMs), static_cast<long long>((cpuNs() - m_cpuNs) / 1000000));
        std::fflush(stderr);
    }

private:
    static constexpr qint64 kReportFromMs = 50;

    // Counts only the calling thread, so a timer has to be built and reported on the same thread
    // for the difference to mean anything.
    static qint64 cpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    QElapsedTimer m_wall;
    qint64 m_cpuNs;
};

} // namespace


namespace {

// Gives an empty string for a missing key, a value that is not a string and a parent that is not
// an object alike, so callers can pass unchecked input and test only for emptiness.
QString text(const Json &value, const char *key)
{
    if (!value.is_object())
        return {};
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Most actions carry their parameters as a JSON text inside "data".
Json decodedParams(const Json &data)
{
    // Parameters that arrive as a real object pass through unchanged. Text that does not parse
    // becomes a discarded value instead of an exception; it is not an object, so text() then finds
    // nothing in it.
    if (!data.is_string())
        return data;
    return Json::parse(data.get<std::string>(), nullptr, false);
}

QString dump(const Json &value)
{
    return fromStd(value.dump());
}

} // namespace

CoreSession::CoreSession(SessionOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Applied directly rather than through setupConfig, so this document is not added to the
    // applied log and no proxy selection goes with it.
    if (!m_options.document.is_null())
        m_document.apply(m_options.document);
    m_port = new MixedPort(this);
    m_port->setAllowRemote(m_options.allowRemote);
    m_port->setHostRules(MixedPort::parseHostRules(m_options.hostRules));
    // Connection events go out whether or not logging is on, while the port's log lines pass
    // through pushLog and are dropped until startLog.
    connect(m_port, &MixedPort::connectionOpened, this, [this](const Json &tracker) { pushEvent("request", tracker); });
    connect(m_port, &MixedPort::logLine, this,
            [this](const QString &level, const QString &line) { pushLog(level, line); });
    m_reader = std::make_unique<CoreLineReader>(
        [this](const QString &line) { onLine(line); },
        [](const QString &error) { std::fprintf(stderr, "[stand-in core] bad line: %s\n", qPrintable(error)); });
}

CoreSession::~CoreSession() = default;

// Blocks for up to five seconds while connecting. The handlers are attached only after that
// succeeds, so a failed start returns false without emitting finished.
bool CoreSession::start()
{
    m_socket = new QLocalSocket(this);
    m_socket->connectToServer(m_options.socketPath);
    if (!m_socket->waitForConnected(5000)) {
        std::fprintf(stderr, "[stand-in core] cannot connect to %s: %s\n", qPrintable(m_options.socketPath),
                     qPrintable(m_socket->errorString()));
        return false;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, [this] { m_reader->feed(m_socket->readAll()); });
    // Each time the socket has passed bytes on, this may be the moment when nothing is left to
    // write and the spent documents can be freed.
    connect(m_socket, &QLocalSocket::bytesWritten, this, [this] { releaseSpentOnceWritten(); });
    // Emits finished last, because the receiver may end the event loop on it.
    connect(m_socket, &QLocalSocket::disconnected, this, [this] {
        m_reader->finish();
        std::fprintf(stderr, "[stand-in core] the app closed the link\n");
        emit finished(0);
    });
    const CoreFaults faults = m_options.faults.current();
    if (faults.atConnect(QStringLiteral("crash-event")))
        pushEvent("crash", "stand-in crash");
    // Both this fault and the exit below are queued for the event loop. Acting at once would emit
    // finished before start has returned and before the loop runs, when QCoreApplication::exit has
    // no effect.
    if (faults.atConnect(QStringLiteral("close-socket")))
        QTimer::singleShot(0, m_socket, [this] { m_socket->disconnectFromServer(); });
    if (faults.atConnect(QStringLiteral("exit")))
        QTimer::singleShot(0, this, [this] { emit finished(3); });
    return true;
}

void CoreSession::onLine(const QString &line)
{
    // Parses without exceptions, so broken text yields a discarded value that fails the is_object
    // test. Such a line gets no answer.
    const Json request = Json::parse(toStd(line), nullptr, false);
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
        std::fprintf(stderr, "[stand-in core] dropped a line that is not a request\n");
        return;
    }
    // A missing "data" becomes null and an id that is not a string becomes empty; the request is
    // still handled.
    handle(text(request, "method"), request.value("data", Json()), text(request, "id"));
}

// The order of the faults matters: those that end the run or the link come first, and a crash
// event does not stop the action from being answered afterwards. The faults are read once per
// request, so one request sees one consistent set.
void CoreSession::handle(const QString &method, const Json &data, const QString &id)
{
    const CoreFaults faults = m_options.faults.current();
    if (faults.onAction(QStringLiteral("exit"), method)) {
        emit finished(3);
        return;
    }
    if (faults.onAction(QStringLiteral("close-socket"), method)) {
        m_socket->disconnectFromServer();
        return;
    }
    if (faults.onAction(QStringLiteral("crash-event"), method))
        pushEvent("crash", "stand-in crash");
    // Returns before answer, so the action is not carried out either: with this fault on
    // startListener the port is not started.
    if (faults.onAction(QStringLiteral("no-reply"), method))
        return;
    if (faults.onAction(QStringLiteral("overlong-reply"), method)) {
        // A broken core's answer: one line longer than the app reads, with
        // no line end.
        if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
            m_socket->write(QByteArray(CoreLineReader::kMaxLineBytes + 1, 'x'));
        return;
    }
    // Measures only the work inside answer, not the writing of the reply or a delay added by a
    // fault.
    const ActionTimer timer;
    std::optional<Reply> reply = answer(method, data, id);
    timer.report(method);
    // No reply here means that testDelay has taken over and sends its own, or stays silent on
    // purpose. The faults below therefore do not touch delay tests.
    if (!reply)
        return;
    // Comes after answer, so the action has had its full effect and only the reply is replaced.
    // The code and any ready-made text are dropped with it.
    if (faults.onAction(QStringLiteral("wrong-types"), method))
        reply = Reply{wrongTypeFor(method), std::nullopt};
    // The action is already done; only its reply is held back. The reply is copied into the
    // closure because the local one is gone when the timer fires, and requests that arrive
    // meanwhile can be answered first.
    if (const auto late = faults.lateReplyMs(method)) {
        const Reply value = *reply;
        QTimer::singleShot(*late, this, [this, method, id, value] {
            if (value.dataText)
                sendText(method, *value.dataText, id, value.code);
            else
                send(method, value.data, id, value.code);
        });
        return;
    }
    if (reply->dataText)
        sendText(method, *reply->dataText, id, reply->code);
    else
        send(method, reply->data, id, reply->code);
    // Frees the spent documents now if the socket has nothing pending; otherwise the bytesWritten
    // handler does it later.
    releaseSpentOnceWritten();
}

Json CoreSession::wrongTypeFor(const QString &method) const
{
    // A number where the app reads text, booleans or objects.
    Q_UNUSED(method);
    return Json(42);
}

// Runs one action and returns its reply, or nothing when the answer follows later. Many actions
// report failure as text in the data, with an empty string for success; the code is sent only
// where a reply sets one. The tests run top to bottom and a method that matches none ends at the
// last line with code -1.
std::optional<CoreSession::Reply> CoreSession::answer(const QString &method, const Json &data, const QString &id)
{
    if (method == QStringLiteral("initClash")) {
        const Json params = decodedParams(data);
        const QString home = text(params, "home-dir");
        // A home directory set by the environment wins over the one the app sends. Without either,
        // the session stays uninitialised and the reply is false.
        if (qEnvironmentVariableIsEmpty("BRINDLEWAVE_CORE_HOME") && !home.isEmpty())
            m_options.homeDir = home;
        m_initialised = !m_options.homeDir.isEmpty();
        return Reply{m_initialised, {}};
    }
    if (method == QStringLiteral("getIsInit")) {
        // The shape of the reply depends on the caps: null gives a bare true or false, anything
        // else an object with "init" and "caps".
        if (m_options.caps.is_null())
            return Reply{m_initialised, {}};
        return Reply{Json{{"init", m_initialised}, {"caps", m_options.caps}}, {}};
    }
    // Reads the document fully but does not apply it, so the running document stays as it was.
    // Success is an empty string, failure the reader's message.
    if (method == QStringLiteral("validateConfig")) {
        auto read = readNamed(data);
        if (!read)
            return Reply{toStd(read.error()), {}};
        releaseLater(std::move(*read));
        return Reply{"", {}};
    }
    if (method == QStringLiteral("getConfig")) {
        auto read = readNamed(data);
        if (!read)
            return Reply{toStd(read.error()), -1};
        // The real core reports its rule list under "rule", as its own
        // configuration record names it. The document is moved, never
        // copied, and goes out as text: at 50,000 proxies each copy of the
        // tree (into the reply, then into the envelope) cost as much as
        // reading it.
        Json &document = *read;
        if (document.is_object() && document.contains("rules")) {
            // Moved into a local first, so nothing refers into the object while the new key is
            // inserted. A document {"rules":["A"]} goes out as {"rule":["A"]}.
            Json rules = std::move(document["rules"]);
            document["rule"] = std::move(rules);
            document.erase("rules");
        }
        Reply reply{Json(), 0, document.dump()};
        // The reply already holds its own text, so the tree can be handed over here and freed
        // after the answer is written.
        releaseLater(std::move(document));
        return reply;
    }
    if (method == QStringLiteral("setupConfig"))
        return setupConfig(data);
    // The live settings of a running core: the stand-in takes any object and
    // keeps running as it is; what it runs comes from setupConfig alone.
    if (method == QStringLiteral("updateConfig")) {
        if (!decodedParams(data).is_object())
            return Reply{"updateConfig: data is not a JSON object", {}};
        return Reply{"", {}};
    }
    // Goes out as ready-made text spliced into the envelope, so "data" holds the JSON itself. The
    // provider replies below instead carry their JSON as a string that the app has to parse again.
    if (method == QStringLiteral("getProxies"))
        return Reply{Json(), {}, m_document.proxiesDataText()};
    if (method == QStringLiteral("getExternalProviders"))
        return Reply{dump(m_document.externalProviders()).toStdString(), {}};
    // An unknown name is not an error here: it gets an empty string.
    if (method == QStringLiteral("getExternalProvider")) {
        const QString name = data.is_string() ? fromStd(data.get<std::string>()) : QString();
        for (const Json &provider : m_document.externalProviders())
            if (text(provider, "name") == name)
                return Reply{provider.dump(), {}};
        return Reply{"", {}};
    }
    if (method == QStringLiteral("updateExternalProvider")) {
        const QString name = data.is_string() ? fromStd(data.get<std::string>()) : QString();
        // The fault is matched against the provider's name, not the method, so one provider can
        // fail while the others still update.
        if (m_options.faults.current().onAction(QStringLiteral("provider-error"), name))
            return Reply{toStd(QStringLiteral("stand-in update of ") + name + QStringLiteral(" failed")), {}};
        return Reply{toStd(m_document.updateProvider(name)), {}};
    }
    if (method == QStringLiteral("sideLoadExternalProvider")) {
        const Json params = decodedParams(data);
        return Reply{toStd(m_document.sideLoadProvider(text(params, "providerName"), text(params, "data"))), {}};
    }
    if (method == QStringLiteral("changeProxy")) {
        const Json params = decodedParams(data);
        return Reply{toStd(m_document.changeProxy(text(params, "group-name"), text(params, "proxy-name"))), {}};
    }
    if (method == QStringLiteral("getConnections"))
        return Reply{connectionsWithExtras().dump(), {}};
    if (method == QStringLiteral("closeConnection")) {
        const QString target = data.is_string() ? fromStd(data.get<std::string>()) : QString();
        // The port's own connections are tried first, then the extra ones. An extra connection is
        // remembered as closed, so closing it a second time answers false, like an unknown id.
        if (m_port->closeConnection(target))
            return Reply{true, {}};
        const bool listed = extraConnectionIds().contains(target) && !m_closedExtras.contains(target);
        if (listed)
            m_closedExtras.insert(target);
        return Reply{listed, {}};
    }
    if (method == QStringLiteral("closeConnections")) {
        m_port->closeAllConnections();
        return Reply{true, {}};
    }
    // Nothing of the stand-in keeps a connection's route, so there is
    // nothing to reset.
    if (method == QStringLiteral("resetConnections"))
        return Reply{true, {}};
    if (method == QStringLiteral("getTraffic"))
        return Reply{m_port->takeTrafficDelta().dump(), {}};
    if (method == QStringLiteral("getTotalTraffic"))
        return Reply{m_port->totalTraffic().dump(), {}};
    if (method == QStringLiteral("resetTraffic")) {
        m_port->resetTraffic();
        return Reply{true, {}};
    }
    if (method == QStringLiteral("startLog")) {
        // Set before the line is pushed, since pushLog drops everything while logging is off.
        m_logging = true;
        pushLog(QStringLiteral("info"), QStringLiteral("log stream started"));
        return Reply{true, {}};
    }
    if (method == QStringLiteral("stopLog")) {
        m_logging = false;
        return Reply{true, {}};
    }
    if (method == QStringLiteral("asyncTestDelay")) {
        testDelay(data, id);
        return std::nullopt;
    }
    if (method == QStringLiteral("startListener")) {
        QString error;
        // Already listening on the document's port counts as success and leaves the listener
        // alone. After a setupConfig with another port the numbers differ and start is called with
        // the new one.
        if (m_port->isListening() && m_port->port() == m_document.mixedPort())
            return Reply{true, {}};
        const bool ok = m_port->start(m_document.mixedPort(), &error);
        // The reply carries only false; the reason travels as a log line, which the app receives
        // only while logging is on.
        if (!ok)
            pushLog(QStringLiteral("error"), QStringLiteral("Start Mixed(http+socks) server error: ") + error);
        return Reply{ok, {}};
    }
    if (method == QStringLiteral("stopListener")) {
        m_port->stop();
        return Reply{true, {}};
    }
    if (method == QStringLiteral("getMemory")) {
        if (m_options.faults.current().atConnect(QStringLiteral("empty-memory")))
            return Reply{"", {}};
        // The byte count is sent as decimal text, not as a JSON number.
        return Reply{std::to_string(ownResidentMemory()), {}};
    }
    if (method == QStringLiteral("forceGc"))
        return Reply{true, {}};
    if (method == QStringLiteral("deleteFile"))
        return Reply{toStd(deleteInsideHome(data.is_string() ? fromStd(data.get<std::string>()) : QString())), {}};
    if (method == QStringLiteral("updateGeoData")) {
        const Json params = decodedParams(data);
        const QString name = text(params, "geo-name");
        // Matched against the geo file's name, so a single file can be made to fail.
        if (m_options.faults.current().onAction(QStringLiteral("geo-error"), name))
            return Reply{toStd(QStringLiteral("stand-in update of ") + name + QStringLiteral(" failed")), {}};
        return Reply{toStd(rewriteGeoFile(name)), {}};
    }
    return Reply{toStd(QStringLiteral("unsupported action ") + method), -1};
}

QHash<QString, QString> CoreSession::extraConnectionIds() const
{
    QHash<QString, QString> ids;
    const QHash<QString, int> extras = m_options.faults.current().extraConnections();
    for (auto it = extras.cbegin(); it != extras.cend(); ++it)
        for (int i = 1; i <= it.value(); ++i)
            ids.insert(QStringLiteral("extra-%1-%2").arg(it.key()).arg(i), it.key());
    return ids;
}

Json CoreSession::connectionsWithExtras() const
{
    Json snapshot = m_port->connectionsSnapshot();
    const QHash<QString, QString> extras = extraConnectionIds();
    QStringList ids = extras.keys();
    // A QHash has no fixed order; sorting keeps the list the same from one snapshot to the next.
    ids.sort();
    for (const QString &id : std::as_const(ids)) {
        if (m_closedExtras.contains(id))
            continue;
        Json metadata = Json::object();
        metadata["network"] = "tcp";
        metadata["type"] = "HTTP Connect";
        metadata["sourceIP"] = toStd(extras.value(id));
        metadata["sourcePort"] = "50000";
        metadata["destinationIP"] = "127.0.0.1";
        metadata["destinationPort"] = "443";
        metadata["host"] = "";
        metadata["dnsMode"] = "normal";
        metadata["process"] = "";
        metadata["processPath"] = "";
        metadata["remoteDestination"] = "127.0.0.1";
        Json tracker = Json::object();
        tracker["id"] = toStd(id);
        tracker["upload"] = 0;
        tracker["download"] = 0;
        // Every extra connection shares the time at which this session object was made.
        tracker["start"] = toStd(m_startedAt.toString(Qt::ISODateWithMs));
        tracker["metadata"] = std::move(metadata);
        tracker["chains"] = Json::array({"DIRECT"});
        tracker["rule"] = "Match";
        tracker["rulePayload"] = "";
        snapshot["connections"].push_back(std::move(tracker));
    }
    return snapshot;
}

QString CoreSession::deleteInsideHome(const QString &path) const
{
    if (m_options.homeDir.isEmpty() || path.isEmpty())
        return QStringLiteral("deleteFile: no home directory or path");
    // cleanPath resolves ".." in the text before the comparison, so "/data/app/../x" is judged as
    // "/data/x". A relative path is taken from the working directory, not from the home.
    const QString home = QDir::cleanPath(QFileInfo(m_options.homeDir).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The slash is needed: with the home "/data/app" it refuses "/data/app2/x", and the home
    // directory itself as well.
    if (!target.startsWith(home + u'/'))
        return QStringLiteral("deleteFile: outside the home directory");
    // Every directory between the home and the target must be a real one, so
    // a link never leads the delete out of the home.
    QString walked = home;
    QStringList parts = target.mid(home.size() + 1).split(u'/');
    // The last part is left out because the target may itself be a link, which is removed and not
    // followed. For "a/b/c" below the home, "a" and "a/b" are checked.
    parts.removeLast();
    for (const QString &part : std::as_const(parts)) {
        walked += u'/' + part;
        if (QFileInfo(walked).isSymLink())
            return QStringLiteral("deleteFile: path passes through a link");
    }
    const QFileInfo info(target);
    // exists() follows links and is false for a dangling one, so the link test keeps such a link
    // from being taken for nothing there.
    if (!info.exists() && !info.isSymLink())
        return QString();
    // isDir also follows links. Testing for a link first makes a link to a directory lose only the
    // link, not the contents of the directory behind it.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(target) ? QString() : QStringLiteral("deleteFile: remove failed");
    return QDir(target).removeRecursively() ? QString() : QStringLiteral("deleteFile: remove failed");
}

QString CoreSession::rewriteGeoFile(const QString &name) const
{
    static const QStringList names{QStringLiteral("GEOIP.dat"), QStringLiteral("GEOSITE.dat"),
                                   QStringLiteral("GEOIP.metadb"), QStringLiteral("ASN.mmdb")};
    // Only these exact names reach homePath, so a name with a path in it is refused here.
    if (!names.contains(name))
        return QStringLiteral("updateGeoData: unknown geo file ") + name;
    if (m_options.homeDir.isEmpty())
        return QStringLiteral("updateGeoData: core is not initialised (no home directory)");
    // A fixed size that none of the shipped placeholders has, so a test sees
    // the download land.
    QByteArray bytes = QByteArrayLiteral("stand-in geo data ") + name.toUtf8() + '\n';
    // Pads with dots up to the fixed size: for GEOIP.dat the text and its line end take 28 bytes
    // and 4068 dots follow.
    bytes = bytes.leftJustified(kGeoFileSize, '.');
    // QSaveFile replaces a link at the name instead of writing through it.
    QSaveFile out(homePath(name));
    // Nothing appears under the real name before commit, so a failed open or write leaves an
    // existing file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("updateGeoData: cannot write ") + name;
    return QString();
}

// QDir::filePath returns an absolute name unchanged, so a name from outside has to be checked
// before it comes here, as the callers do with isSafePackName or the list of geo names.
QString CoreSession::homePath(const QString &name) const
{
    return QDir(m_options.homeDir).filePath(name);
}

// Tries the hand-off pack first, if one is described, and otherwise reads config.yaml from the
// home. Data problems and a missing home return before anything changes, and the running document
// is replaced only once a new one has been read.
CoreSession::Reply CoreSession::setupConfig(const Json &data)
{
    const Json params = decodedParams(data);
    if (!params.is_object())
        return Reply{"setupConfig: data is not a JSON object", {}};
    if (m_options.homeDir.isEmpty())
        return Reply{"setupConfig: core is not initialised (no home directory)", {}};
    QHash<QString, QString> selection;
    // Maps a group's name to the chosen proxy's name. Entries whose value is not a string are
    // skipped, and a missing map leaves the selection empty.
    if (const auto map = params.find("selected-map"); map != params.end() && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it)
            if (it->is_string())
                selection.insert(fromStd(it.key()), fromStd(it->get<std::string>()));

    // The order is fixed: the summary is recorded while the document is still here, since apply
    // takes it by move, and the selection is made after apply so that it meets the new document.
    // What apply hands back is kept for a later release.
    auto applyDocument = [&](Json document) {
        recordApplied(document);
        releaseLater(m_document.apply(std::move(document)));
        m_document.select(selection);
        pushLog(QStringLiteral("info"), QStringLiteral("configuration applied"));
        // The app logs the core's stderr, so its log tells what the core runs with.
        std::fprintf(stderr, "[stand-in core] applied %s\n", m_document.scalarSettings().dump().c_str());
        std::fflush(stderr);
    };

    const auto handoff = params.find("handoff");
    if (handoff != params.end() && handoff->is_object()) {
        const QString session = text(*handoff, "session");
        const qint64 gen = handoff->value("gen", qint64(0));
        // Within one session only a higher generation is accepted: after 5, both 5 and 4 are
        // superseded and 6 is read. Another session starts over with any number, and an empty
        // session name skips the check. A superseded request changes nothing, not even the
        // selection.
        if (!session.isEmpty() && session == m_handoffSession && gen <= m_handoffGen)
            return Reply{"@handoff:v1:superseded", {}};
        const QString name = text(*handoff, "name");
        // Starts out as a refusal, so a descriptor with the wrong version, format or name takes
        // the same failure path as a pack that cannot be read.
        Expected<Json, QString> opened = unexpected(QStringLiteral("hand-off descriptor refused"));
        if (handoff->value("v", 0) == 1 && text(*handoff, "format") == QStringLiteral("gzip-aesgcm-v1") &&
            CoreDocument::isSafePackName(name))
            opened = CoreDocument::readPack(homePath(name), text(*handoff, "key"));
        if (opened) {
            // Remembered only after the pack was read, so a failed hand-off can be sent again with
            // the same generation.
            m_handoffSession = session;
            m_handoffGen = gen;
            applyDocument(std::move(*opened));
            return Reply{"@handoff:v1:consumed", {}};
        }
        std::fprintf(stderr, "[stand-in core] hand-off failed: %s\n", qPrintable(opened.error()));
        // With no config.yaml to fall back on, the reply asks the app for the legacy way. If the
        // file exists, control runs on below and the request is answered like one without a
        // hand-off.
        if (!QFile::exists(homePath(QStringLiteral("config.yaml"))))
            return Reply{"@handoff:v1:legacy-required", {}};
    }
    auto fixed = CoreDocument::readFile(homePath(QStringLiteral("config.yaml")));
    if (!fixed)
        return Reply{toStd(fixed.error()), {}};
    applyDocument(std::move(*fixed));
    return Reply{"", {}};
}

// Takes the document by value, so callers move it in to avoid a copy. Scalars and empty containers
// cost little to free and simply end with this call.
void CoreSession::releaseLater(Json document)
{
    if (document.is_structured() && !document.empty())
        m_spent.push_back(std::move(document));
}

void CoreSession::releaseSpentOnceWritten()
{
    // At 50,000 proxies freeing a document's tree takes a tenth of the time
    // reading it took: the answer goes out first. (Freed on this thread: a
    // second thread would make every allocation of the next read take the
    // allocator's lock.)
    if (m_spent.empty() || (m_socket && m_socket->bytesToWrite() > 0))
        return;
    m_spent.clear();
}

void CoreSession::recordApplied(const Json &document) const
{
    if (m_options.appliedLog.isEmpty())
        return;
    QFile log(m_options.appliedLog);
    // A log that cannot be opened is only reported on stderr; the configuration is still applied.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "[stand-in core] applied log %s: %s\n", qPrintable(m_options.appliedLog),
                     qPrintable(log.errorString()));
        return;
    }
    log.write(QByteArray::fromStdString(CoreDocument::summary(document).dump()) + '\n');
}

Expected<Json, QString> CoreSession::readNamed(const Json &data) const
{
    if (!data.is_string())
        return unexpected(QStringLiteral("expected a path or a descriptor text"));
    const QString named = fromStd(data.get<std::string>());
    // The same text may be a path or a descriptor. A path such as "/tmp/a.yaml" does not parse as
    // JSON, so it is no object and falls through to readFile, which gets it exactly as sent.
    const Json descriptor = Json::parse(data.get<std::string>(), nullptr, false);
    if (descriptor.is_object() && descriptor.contains("vault")) {
        const Json &vault = descriptor["vault"];
        const QString name = text(vault, "name");
        // The name is checked before it is joined to the home directory, as in setupConfig.
        if (text(vault, "format") != QStringLiteral("gzip-aesgcm-v1") || !CoreDocument::isSafePackName(name))
            return unexpected(QStringLiteral("vault descriptor refused"));
        return CoreDocument::readPack(homePath(name), text(vault, "key"));
    }
    return CoreDocument::readFile(named);
}

// Replies through send on its own, at once or when the network answers, and so bypasses the reply
// faults in handle. A delay of -1 means the test failed.
void CoreSession::testDelay(const Json &data, const QString &id)
{
    const Json params = decodedParams(data);
    const QString proxy = text(params, "proxy-name");
    const QString testUrl = text(params, "test-url");
    const int timeoutMs = params.is_object() ? params.value("timeout", 5000) : 5000;
    // Only plain http counts, and only to a loopback host unless remote hosts are allowed. The
    // test runs on the original URL and again on its replacement.
    const auto dialable = [this](const QUrl &u) {
        return u.scheme() == QStringLiteral("http") && (m_options.allowRemote || MixedPort::isLoopbackHost(u.host()));
    };
    QUrl url(testUrl);
    // The reply still names the URL the app asked for.
    if (!dialable(url) && !m_options.unreachableTestUrl.isEmpty())
        url = QUrl(m_options.unreachableTestUrl);
    // Captures by value, since it can run long after this method has returned. The result is sent
    // as JSON text inside "data".
    auto finish = [this, id, proxy, testUrl](qint64 value) {
        send(QStringLiteral("asyncTestDelay"),
             Json{{"name", toStd(proxy)}, {"url", toStd(testUrl)}, {"value", value}}.dump(), id);
    };
    const CoreFaults::ProxyVerdict verdict = m_options.faults.current().proxyVerdict(proxy);
    // Sends nothing at all, so the app has to run into its own time limit.
    if (verdict.kind == CoreFaults::ProxyVerdict::silent)
        return;
    // A dead proxy or a fixed delay is answered at once, without opening a connection.
    if (verdict.kind != CoreFaults::ProxyVerdict::measure) {
        finish(verdict.kind == CoreFaults::ProxyVerdict::dead ? -1 : verdict.delayMs);
        return;
    }
    if (!dialable(url)) {
        finish(-1);
        return;
    }
    auto *socket = new QTcpSocket(this);
    auto *timer = new QElapsedTimer;
    timer->start();
    // Shared by the copies of complete held by the reply, error and timeout handlers: the first to
    // fire answers, and the others find it set.
    auto done = std::make_shared<bool>(false);
    auto complete = [socket, timer, done, finish](qint64 value) {
        if (*done)
            return;
        *done = true;
        delete timer;
        socket->abort();
        socket->deleteLater();
        finish(value);
    };
    connect(socket, &QTcpSocket::connected, socket, [socket, url] {
        const QByteArray path =
            url.path(QUrl::FullyEncoded).isEmpty() ? QByteArray("/") : url.path(QUrl::FullyEncoded).toLatin1();
        socket->write("HEAD " + path + " HTTP/1.1\r\nHost: " + url.host().toLatin1() + "\r\nConnection: close\r\n\r\n");
    });
    // The delay covers connecting and the wait for the first bytes of the reply. It is at least 1,
    // so a reply within the first millisecond is not reported as 0. The time is read before
    // complete deletes the timer.
    connect(socket, &QTcpSocket::readyRead, socket, [timer, complete] { complete(qMax<qint64>(1, timer->elapsed())); });
    connect(socket, &QTcpSocket::errorOccurred, socket, [complete](QAbstractSocket::SocketError) { complete(-1); });
    // The socket is the timer's context, so a timeout still pending goes away once the socket is
    // deleted.
    QTimer::singleShot(timeoutMs, socket, [complete] { complete(-1); });
    socket->connectToHost(url.host(), quint16(url.port(80)));
}

// Without a connected socket the message is dropped, not queued. The code key is left out when
// none is given. Compact JSON escapes line breaks inside strings, so the line end added here is
// the only one.
void CoreSession::send(const QString &method, const Json &data, const QString &id, std::optional<int> code)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    Json reply = Json::object();
    reply["method"] = toStd(method);
    reply["data"] = data;
    reply["id"] = toStd(id);
    if (code)
        reply["code"] = *code;
    m_socket->write(QByteArray::fromStdString(reply.dump()) + '\n');
}

// Spares building and copying a tree for large data. The text must be valid JSON without raw line
// breaks, because it goes in unchecked and the app reads line by line. Method and id still pass
// through Json, which quotes and escapes them.
void CoreSession::sendText(const QString &method, const std::string &dataText, const QString &id,
                           std::optional<int> code)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    // The bytes send() writes for the same data: the envelope's keys in the
    // same order, the data's text in place.
    std::string line = "{\"method\":" + Json(toStd(method)).dump() + ",\"data\":";
    line += dataText;
    line += ",\"id\":" + Json(toStd(id)).dump();
    if (code)
        line += ",\"code\":" + std::to_string(*code);
    line += "}\n";
    m_socket->write(line.data(), qint64(line.size()));
}

// An event is told from a reply by the method "message" and the empty id, with its type and
// content nested inside "data".
void CoreSession::pushEvent(const char *type, const Json &data)
{
    send(QStringLiteral("message"), Json{{"type", type}, {"data", data}}, QString());
}

void CoreSession::pushLog(const QString &level, const QString &payload)
{
    // Lines pushed before startLog or after stopLog are lost, not kept for later.
    if (!m_logging)
        return;
    pushEvent("log",
              Json{{"LogLevel", toStd(level)},
                   {"Payload", toStd(payload)},
                   {"dateTime", toStd(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))}});
}

} // namespace bw::standin
