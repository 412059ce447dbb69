/*
 * Lists the other devices whose connections go through the core, with byte sums and first and last
 * seen times. While allow-lan is on, a timer starts polls; each one takes this machine's own
 * addresses from a cache, fetches the open connections, merges them with the previous list and
 * publishes the result if it differs. Polls are coroutines that may still be waiting when stop()
 * or the destructor runs, so after a wait they check a liveness token and the session number
 * before they touch members.
 */
#include "diagnostics/lan_client_tracker.h"

#include "core/core_client.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/local_addresses.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <exception>

namespace bw {

namespace {

constexpr auto kLogTag = "[LanClientTracker] ";

// The four numbers of a dotted quad, each 0..255 written in digits only.
std::optional<std::array<int, 4>> dottedQuad(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        // The split keeps empty parts, so "1..2.3" has four and is refused here. The limit of
        // three characters keeps the value at 999 or less, so the sum cannot overflow.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        out[i] = value;
    }
    return out;
}

QDateTime timeOfMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

bool isLanClientAddress(const QString &ip, const QSet<QString> &local)
{
    if (ip.isEmpty() || local.contains(ip) || ip == QLatin1String("::1"))
        return false;
    const std::optional<std::array<int, 4>> quad = dottedQuad(ip);
    // Whatever is not a dotted quad is treated as IPv6, where only the link-local prefix is
    // refused, in either letter case.
    if (!quad)
        return !ip.toLower().startsWith(QLatin1String("fe80:"));
    const auto &q = *quad;
    if (q[0] == 127)
        return false;
    if (q[0] == 169 && q[1] == 254)
        return false;
    if (q[0] == 198 && (q[1] == 18 || q[1] == 19))
        return false;
    return true;
}

LanClientList buildLanClientList(const QSet<QString> &local, const QDateTime &now, const LanClientList &previous,
                                 const QList<TrackerInfo> &connections)
{
    struct Sums
    {
        qint64 upload = 0;
        qint64 download = 0;
    };
    QHash<QString, Sums> sums;
    QStringList order;
    for (const TrackerInfo &c : connections) {
        const QString ip = c.metadata.sourceIP.trimmed();
        if (!isLanClientAddress(ip, local))
            continue;
        auto it = sums.find(ip);
        if (it == sums.end()) {
            it = sums.insert(ip, {});
            order.append(ip);
        }
        it->upload += c.upload;
        it->download += c.download;
    }

    // The pointers lead into previous, which must stay unchanged until the merge is done.
    QHash<QString, const LanClient *> before;
    for (const LanClient &client : previous)
        before.insert(client.ip, &client);

    LanClientList out;
    out.reserve(order.size() + previous.size());
    for (const QString &ip : order) {
        const Sums &s = sums[ip];
        const LanClient *seen = before.value(ip, nullptr);
        out.append(LanClient{ip, seen ? seen->firstSeen : now, now, s.upload, s.download});
    }
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // A client without connections keeps its last sums and times until its lastSeen is
    // kLanClientRetentionMs old; at exactly that age it is dropped.
    for (const LanClient &client : previous)
        if (!sums.contains(client.ip) && nowMs - client.lastSeen.toMSecsSinceEpoch() < kLanClientRetentionMs)
            out.append(client);
    // Oldest first, so rows keep their place between polls. Clients first seen in the same poll
    // share one time, and the stable sort leaves them in connection order.
    std::stable_sort(out.begin(), out.end(),
                     [](const LanClient &a, const LanClient &b) { return a.firstSeen < b.firstSeen; });
    return out;
}

bool sameLanClientList(const LanClientList &a, const LanClientList &b)
{
    if (&a == &b)
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const LanClient &x = a[i];
        const LanClient &y = b[i];
        // lastSeen counts too: a connected client gets a new one at each poll, so mostly lists
        // that are empty or hold only retained clients compare equal.
        if (x.ip != y.ip || x.uploadBytes != y.uploadBytes || x.downloadBytes != y.downloadBytes
            || x.firstSeen != y.firstSeen || x.lastSeen != y.lastSeen)
            return false;
    }
    return true;
}

LanClientTracker::LanClientTracker(CoreClient *core) : m_core(core) {}

LanClientTracker::~LanClientTracker()
{
    *m_alive = false;
    // The listener goes before the timer, so a settings change cannot start a new one.
    m_allowLan = {};
    m_timer.reset();
}

LanClientTracker &LanClientTracker::instance()
{
    static LanClientTracker tracker;
    return tracker;
}

CoreClient &LanClientTracker::core()
{
    return m_core ? *m_core : CoreClient::instance();
}

bool LanClientTracker::allowLanOn() const
{
    return m_container != nullptr && m_container->read(patchClashConfigProvider).allowLan;
}

