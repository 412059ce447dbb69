#pragma once

// What each network service held before this app first pointed it at the
// core: its bypass list and its web, secure web and SOCKS settings, kept in
// the preferences beside the owner marker. Every clear of ours puts back
// exactly that, so the user's own list and another program's proxy survive a
// connect, however the run ends (disconnect, quit half-way through a slow
// write, or a crash cleaned up at the next start).

#include "platform/json.h"
#include "system_proxy/proxy_readers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr const char *kProxyOwnerBypassKey = "client_proxy_owner_bypass";

struct KeptServiceSettings
{
    // None: not known, and the clear empties the list.
    std::optional<QStringList> bypass;
    // Web, secure web and SOCKS, in that order. Empty in a record of an older
    // version, which kept the bypass list alone: its clear switches every
    // proxy of the service off, as that version did. None for a kind whose
    // read failed twice: nothing is known to put back, so the clear leaves
    // that kind as it finds it and only switches off a proxy of ours there.
    QList<std::optional<ProxySlot>> proxies;
    bool operator==(const KeptServiceSettings &) const = default;
};

// One service's stored form: {"bypass": [...], "proxies": {"web": {"enabled",
// "server", "port"}, "secure": ..., "socks": ...}}, a kind that could not be
// read stored as null; an older version stored the bypass list alone, as an
// array. Anything else reads as nothing kept.
Json keptServiceSettingsJson(const KeptServiceSettings &kept);
std::optional<KeptServiceSettings> parseKeptServiceSettings(const Json &stored);

std::optional<KeptServiceSettings> keptServiceSettings(const QString &service);
void keepServiceSettings(const QString &service, const KeptServiceSettings &kept);
void forgetServiceSettings(const QString &service);

// Right before a write of ours on the service: reads what it holds now and
// keeps it, unless what it holds is ours already (a reapply, or a leftover of
// a run that ended without its clear), where the record kept then stays.
// `written` is the bypass list the write puts there. A read that fails is
// tried once more; one that fails again is logged and kept as not known.
QCoro::Task<void> keepServiceSettingsBeforeWrite(QString service, qint64 port, QStringList written);

// One service's clear: the plan the ordinary clear runs command by command and
// the administrator clear renders as one script, so both put back the same.
// Each list of `steps` runs its commands in order, the lists side by side;
// the bypass list goes back beside them.
struct ServiceClear
{
    QString service;
    QList<QList<QStringList>> steps;
    // The arguments of -setproxybypassdomains after the service.
    QStringList bypass;
    // A record of this service to forget once every command exited 0; never
    // while a killed run's write may still land on it (unfinished_write.h).
    bool forgetWhenDone = false;
};

// Nothing when the service holds no proxy of ours (a record left there then
// goes, as nothing of ours is left to undo, unless a killed run's write may
// still land). A proxy of ours goes back to
// the kept setting; one with nothing kept, or in a record of an older
// version, is switched off. Another program's proxy that a refused write of
// ours switched off goes back to its kept state. A kind read as not known
// before the write is left as it is unless a proxy of ours is there.
QCoro::Task<std::optional<ServiceClear>> planServiceClear(QString service, qint64 port,
                                                          QList<ServiceProxySetting> leftovers);

} // namespace bw
