#pragma once

// The signed-in account's intranet list: loaded once on first use, kept in
// the preferences store and capped per list.

#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "rules/internal_network.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qsizetype kMaxInternalEntries = 64;
inline const QString kInternalNetworkKey = QStringLiteral("client_internal_network_v1");
inline const QString kInternalNetworkOwnerKey = QStringLiteral("client_internal_network_scope_owner_v1");

// The stored text; anything but a JSON object reads as the defaults.
InternalNetworkSettings decodeInternalNetwork(const QString &text);
QString encodeInternalNetwork(const InternalNetworkSettings &settings);

class InternalNetworkService : public QObject
{
    Q_OBJECT
public:
    InternalNetworkService() = default;

    bool isLoaded() const { return m_loaded; }
    std::optional<OneShot<bool>> &pendingLoad() { return m_pendingLoad; }
    OneShot<bool> startLoad();
    InternalNetworkSettings settings() const { return m_settings; }

    qint64 generation() const { return m_generation; }
    void advanceGeneration() { ++m_generation; }

    QCoro::Task<> setInternalNetworkUseSystemDns(bool use);
    // False for an empty value, a duplicate, or a full list.
    QCoro::Task<bool> addInternalCidr(QString cidr);
    QCoro::Task<bool> removeInternalCidr(QString cidr);
    // Suffixes are kept trimmed and in lower case.
    QCoro::Task<bool> addInternalDomainSuffix(QString suffix);
    QCoro::Task<bool> removeInternalDomainSuffix(QString suffix);
    QCoro::Task<> clearInternalNetwork();
    void clearInternalNetworkForAccountSwitch();
    // Removes every archived per-account copy and the scope owner key.
    static void deleteScopedArchives();
    // The account-scope switch restored another account's list.
    void adoptSwitchedScope(InternalNetworkSettings settings);

signals:
    void settingsChanged();

private:
    void publishAndPersist(InternalNetworkSettings next);

    InternalNetworkSettings m_settings;
    bool m_loaded = false;
    std::optional<OneShot<bool>> m_pendingLoad;
    qint64 m_generation = 0;
};

InternalNetworkService &internalNetworkService();
inline Replaceable<InternalNetworkService *> &installedInternalNetworkService()
{
    return processWideSlot<InternalNetworkService *>();
}

} // namespace bw
