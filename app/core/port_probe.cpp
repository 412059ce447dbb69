/*
 * Finds out whether a local port is taken before a listener is bound to it. PortProbe asks
 * PortSampler for samples, and each sample joins a loopback connect with a trial bind, both made
 * through PortSocketSteps. The evidence becomes an occupied, free or unknown verdict, and occupied
 * must survive a second look. A generation counter, raised by every new observation and by a
 * reset, makes an older run that is still waiting drop its result. ownership() then answers from
 * the stored verdict, and the last observation is kept apart for the JSON report.
 */
#include "core/port_probe.h"

#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "platform/with_timeout.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <memory>

namespace bw {

namespace {

QString name(ConnectEvidence e)
{
    return toQString(memberName(e));
}

QString name(BindEvidence e)
{
    return toQString(memberName(e));
}

QString verdictName(const std::optional<bool> &verdict)
{
    if (!verdict)
        return QStringLiteral("unknown");
    return *verdict ? QStringLiteral("occupied") : QStringLiteral("free");
}

// Local time to the millisecond with no zone offset, so a reader must know the machine's zone to
// compare it.
std::string isoText(const QDateTime &t)
{
    return toStd(t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

// Takes the code as an argument because strerror and string building may change errno. Only
// ETIMEDOUT sets the time-out flag.
SocketStepResult osError(int code)
{
    return SocketStepResult{false, code, QString::fromLocal8Bit(std::strerror(code)), code == ETIMEDOUT};
}

// The code and the lower-cased text a classification reads.
QString errorTextOf(const SocketStepResult &r)
{
    if (!r.osCode)
        return r.message;
    // Gives for instance "Connection refused (errno = 111)". The callers lower-case it before they
    // search it.
    return r.message + QStringLiteral(" (errno = ") + QString::number(*r.osCode) + QLatin1Char(')');
}

// A missing code matches nothing, which leaves the decision to the text search beside each call.
bool codeIn(const std::optional<int> &code, std::initializer_list<int> codes)
{
    if (!code)
        return false;
    for (int c : codes)
        if (*code == c)
            return true;
    return false;
}

// Owns one descriptor, so every early co_return of a connect attempt still closes it. A negative
// value means nothing was opened.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString PortSample::toString() const
{
    QString out = QStringLiteral("connect=") + name(connect) + QStringLiteral(" bind=") + name(bind);
    if (!detail.isEmpty())
        out += QStringLiteral(" detail=") + detail;
    return out;
}

Json portObservationToJson(const PortObservation &o)
{
    QStringList details;
    if (!o.initial.detail.isEmpty())
        details.append(o.initial.detail);
    if (o.confirm && !o.confirm->detail.isEmpty())
        details.append(o.confirm->detail);
    QString detail = details.join(QStringLiteral(" | "));
    // The cut comes after joining, so both samples share the 200 characters. A longer text ends up
    // as 201 with the ellipsis.
    if (detail.size() > 200)
        detail = detail.left(200) + QStringLiteral("…");

    Json j = Json::object();
    j["schema_version"] = 1;
    j["observation_id"] = o.id;
    j["observed_port"] = o.port;
    j["pre_bind_verdict"] = toStd(verdictName(o.verdict));
    j["connect_evidence"] = toStd(name(o.initial.connect));
    j["bind_evidence"] = toStd(name(o.initial.bind));
    // The confirm keys are present even without a confirming sample, as null, so the set of keys
    // stays the same.
    j["confirm_connect_evidence"] = o.confirm ? Json(toStd(name(o.confirm->connect))) : Json(nullptr);
    j["confirm_bind_evidence"] = o.confirm ? Json(toStd(name(o.confirm->bind))) : Json(nullptr);
    j["detail"] = toStd(detail);
    j["observed_at"] = isoText(o.observedAt);
    j["g1_write_skipped"] = o.g1WriteSkippedAt.has_value();
    j["skipped_at"] = o.g1WriteSkippedAt ? Json(isoText(*o.g1WriteSkippedAt)) : Json(nullptr);
    return j;
}

// --- the operating system's sockets ---------------------------------------

QCoro::Task<SocketStepResult> PortSocketSteps::connectLoopback(int port)
{
    // Non-blocking, so a connect that gets no answer waits in the event loop below and does not
    // hold up the thread.
    Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        co_return osError(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
        co_return SocketStepResult{true, {}, {}, false};
    // EINPROGRESS only means the attempt is under way. Another error is already the final answer.
    if (errno != EINPROGRESS)
        co_return osError(errno);

    // Bounded here as well, so an abandoned wait does not keep the socket.
    QSocketNotifier notifier(s.fd, QSocketNotifier::Write);
    OneShot<bool> writable;
    // The lambda holds a copy of the one-shot, and completing that copy wakes the wait below. The
    // notifier is declared after the socket, so it is destroyed before the descriptor closes.
    QObject::connect(&notifier, &QSocketNotifier::activated, [writable]() mutable { writable.complete(true); });
    if (!co_await writable.wait(PortSampler::kConnectLimitMs))
        co_return osError(ETIMEDOUT);
    // A socket turns writable when a connect fails as well as when it succeeds. SO_ERROR tells the
    // two apart, with 0 for connected.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        co_return osError(errno);
    if (error != 0)
        co_return osError(error);
    co_return SocketStepResult{true, {}, {}, false};
}

QCoro::Task<SocketStepResult> PortSocketSteps::bindAndClose(QString address, int port)
{
    const bool v6 = address.contains(QLatin1Char(':'));
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        co_return osError(errno);
    // The core's own listener reuses the address, so connections of an
    // earlier run still waiting out their close do not keep it from binding;
    // the probe asks the same question, or a quick restart would read a
    // free port as taken and skip the system proxy.
    const int reuse = 1;
    // rc carries the first failure through the chain: after a failed step neither bind nor listen
    // runs, and errno still belongs to that step.
    int rc = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (rc == 0 && v6) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(quint16(port));
        ::inet_pton(AF_INET6, address.toLatin1().constData(), &addr.sin6_addr);
        rc = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    } else if (rc == 0) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr);
        rc = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    }
    // The port counts as bindable only when listening works too, as a real listener would need it
    // to.
    if (rc == 0)
        rc = ::listen(fd, 1);
    if (rc != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        co_return osError(error);
    }
    // This result has no code, and its "close: " prefix is what bindOnce recognises. Change both
    // together.
    if (::close(fd) != 0)
        co_return SocketStepResult{false, {}, QStringLiteral("close: ") + QString::fromLocal8Bit(std::strerror(errno)),
                                   false};
    co_return SocketStepResult{true, {}, {}, false};
}

PortSocketSteps &portSocketSteps()
{
    static PortSocketSteps real;
    return installedPortSocketSteps().currentOr(real);
}

// --- samples ----------------------------------------------------------------

QCoro::Task<PortSample> PortSampler::sample(int port, bool wide, bool runBind)
{
    // Samples of one port run one after another, since a trial listener of one could look like a
    // foreign one to the next. Each call takes the last tail and puts its own in its place before
    // it first waits. With calls A, B and C, B waits for A and C for B, while other ports go
    // ahead.
    const std::optional<OneShot<bool>> previous =
        m_tails.contains(port) ? std::optional<OneShot<bool>>(m_tails.value(port)) : std::nullopt;
    OneShot<bool> tail;
    m_tails.insert(port, tail);
    if (previous && !previous->isSettled())
        co_await *previous;

    std::exception_ptr error;
    PortSample result;
    // An exception is held back until the tail is completed, otherwise the calls queued behind
    // this one would wait forever.
    try {
        result = co_await samplePort(port, wide, runBind);
    } catch (...) {
        error = std::current_exception();
    }
    tail.complete(true);
    // Removed only while it is still the last in the queue. If a later call has put in its own
    // tail, that entry must stay for the next one to wait on.
    if (m_tails.contains(port) && m_tails.value(port).sameAs(tail))
        m_tails.remove(port);
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<PortSample> PortSampler::samplePort(int port, bool wide, bool runBind)
{
    PortSample s;
    s.connect = co_await probeConnect(port, s.detail);
    // An accepted connect already proves a listener, so the bind is left out and reported as
    // notRun.
    s.bind = (!runBind || s.connect == ConnectEvidence::reachable) ? BindEvidence::notRun
                                                                     : co_await probeBind(port, wide, s.detail);
    if (s.connect == ConnectEvidence::failed || s.bind == BindEvidence::failed)
        appLog(QStringLiteral("[port-probe] port=") + QString::number(port) + QStringLiteral(" sample degraded: ") +
                   s.toString(),
               LogLevel::warning);
    co_return s;
}

QCoro::Task<ConnectEvidence> PortSampler::probeConnect(int port, QString &detail)
{
    std::optional<SocketStepResult> r;
    try {
        r = co_await withTimeout(portSocketSteps().connectLoopback(port), kConnectLimitMs);
    } catch (const std::exception &e) {
        detail += QStringLiteral("connect: ") + QString::fromUtf8(e.what()) + QStringLiteral("; ");
        co_return ConnectEvidence::failed;
    }
    // A connect that hangs (a filtering firewall) ends like a platform time-out.
    if (!r || r->timedOut)
        co_return ConnectEvidence::timedOut;
    if (r->ok)
        co_return ConnectEvidence::reachable;
    const QString text = errorTextOf(*r).toLower();
    // Codes are checked along with text because a result may come without a code. Refusal and
    // time-out are ordinary answers and add nothing to detail.
    if (codeIn(r->osCode, {61, 111, 10061}) || text.contains(QLatin1String("refused")))
        co_return ConnectEvidence::refused;
    if (codeIn(r->osCode, {60, 110, 10060}) || text.contains(QLatin1String("timed out")) ||
        text.contains(QLatin1String("timeout")))
        co_return ConnectEvidence::timedOut;
    detail += QStringLiteral("connect: ") + errorTextOf(*r) + QStringLiteral("; ");
    co_return ConnectEvidence::failed;
}

// Narrow mode tries only 127.0.0.1. Wide mode tries the IPv4 wildcard first and goes on to IPv6
// only if that was bindable.
QCoro::Task<BindEvidence> PortSampler::probeBind(int port, bool wide, QString &detail)
{
    if (!wide)
        co_return co_await bindOnce(QStringLiteral("127.0.0.1"), port, detail);
    const BindEvidence first = co_await bindOnce(QStringLiteral("0.0.0.0"), port, detail);
    if (first != BindEvidence::bindable)
        co_return first;
    const BindEvidence second = co_await bindOnce(QStringLiteral("::"), port, detail);
    // Only an address in use on "::" overrules the IPv4 success. Another failure, such as a
    // machine without IPv6, still counts as bindable.
    co_return second == BindEvidence::addressInUse ? BindEvidence::addressInUse : BindEvidence::bindable;
}

QCoro::Task<BindEvidence> PortSampler::bindOnce(QString address, int port, QString &detail)
{
    std::optional<SocketStepResult> r;
    try {
        // A bind that completes late closes its own socket; its answer is dropped.
        r = co_await withTimeout(portSocketSteps().bindAndClose(address, port), kBindLimitMs);
    } catch (const std::exception &e) {
        detail += QStringLiteral("bind: ") + QString::fromUtf8(e.what()) + QStringLiteral("; ");
        co_return BindEvidence::failed;
    }
    if (!r) {
        detail += QStringLiteral("bind: timed out after 1000ms; ");
        co_return BindEvidence::failed;
    }
    if (r->ok)
        co_return BindEvidence::bindable;
    // Binding and listening worked, but the probe's own socket may not have been released, so the
    // port is not reported as bindable.
    if (!r->osCode && r->message.startsWith(QLatin1String("close: "))) {
        appLog(QStringLiteral("[port-probe] transient listener close failed → failed (host=") + address +
                   QStringLiteral(" port=") + QString::number(port) + QStringLiteral("): ") + r->message,
               LogLevel::warning);
        co_return BindEvidence::failed;
    }
    const QString text = errorTextOf(*r).toLower();
    if (codeIn(r->osCode, {48, 98, 10013, 10048}) || text.contains(QLatin1String("in use")))
        co_return BindEvidence::addressInUse;
    detail += QStringLiteral("bind: ") + errorTextOf(*r) + QStringLiteral("; ");
    co_return BindEvidence::failed;
}

// --- the observation ----------------------------------------------------------

QCoro::Task<void> PortProbe::observeBeforeBind(int port, bool wide, bool confirmThreeTimes)
{
    // Raised even for a port below 1, so an observation still running cannot store its verdict
    // after the clearing below.
    const qint64 e = ++m_generation;
    if (port < 1) {
        m_verdict.reset();
        m_observedPort.reset();
        co_return;
    }
    QString failure;
    try {
        co_await observe(e, port, wide, confirmThreeTimes);
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A failure that arrives after a newer observation or a reset leaves the stored state alone
    // and is only logged.
    if (m_generation == e) {
        m_verdict.reset();
        m_observedPort.reset();
    }
    appLog(QStringLiteral("[proxy-ownership] pre-bind probe failed → unknown: ") + failure, LogLevel::warning);
}

QCoro::Task<void> PortProbe::observe(qint64 e, int port, bool wide, bool confirmThreeTimes)
{
    const PortSample first = co_await m_sampler->sample(port, wide, true);
    if (m_generation != e)
        co_return;

    // Stays empty, meaning unknown, when the evidence is inconclusive. Refused with bindable gives
    // free, refused with addressInUse gives occupied, and failed with bindable stays unknown.
    std::optional<bool> verdict;
    const bool quiet = first.connect == ConnectEvidence::refused || first.connect == ConnectEvidence::timedOut;
    if (first.connect == ConnectEvidence::reachable)
        verdict = true;
    else if (quiet && (first.bind == BindEvidence::bindable || first.bind == BindEvidence::notRun))
        verdict = false;
    else if (first.bind == BindEvidence::addressInUse)
        verdict = true;

    std::optional<PortSample> confirm;
    // Only an occupied verdict is checked again, because a listener that is just shutting down may
    // release the port within the pause.
    if (verdict == true) {
        const int rounds = confirmThreeTimes ? 3 : 1;
        for (int i = 0; i < rounds; ++i) {
            co_await clock().sleep(kConfirmPauseMs);
            // The generation is compared again after each wait, since another call may have taken
            // over meanwhile.
            if (m_generation != e)
                co_return;
            const PortSample again = co_await m_sampler->sample(port, wide, true);
            if (m_generation != e)
                co_return;
            confirm = again;
            const bool gone = again.connect == ConnectEvidence::refused || again.connect == ConnectEvidence::timedOut;
            // One free sample is enough to end the rounds. With three allowed, reachable and then
            // refused with bindable gives free after two. An inconclusive sample, such as failed
            // with failed, keeps the port occupied.
            if ((gone && (again.bind == BindEvidence::bindable || again.bind == BindEvidence::notRun)) ||
                again.bind == BindEvidence::bindable) {
                verdict = false;
                break;
            }
        }
    }

    // No wait separates these assignments, so verdict and port change together. An unknown verdict
    // clears the port, yet the observation is still recorded.
    m_verdict = verdict;
    m_observedPort = verdict ? std::optional<int>(port) : std::nullopt;
    m_lastObservation = PortObservation{e, port, verdict, first, confirm, clock().localNow(), std::nullopt};

    QString line = QStringLiteral("[proxy-ownership] pre-bind observe port=") + QString::number(port) +
                   QStringLiteral(" verdict=") + verdictName(verdict) + QStringLiteral(" initial(") + first.toString() +
                   QLatin1Char(')');
    if (confirm)
        line += QStringLiteral(" confirm(") + confirm->toString() + QLatin1Char(')');
    if (verdict == true)
        line += QStringLiteral(" (occupied ⇒ notOurs ⇒ G1 skips the system-proxy write)");
    appLog(line);
}

// Also cancels the effect of a running observation through the generation. The last observation
// stays available for the report.
void PortProbe::resetObservation()
{
    ++m_generation;
    m_verdict.reset();
    m_observedPort.reset();
}

// A free verdict gives unknown too, because it does not tell who holds the port later. The same
// goes for a port other than the observed one.
PortOwnership PortProbe::ownership(int port) const
{
    return (m_observedPort == port && m_verdict == true) ? PortOwnership::notOurs : PortOwnership::unknown;
}

// Stamps the last observation only if it was of this port, which turns g1_write_skipped true in
// the JSON. A repeated call moves the time forward.
void PortProbe::markG1WriteSkipped(int port)
{
    if (m_lastObservation && m_lastObservation->port == port)
        m_lastObservation->g1WriteSkippedAt = clock().localNow();
}

// One sampler for the process, since the queue for each port orders only the calls that share it.
PortSampler &portSampler()
{
    static PortSampler process;
    return process;
}

PortProbe &portProbe()
{
    static PortProbe process(portSampler());
    return installedPortProbe().currentOr(process);
}

} // namespace bw