void LanClientTracker::start(ProviderContainer &container)
{
    if (m_active)
        return;
    // Both are set before listen(), because fireImmediately can call onAllowLan() at once, and
    // startLanPolling() does nothing while m_active is false.
    m_container = &container;
    m_active = true;
    ListenOptions options;
    options.fireImmediately = true;
    m_allowLan = container.listen(patchClashConfigProvider.select([](const ClashConfig &c) { return c.allowLan; }),
                                  [this](const bool &, const bool &on) { onAllowLan(on); }, options);
}

void LanClientTracker::stop()
{
    m_active = false;
    m_paused = false;
    m_timer.reset();
    m_allowLan = {};
    m_container = nullptr;
    // Makes a waiting poll stale. It will then leave m_polling alone, so the flag is cleared here
    // and a new start() can poll at once.
    ++m_session;
    m_polling = false;
    publishEmpty();
    setLastReportedCount(0);
    m_localAddresses.clear();
    m_localReadAtMs.reset();
}

// The list stays as it is, and a poll already under way may still publish, since the session does
// not change.
void LanClientTracker::pause()
{
    m_paused = true;
    m_timer.reset();
}

void LanClientTracker::resume()
{
    if (!m_active)
        return;
    m_paused = false;
    // Addresses may have changed during the pause, so the next poll reads them again; the old set
    // remains as the fallback if that fails.
    m_localReadAtMs.reset();
    if (allowLanOn())
        startLanPolling();
}

void LanClientTracker::onAllowLan(bool on)
{
    if (on) {
        startLanPolling();
        return;
    }
    m_timer.reset();
    publishEmpty();
}

void LanClientTracker::startLanPolling()
{
    // An existing timer means polling already runs, so repeated calls never add a second one.
    if (!m_active || m_paused || m_timer)
        return;
    m_timer = clock().periodic(kLanPollIntervalMs, [this] { QCoro::Task<void> polling = pollLanClients(); });
    // The first poll need not wait a full interval. The coroutine runs on after its Task object is
    // dropped.
    QCoro::Task<void> polling = pollLanClients();
}

void LanClientTracker::publishEmpty()
{
    if (!m_list.value().isEmpty())
        m_list.set({});
}

QCoro::Task<QSet<QString>> LanClientTracker::readLocalAddresses()
{
    const qint64 now = clock().nowMs();
    // A copy on purpose: the task's co_return of a plain lvalue moves from it.
    if (m_localReadAtMs && now - *m_localReadAtMs < kLanLocalAddressCacheMs)
        co_return QSet<QString>(m_localAddresses);
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 session = m_session;
    QString failure;
    const std::optional<QSet<QString>> read =
        co_await collectLocalAddresses([&failure](const QString &error) { failure = error; });
    // The token is tested first, as m_session is gone with the object. A stale read returns its
    // result without writing to the cache.
    if (!alive.lock() || session != m_session)
        co_return read.value_or(QSet<QString>{QStringLiteral("127.0.0.1"), QStringLiteral("::1")});
    if (read) {
        m_localAddresses = *read;
        m_localReadAtMs = clock().nowMs();
    } else if (m_localAddresses.isEmpty()) {
        // Never read: loopback only, for a full minute.
        appLog(QLatin1String(kLogTag) + QStringLiteral("local addresses unavailable: ") + failure, LogLevel::info);
        m_localAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
        m_localReadAtMs = clock().nowMs();
    }
    // A later failure keeps the last set and its old time: the next poll
    // tries again.
    co_return QSet<QString>(m_localAddresses);
}

QCoro::Task<void> LanClientTracker::pollLanClients()
{
    // A tick that arrives during a slow poll is dropped, not queued.
    if (m_polling || !m_active || m_paused)
        co_return;
    m_polling = true;
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 session = m_session;
    const auto current = [&] { return alive.lock() && session == m_session; };
    try {
        if (!allowLanOn()) {
            publishEmpty();
            m_polling = false;
            co_return;
        }
        const QSet<QString> local = co_await readLocalAddresses();
        // Leaves without clearing m_polling, which may by now belong to a poll of a newer session.
        if (!current())
            co_return;
        const ConnectionsSnapshot snapshot = co_await core().getConnections();
        if (!current())
            co_return;
        // A failed or refused reply keeps the list as it is; a reply that
        // arrives after allow-lan went off must not refill the emptied list.
        if (snapshot.ok && allowLanOn()) {
            LanClientList next =
                buildLanClientList(local, timeOfMs(clock().nowMs()), m_list.value(), snapshot.connections);
            if (!sameLanClientList(next, m_list.value()))
                m_list.set(std::move(next));
        }
    } catch (const std::exception &e) {
        if (!current())
            co_return;
        appLog(QLatin1String(kLogTag) + QStringLiteral("poll failed: ") + QString::fromUtf8(e.what()),
               LogLevel::warning);
    } catch (...) {
        if (!current())
            co_return;
        appLog(QLatin1String(kLogTag) + QStringLiteral("poll failed: unknown error"), LogLevel::warning);
    }
    // Reached after success, a refused reply or a logged error alike, so one failed poll does not
    // block the next.
    m_polling = false;
}

} // namespace bw
