/*
 * Remembers what a network service held before a write of ours and later turns that memory into
 * the commands that undo the write. One preference holds a JSON object with an entry per service
 * name. keepServiceSettingsBeforeWrite reads the service and fills its entry; it has to finish
 * before the write, since afterwards the service holds our values. planServiceClear reads the
 * service again, compares it with the entry and answers steps without running them. Position i
 * means the same kind in a read, a record and a plan, all following kProxyKinds.
 */
#include "system_proxy/kept_service_settings.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/unfinished_write.h"

#include <vector>

namespace bw {

namespace {

// These words are keys in the stored JSON. Changing one makes records already stored lose their
// proxies, because parseKeptServiceSettings stops at the first missing key.
const char *kindKey(ProxyKind kind)
{
    switch (kind) {
    case ProxyKind::web:
        return "web";
    case ProxyKind::secure:
        return "secure";
    case ProxyKind::socks:
        break;
    }
    return "socks";
}

// Entries that are not strings are left out and the rest stay in order: ["a", 1, "b"] gives a and
// b.
QStringList stringsOf(const Json &list)
{
    QStringList out;
    for (const Json &entry : list)
        if (entry.is_string())
            out.append(fromStd(entry.get<std::string>()));
    return out;
}

std::optional<ProxySlot> slotOf(const Json &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const auto enabled = stored.find("enabled");
    const auto server = stored.find("server");
    const auto port = stored.find("port");
    if (enabled == stored.end() || !enabled->is_boolean() || server == stored.end() || !server->is_string() ||
        port == stored.end() || !port->is_number_integer())
        return std::nullopt;
    // The range is checked on the 64-bit number, before it is narrowed to int: 0 and 65535 pass,
    // 65536 rejects the whole slot.
    const qint64 number = port->get<qint64>();
    if (number < 0 || number > 65535)
        return std::nullopt;
    return ProxySlot{enabled->get<bool>(), fromStd(server->get<std::string>()), int(number)};
}

Json allKept()
{
    try {
        const auto text = preferences().getString(QString::fromLatin1(kProxyOwnerBypassKey));
        if (!text)
            return Json::object();
        // With exceptions switched off, malformed text parses to a discarded value, which fails
        // is_object just as an array does. Callers therefore get an object in every case and can
        // look up or insert without checking.
        Json kept = Json::parse(toStd(*text), nullptr, false);
        return kept.is_object() ? kept : Json::object();
    } catch (...) {
        return Json::object();
    }
}

void storeAllKept(const Json &kept)
{
    try {
        // An empty object removes the preference instead of storing "{}"; allKept reads both the
        // same way.
        if (kept.empty())
            (void)preferences().remove(QString::fromLatin1(kProxyOwnerBypassKey));
        else
            (void)preferences().setString(QString::fromLatin1(kProxyOwnerBypassKey), fromStd(kept.dump()));
    } catch (...) {
    }
}

// Only server and port are compared, so a proxy of ours that is switched off still counts as ours.
// A slot without a server never does.
bool isOurs(const ProxySlot &slot, qint64 port, const QList<ServiceProxySetting> &leftovers)
{
    return slot.hasServer() && isOurProxySetting(ServiceProxySetting{slot.server, slot.port}, port, leftovers);
}

// Every kind of the service read at once, in the kinds' order.
template <typename Read>
QCoro::Task<QList<std::optional<ProxySlot>>> readEveryKind(QString service, Read read)
{
    // A QCoro task starts running when it is created, so all reads are under way before the first
    // is awaited. Results are collected in starting order, not finishing order, which keeps index
    // i tied to kProxyKinds[i].
    std::vector<QCoro::Task<std::optional<ProxySlot>>> reads;
    for (const ProxyKind kind : kProxyKinds)
        reads.push_back(read(service, kind));
    QList<std::optional<ProxySlot>> kinds;
    for (auto &running : reads)
        kinds.append(co_await running);
    co_return kinds;
}

QCoro::Task<QList<std::optional<ProxySlot>>> readSlots(const QString &service)
{
    return readEveryKind(service, [](const QString &s, ProxyKind kind) { return readProxySlot(s, kind); });
}

void logUnread(const QString &service, const QString &read, const QString &consequence)
{
    appLog(QStringLiteral("[proxy] keep: ") + read + QStringLiteral(" of '") + service +
               QStringLiteral("' failed twice before our write; nothing kept for it, ") + consequence,
           LogLevel::warning);
}

// What is kept is what the service held, never a guess: a read that fails
// (a tool busy or slow for a moment) is tried once more.
QCoro::Task<std::optional<ProxySlot>> readSlotToKeep(QString service, ProxyKind kind)
{
    std::optional<ProxySlot> slot = co_await readProxySlot(service, kind);
    if (!slot)
        slot = co_await readProxySlot(service, kind);
    if (!slot)
        logUnread(service, getProxyFlag(kind), QStringLiteral("so the clear leaves that proxy as it finds it"));
    co_return slot;
}

// Only a missing value counts as a failed read. A list that was read and is empty is a real
// answer, and is kept as such.
QCoro::Task<std::optional<QStringList>> readBypassToKeep(QString service)
{
    std::optional<QStringList> bypass = co_await readBypassDomains(service);
    if (!bypass)
        bypass = co_await readBypassDomains(service);
    if (!bypass)
        logUnread(service, QStringLiteral("-getproxybypassdomains"), QStringLiteral("so the clear empties the list"));
    co_return bypass;
}

} // namespace

Json keptServiceSettingsJson(const KeptServiceSettings &kept)
{
    Json out = Json::object();
    if (kept.bypass) {
        Json list = Json::array();
        for (const QString &entry : *kept.bypass)
            list.push_back(toStd(entry));
        out["bypass"] = std::move(list);
    }
    // Written only when there is one entry per kind. A record without proxies gets no "proxies"
    // key and so parses back to an empty list.
    if (kept.proxies.size() == qsizetype(std::size(kProxyKinds))) {
        Json proxies = Json::object();
        for (qsizetype i = 0; i < kept.proxies.size(); ++i) {
            const std::optional<ProxySlot> &slot = kept.proxies.at(i);
            // Indexing creates the key with a null value, so a kind without a slot is stored as
            // null. Parsing tells that apart from a missing key, which invalidates the list.
            Json &entry = proxies[kindKey(kProxyKinds[i])];
            if (slot)
                entry = {{"enabled", slot->enabled}, {"server", toStd(slot->server)}, {"port", slot->port}};
        }
        out["proxies"] = std::move(proxies);
    }
    return out;
}

std::optional<KeptServiceSettings> parseKeptServiceSettings(const Json &stored)
{
    if (stored.is_array())
        return KeptServiceSettings{stringsOf(stored), {}};
    if (!stored.is_object())
        return std::nullopt;
    KeptServiceSettings kept;
    if (const auto bypass = stored.find("bypass"); bypass != stored.end() && bypass->is_array())
        kept.bypass = stringsOf(*bypass);
    if (const auto proxies = stored.find("proxies"); proxies != stored.end() && proxies->is_object()) {
        QList<std::optional<ProxySlot>> kinds;
        for (const ProxyKind kind : kProxyKinds) {
            const auto entry = proxies->find(kindKey(kind));
            if (entry == proxies->end())
                break;
            if (entry->is_null()) {
                // The empty entry holds the kind's place; skipping it would shift the later kinds
                // and fail the count below.
                kinds.append(std::nullopt);
                continue;
            }
            const std::optional<ProxySlot> slot = slotOf(*entry);
            // Stopping early leaves the list short, which discards all of it. With a good web slot
            // and a secure port of 70000, only one kind is collected, so proxies stays empty while
            // the bypass list is still used.
            if (!slot)
                break;
            kinds.append(*slot);
        }
        // A damaged list is not guessed at: the service's proxies go off.
        if (kinds.size() == qsizetype(std::size(kProxyKinds)))
            kept.proxies = kinds;
    }
    return kept;
}

std::optional<KeptServiceSettings> keptServiceSettings(const QString &service)
{
    const Json kept = allKept();
    const auto it = kept.find(toStd(service));
    if (it == kept.end())
        return std::nullopt;
    return parseKeptServiceSettings(*it);
}

void keepServiceSettings(const QString &service, const KeptServiceSettings &settings)
{
    // The whole object is read again and written back, so the entries of other services survive;
    // an earlier entry of this service is replaced.
    Json kept = allKept();
    kept[toStd(service)] = keptServiceSettingsJson(settings);
    storeAllKept(kept);
}

void forgetServiceSettings(const QString &service)
{
    Json kept = allKept();
    if (kept.erase(toStd(service)) > 0)
        storeAllKept(kept);
}

QCoro::Task<void> keepServiceSettingsBeforeWrite(QString service, qint64 port, QStringList written)
{
    // Started here and awaited after the slots, so the bypass read runs beside them.
    QCoro::Task<std::optional<QStringList>> readingBypass = readBypassToKeep(service);
    const QList<std::optional<ProxySlot>> kinds = co_await readEveryKind(service, &readSlotToKeep);
    const std::optional<QStringList> bypass = co_await readingBypass;

    // One sign is enough: a bypass list equal to the written one, entry order included, or a
    // single slot of ours. An existing record then stays whole, even if another kind now holds a
    // foreign proxy. Without a record, a fresh one is built from whatever is not ours.
    bool ours = bypass && *bypass == written;
    for (const std::optional<ProxySlot> &slot : kinds)
        ours = ours || (slot && isOurs(*slot, port, {}));
    // What is there now is ours: the settings from before our first write
    // are the ones kept then.
    if (ours && keptServiceSettings(service))
        co_return;

    KeptServiceSettings fresh;
    // Our own list is not stored as the user's. It stays not known, and the clear then empties the
    // list.
    if (bypass && *bypass != written)
        fresh.bypass = *bypass;
    for (const std::optional<ProxySlot> &slot : kinds) {
        if (!slot)
            fresh.proxies.append(std::nullopt);
        else
            fresh.proxies.append(isOurs(*slot, port, {}) ? ProxySlot() : *slot);
    }
    keepServiceSettings(service, fresh);
}

QCoro::Task<std::optional<ServiceClear>> planServiceClear(QString service, qint64 port,
                                                          QList<ServiceProxySetting> leftovers)
{
    const QList<std::optional<ProxySlot>> now = co_await readSlots(service);
    const std::optional<KeptServiceSettings> kept = keptServiceSettings(service);
    // False without a record and for one that holds the bypass list alone; the plan then switches
    // off every kind.
    const bool slotsKept = kept && kept->proxies.size() == now.size();

    // A slot that could not be read is not counted as ours, but it clears allRead and so keeps the
    // record from being forgotten. anyOurs needs the proxy switched on, anyOurServer does not.
    bool allRead = true;
    bool anyOurs = false;
    bool anyOurServer = false;
    QList<bool> ourServer;
    for (const std::optional<ProxySlot> &slot : now) {
        allRead = allRead && slot.has_value();
        const bool ours = slot && isOurs(*slot, port, leftovers);
        ourServer.append(ours);
        anyOurServer = anyOurServer || ours;
        anyOurs = anyOurs || (ours && slot->enabled);
    }
    // A proxy of ours switched off (a write rolled back half-way) still
    // hides what was there before, so it is put back too.
    // While a killed run's write may still land, the record is all that
    // remembers what it would cover.
    const bool mayForget = kept && allRead && !unfinishedWriteMayStillLand();
    // A switched-off proxy of ours is worth a plan only when there are kept slots to put back.
    // Without them no plan is made, but the record stays as long as that proxy is there.
    if (!anyOurs && !(slotsKept && anyOurServer)) {
        if (mayForget && !anyOurServer)
            forgetServiceSettings(service);
        co_return std::nullopt;
    }

    ServiceClear clear;
    clear.service = service;
    const QString off = QStringLiteral("off");
    for (qsizetype i = 0; i < now.size(); ++i) {
        const ProxyKind kind = kProxyKinds[i];
        const QString state = proxyStateFlag(kind);
        if (!slotsKept) {
            clear.steps.append({{state, service, off}});
            continue;
        }
        if (!kept->proxies.at(i)) {
            // Nothing known from before our write: another program's proxy
            // there, or one that cannot be read now, is not ours to switch.
            if (ourServer.at(i))
                clear.steps.append({{state, service, off}});
            continue;
        }
        const ProxySlot &before = *kept->proxies.at(i);
        const QString beforeState = before.enabled ? QStringLiteral("on") : off;
        // This branch never sets a server. If the kept proxy was on and the same server and port
        // are now off, the one step is "on"; a different server was put there by someone else and
        // is left alone.
        if (now.at(i) && !ourServer.at(i)) {
            // The server there was kept, but switched: a write of ours that
            // was refused half-way switches every proxy of the service off.
            if (before.hasServer() && now.at(i)->server == before.server && now.at(i)->port == before.port &&
                now.at(i)->enabled != before.enabled)
                clear.steps.append({{state, service, beforeState}});
            continue;
        }
        // Reached when the slot is ours or cannot be read now; the unreadable one goes off. The
        // kept slot is tested again because leftovers, not considered when it was kept, can show
        // it to be ours too. Server and state share one list so that they run in this order:
        // networksetup switches a proxy on when its server is set, so a kept "off" must come last.
        if (now.at(i) && before.hasServer() && !isOurs(before, port, leftovers))
            clear.steps.append({{setProxyFlag(kind), service, before.server, QString::number(before.port)},
                                {state, service, beforeState}});
        else
            clear.steps.append({{state, service, off}});
    }
    // An empty kept list and one not known both become a single empty argument, so the command
    // still has something after the service name.
    clear.bypass = kept && kept->bypass && !kept->bypass->isEmpty() ? *kept->bypass : QStringList{QString()};
    // Only a flag, as the commands have not run yet: forgetting here would lose the settings if
    // one of them failed.
    clear.forgetWhenDone = mayForget;
    co_return clear;
}

} // namespace bw
