/*
 * Keeps the devices that go online through this machine within the account's device limit. Changes
 * of the user, the client list or the pins all lead to evaluate, which works out the addresses to
 * block and publishes them in the state. While that set is not empty, a periodic scan asks the
 * core for its connections and closes those that come from a blocked address. Start attaches the
 * listeners and stop undoes everything; a session number and a liveness token keep coroutines that
 * outlast either from touching the enforcer.
 */
#include "account/lan_quota_enforcer.h"

#include "account/auth_service.h"
#include "account/secure_storage.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/with_timeout.h"

#include <algorithm>
#include <utility>

namespace bw {

namespace {

constexpr auto kLogTag = "[LanQuotaEnforcer] ";

void logScanFailure(const QString &error)
{
    appLog(QLatin1String(kLogTag) + QStringLiteral("scan failed: ") + error, LogLevel::warning);
}

qint64 usedDevicesOf(const UserInfo &user, qint64 lanClients)
{
    // Takes the higher of two counts: with an effective count of 4, a device count of 2 and 3 LAN
    // clients it is max(4, 2 + 3) = 5.
    return std::max(user.effectiveDeviceCount, user.deviceCount + lanClients);
}

// Clears a flag however the scope is left.
class FlagScope final
{
public:
    explicit FlagScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};

} // namespace

QString lanPinnedIpsKey(qint64 userId)
{
    // The user id is part of the key, so accounts used on one machine keep separate pins.
    return QLatin1String(kLanPinnedIpsKeyPrefix) + QString::number(userId);
}

void saveLanPinnedIps(qint64 userId, const QSet<QString> &ips)
{
    if (userId <= 0)
        return;
    // A set has no fixed order; sorting makes equal sets store the same list.
    QStringList sorted(ips.cbegin(), ips.cend());
    sorted.sort();
    if (!preferences().setStringList(lanPinnedIpsKey(userId), sorted))
        appLog(QStringLiteral("[secure-storage] saveLanPinnedIps persist failed: prefs flush returned false"),
               LogLevel::warning);
}

// Devices elsewhere use up the allowance first and the LAN clients share the rest, pinned ones
// ahead, then the longest known. With limit 5, device count 2, effective count 4 and 4 clients, 6
// are in use, 2 of them elsewhere; 3 places remain and one client is over.
QSet<QString> lanClientsOverQuota(const std::optional<UserInfo> &user, const LanClientList &clients,
                                  const QSet<QString> &pinned)
{
    const qint64 n = clients.size();
    if (!user || user->deviceLimit <= 0 || n == 0)
        return {};
    const qint64 others = usedDevicesOf(*user, n) - n;
    const qint64 remaining = std::max<qint64>(0, user->deviceLimit - std::max<qint64>(0, others));
    if (n <= remaining)
        return {};
    // Pins give precedence, not exemption: with one place left and two pinned clients, the one
    // seen later is over. The stable sort keeps list order for equal times.
    LanClientList ordered = clients;
    std::stable_sort(ordered.begin(), ordered.end(), [&pinned](const LanClient &a, const LanClient &b) {
        const bool pinnedA = pinned.contains(a.ip);
        const bool pinnedB = pinned.contains(b.ip);
        if (pinnedA != pinnedB)
            return pinnedA;
        return a.firstSeen < b.firstSeen;
    });
    QSet<QString> over;
    for (qsizetype i = remaining; i < ordered.size(); ++i)
        over.insert(ordered[i].ip);
    // An address listed twice keeps its place if any of its entries does.
    for (qsizetype i = 0; i < remaining; ++i)
        over.remove(ordered[i].ip);
    return over;
}

// Leaves the blocked set and the acknowledgement for evaluate to fill in. The remaining places
// follow the same sum as lanClientsOverQuota, and the two must stay in step, or the keep boxes
// would offer room that the blocking does not grant.
LanQuotaState lanQuotaOf(const std::optional<UserInfo> &user, const LanClientList &clients)
{
    LanQuotaState state;
    if (!user)
        return state;
    const qint64 n = clients.size();
    state.deviceLimit = user->deviceLimit;
    state.usedDevices = usedDevicesOf(*user, n);
    state.lanShared = std::max(user->lanShareTotal, n);
    state.lanClients = n;
    state.remaining = user->deviceLimit > 0
                          ? std::max<qint64>(0, user->deviceLimit - std::max<qint64>(0, state.usedDevices - n))
                          : n;
    return state;
}

// The three things the enforcer follows while it runs, and its listener on each.
struct LanQuotaEnforcer::Listening
{
    // The sources are remembered, not owned, so that stop takes the listeners off the same objects
    // even if another client source has been installed since.
    ValueNotifier<LanClientList> *clients = nullptr;
    ValueNotifier<std::optional<UserInfo>> *user = nullptr;
    int clientsId = -1;
    int userId = -1;
    int pinnedId = -1;
};

LanQuotaEnforcer &LanQuotaEnforcer::instance()
{
    // What it follows is made first, so it is destroyed after the enforcer,
    // whose end takes its listeners off them.
    (void)AuthService::instance();
    (void)lanClientSource();
    static LanQuotaEnforcer enforcer;
    return installedLanQuotaEnforcer().currentOr(enforcer);
}

LanQuotaEnforcer::LanQuotaEnforcer(CoreClient *core) : m_core(core) {}

LanQuotaEnforcer::~LanQuotaEnforcer()
{
    stop();
}

CoreClient &LanQuotaEnforcer::core()
{
    // Looked up on each call when no client was passed in.
    return m_core ? *m_core : CoreClient::instance();
}

bool LanQuotaEnforcer::isScanScheduled() const
{
    return m_scanTimer && m_scanTimer->isActive();
}

void LanQuotaEnforcer::start()
{
    if (m_started)
        return;
    m_started = true;
    // Until then scans return without closing anything, while evaluation and the published state
    // already work.
    m_startupGraceUntil = clock().monotonicMs() + kStartupGraceMs;
    m_listening = std::make_unique<Listening>();
    m_listening->clients = &lanClientSource().lanClients();
    m_listening->user = &AuthService::instance().currentUser();
    m_listening->clientsId = m_listening->clients->listen([this](const LanClientList &) { evaluate(); });
    // The pins belong to a user, so they are reloaded before the evaluation that uses them.
    m_listening->userId = m_listening->user->listen([this](const std::optional<UserInfo> &) {
        reloadPinned();
        evaluate();
    });
    m_listening->pinnedId = m_pinned.listen([this](const LanPinnedClients &) { evaluate(); });
    // The listeners report only later changes; what is already there is taken in here, and
    // evaluated whether or not the reload altered the pins.
    reloadPinned();
    evaluate();
}

void LanQuotaEnforcer::stop()
{
    // A pause from before the start ends with the session too.
    m_paused = false;
    if (!m_started)
        return;
    // Scans and closes still waiting for the core carry the old number, and on return they see
    // that their session is over.
    ++m_epoch;
    m_started = false;
    cancelScan();
    if (m_listening) {
        m_listening->clients->unlisten(m_listening->clientsId);
        m_listening->user->unlisten(m_listening->userId);
        m_pinned.unlisten(m_listening->pinnedId);
        m_listening.reset();
    }
    // The listeners are gone by now, so clearing the pins does not start an evaluation.
    m_pinned.set(LanPinnedClients{});
    m_holdUntil.clear();
    m_closeFailures.clear();
    m_state.set(LanQuotaState{});
}

void LanQuotaEnforcer::pause()
{
    // Only the scans stop; evaluation goes on and the state keeps following the sources. The flag
    // also makes schedule refuse until resume.
    m_paused = true;
    cancelScan();
}

void LanQuotaEnforcer::resume()
{
    // Before a start this changes nothing, so an earlier pause stays in force.
    if (!m_started)
        return;
    m_paused = false;
    schedule();
}

void LanQuotaEnforcer::acknowledge()
{
    LanQuotaState next = m_state.value();
    // Lasts as long as something stays blocked; evaluate drops it once the set has been empty.
    next.acknowledged = true;
    m_state.set(std::move(next));
}

void LanQuotaEnforcer::setLanIpPinned(const QString &ip, bool pinned)
{
    LanPinnedClients next = m_pinned.value();
    // Without an owner in the loaded pins, the signed-in user becomes the owner; with no valid
    // user nothing is pinned or saved.
    if (!next.userId) {
        const std::optional<UserInfo> &user = AuthService::instance().currentUser().value();
        if (user)
            next.userId = user->id;
    }
    if (!next.userId || *next.userId <= 0)
        return;
    if (pinned)
        next.ips.insert(ip);
    else
        next.ips.remove(ip);
    // Copied because the value is moved into the notifier before the pins are saved.
    const qint64 userId = *next.userId;
    const QSet<QString> ips = next.ips;
    m_pinned.set(std::move(next));
    saveLanPinnedIps(userId, ips);
}

void LanQuotaEnforcer::reloadPinned()
{
    // Starts from an empty set, so without a user, or with another one, the previous user's pins
    // do not carry over.
    LanPinnedClients pins;
    const std::optional<UserInfo> &user = m_listening ? m_listening->user->value() : std::nullopt;
    if (user && user->id > 0) {
        pins.userId = user->id;
        // A missing or unreadable entry pins nothing.
        const std::optional<QStringList> stored = preferences().getStringList(lanPinnedIpsKey(user->id));
        for (const QString &ip : stored.value_or(QStringList())) {
            const QString trimmed = ip.trimmed();
            if (!trimmed.isEmpty())
                pins.ips.insert(trimmed);
        }
    }
    m_pinned.set(std::move(pins));
}

// An address found over the limit is held for a while, so changes in order do not free it at once.
// Say B is over while A is pinned and one place is left: when A's pin goes, the older B has the
// place and A is over, yet B stays blocked until an evaluation after its hold has ended.
void LanQuotaEnforcer::evaluate()
{
    // A stopped enforcer keeps the initial state it published.
    if (m_evaluating || !m_started || !m_listening)
        return;
    QSet<QString> blocked;
    {
        // Publishing the state can lead listeners back here, for instance by changing a pin; such
        // a nested call returns at once.
        const FlagScope evaluating(m_evaluating);
        const qint64 now = clock().monotonicMs();
        const std::optional<UserInfo> user = m_listening->user->value();
        const LanClientList clients = m_listening->clients->value();
        const QSet<QString> pinned = m_pinned.value().ips;
        const QSet<QString> over = lanClientsOverQuota(user, clients, pinned);

        QSet<QString> present;
        for (const LanClient &client : clients)
            present.insert(client.ip);
        // Drops the holds of clients that have left and those that ended long ago. Erasing yields
        // the next entry, so the iterator advances only when one is kept.
        for (auto it = m_holdUntil.begin(); it != m_holdUntil.end();) {
            if (!present.contains(it.key()) || it.value() + kHoldForgetMs < now)
                it = m_holdUntil.erase(it);
            else
                ++it;
        }
        if (m_holdUntil.size() > kMaxHolds) {
            QList<std::pair<qint64, QString>> byTime;
            for (auto it = m_holdUntil.cbegin(); it != m_holdUntil.cend(); ++it)
                byTime.append({it.value(), it.key()});
            // The holds that end first go first: three above the cap removes the three earliest.
            // Addresses over the limit now are entered afterwards, so the trimming cannot cost
            // them their hold.
            std::sort(byTime.begin(), byTime.end());
            for (qsizetype i = 0; i < byTime.size() - kMaxHolds; ++i)
                m_holdUntil.remove(byTime[i].second);
        }
        // Inserting replaces an older end time, so the hold runs anew with each evaluation that
        // finds the address over.
        for (const QString &address : over)
            m_holdUntil.insert(address, now + kHoldMs);

        const qint64 n = clients.size();
        const bool limited = user && user->deviceLimit > 0;
        if (limited && user->deviceLimit < usedDevicesOf(*user, n)) {
            blocked = over;
            for (auto it = m_holdUntil.cbegin(); it != m_holdUntil.cend(); ++it)
                if (!pinned.contains(it.key()) && present.contains(it.key()) && it.value() > now)
                    blocked.insert(it.key());
        } else if (limited) {
            // Once the whole account is within its limit, every hold is lifted without waiting for
            // its end.
            m_holdUntil.clear();
        }

        LanQuotaState next = lanQuotaOf(user, clients);
        next.blocked = blocked;
        const LanQuotaState &previous = m_state.value();
        // An acknowledgement covers one unbroken spell of blocking. If the set was empty before or
        // is empty now it is dropped, and the next block asks again.
        next.acknowledged = previous.acknowledged && !previous.blocked.isEmpty() && !blocked.isEmpty();
        m_state.set(std::move(next));
    }
    // Comes after publishing, since schedule reads the blocked set from the state; a listener may
    // also have stopped the enforcer, which schedule checks.
    if (blocked.isEmpty())
        cancelScan();
    else
        schedule();
}

void LanQuotaEnforcer::schedule()
{
    // A running timer is kept, not restarted, so frequent evaluations cannot keep putting off the
    // next scan.
    if (!m_started || m_paused || isScanScheduled() || m_state.value().blocked.isEmpty())
        return;
    m_scanTimer = clock().periodic(kScanIntervalMs, [this] { (void)scan(); });
}

void LanQuotaEnforcer::cancelScan()
{
    m_scanTimer.reset();
}

QCoro::Task<> LanQuotaEnforcer::scan()
{
    // A fetch can take longer than the interval; the timer's next call then leaves it to finish
    // alone.
    if (m_scanning)
        co_return;
    if (m_startupGraceUntil && clock().monotonicMs() < *m_startupGraceUntil)
        co_return;
    if (m_state.value().blocked.isEmpty()) {
        cancelScan();
        co_return;
    }
    // The enforcer may be destroyed during the wait, so after it this local token is tested before
    // any member is read.
    const std::weak_ptr<bool> alive = m_alive;
    const qint64 epoch = m_epoch;
    m_scanning = true;
    try {
        const ConnectionsSnapshot snapshot = co_await core().getConnections();
        if (alive.expired())
            co_return;
        if (epoch != m_epoch) {
            // Released here too, or the session started since could never scan.
            m_scanning = false;
            co_return;
        }
        if (!snapshot.ok) {
            logScanFailure(QStringLiteral("the core's connections could not be read"));
            m_scanning = false;
            co_return;
        }
        const qint64 now = clock().monotonicMs();
        // Failures count only within a time window, so an address skipped for too many of them is
        // tried again once enough have aged out.
        for (auto it = m_closeFailures.begin(); it != m_closeFailures.end();) {
            it->removeIf([now](qint64 at) { return at + kCloseFailureWindowMs < now; });
            if (it->isEmpty())
                it = m_closeFailures.erase(it);
            else
                ++it;
        }
        // The set as it stands now: the fetch may have outlived a change.
        const QSet<QString> blocked = m_state.value().blocked;
        for (const TrackerInfo &connection : snapshot.connections) {
            const QString address = connection.metadata.sourceIP.trimmed();
            if (!blocked.contains(address) || m_closeFailures.value(address).size() >= kMaxCloseFailures)
                continue;
            // Not awaited: one slow close must not hold up the others.
            ++m_closesStarted;
            (void)closeOne(connection.id, address, epoch);
        }
    } catch (...) {
        if (alive.expired())
            co_return;
        logScanFailure(exceptionText(std::current_exception()));
    }
    m_scanning = false;
}

// The texts are taken by value because the close can outlast the snapshot they come from.
QCoro::Task<> LanQuotaEnforcer::closeOne(QString id, QString address, qint64 epoch)
{
    const std::weak_ptr<bool> alive = m_alive;
    QString failure;
    try {
        const std::optional<std::optional<bool>> reply = co_await withTimeout(core().closeConnection(id), kCloseTimeoutMs);
        // An empty optional at either level counts as no answer and false as a refusal; only true
        // is a success.
        if (!reply || !*reply)
            failure = QStringLiteral("closeConnection of %1 (%2) got no answer").arg(id, address);
        else if (!**reply)
            failure = QStringLiteral("closeConnection of %1 (%2) was refused").arg(id, address);
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    if (failure.isEmpty() || alive.expired() || epoch != m_epoch)
        co_return;
    // Counted per address, not per connection: two refused connections of one device add two
    // failures.
    m_closeFailures[address].append(clock().monotonicMs());
    logScanFailure(failure);
}

// The enforcer must outlive this view, whose destructor takes the listener off it.
EnforcerLanQuotaView::EnforcerLanQuotaView(LanQuotaEnforcer &enforcer) : m_enforcer(enforcer)
{
    m_listener = m_enforcer.state().listen([this](const LanQuotaState &) { emit changed(); });
}

EnforcerLanQuotaView::~EnforcerLanQuotaView()
{
    m_enforcer.state().unlisten(m_listener);
}

QStringList EnforcerLanQuotaView::blockedDevices() const
{
    QStringList blocked(m_enforcer.state().value().blocked.cbegin(), m_enforcer.state().value().blocked.cend());
    // Sorted because the order of a set is arbitrary and could change between reads.
    blocked.sort();
    return blocked;
}

} // namespace bw
