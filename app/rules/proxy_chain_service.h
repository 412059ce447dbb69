#pragma once

// The signed-in account's exit node for the chain proxy: loaded once on first
// use from the sealed file and the switch in the preferences, changed only
// through one write queue, and fenced by an account generation so that a
// load or write that belongs to a previous account changes nothing.

#include "platform/expected.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "rules/chain_exit_node.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline const QString kChainEnabledKey = QStringLiteral("client_chain_proxy_enabled_v1");
inline const QString kChainLegacyPublicKey = QStringLiteral("client_chain_proxy_public_v1");
inline const QString kChainOwnerKey = QStringLiteral("client_chain_proxy_scope_owner_v1");

// Why a write of the exit node did not happen.
struct ChainWriteError
{
    enum class Kind {
        // Switching on, or saving while on, a node that cannot be injected.
        notInjectable,
        // A clear or an account switch came first: "account changed while
        // the write was queued".
        accountChanged,
        // The preferences store or the file refused the write.
        storage,
    };
    Kind kind = Kind::storage;
    QString message;
    // The node that could not be injected.
    std::optional<ChainExitNode> node;
    // The text a page shows and logs.
    QString toString() const;
};

// True when something was written; false when there was nothing to change.
using ChainWriteResult = Expected<bool, ChainWriteError>;

class ProxyChainService : public QObject
{
    Q_OBJECT
public:
    ProxyChainService();

    ChainExitNode state() const { return m_state; }

    bool isLoaded() const { return m_loaded; }
    std::optional<OneShot<bool>> &pendingLoad() { return m_pendingLoad; }
    // Settles true once loaded; false when an account change refused the
    // load before it ran.
    OneShot<bool> startLoad();
    OneShot<bool> ensureChainExitLoaded();

    qint64 generation() const { return m_generation; }
    qint64 advanceGeneration() { return ++m_generation; }

    QCoro::Task<ChainWriteResult> saveChainExitNode(bool allowUdpDirect, QString displayName, int port,
                                                    Json rawProxyFields, QString server, QString type);
    QCoro::Task<ChainWriteResult> setChainEnabled(bool enabled);
    // Does nothing for a node that is not configured.
    QCoro::Task<ChainWriteResult> recordChainTestSuccess(qint64 epochMs);
    // True only when every deletion was confirmed; the node is gone from
    // memory either way.
    QCoro::Task<bool> clearChainExit();
    QCoro::Task<> clearChainForAccountSwitch();
    QCoro::Task<> deleteChainExitArchives();
    // The sign-out wipe: the live node (file, switch keys, memory) behind the
    // pending writes under a new generation, then, when scope is given, that
    // account's archived file and switch. Logs what it could not remove and
    // never throws.
    QCoro::Task<> wipeForLogout(std::optional<QString> scope);

    // The write queue, for the account-scope switch: waits until every write
    // queued before has finished and answers whether epoch is still current.
    // The caller completes turn when done (also on false), which lets the
    // next write run.
    QCoro::Task<bool> waitForWriteTurn(OneShot<bool> turn, qint64 epoch);
    // After a scope switch replaced the live file: the not-configured node,
    // not loaded, so the next reader loads the restored data.
    void resetAfterScopeSwitch();

signals:
    void stateChanged();

private:
    QCoro::Task<> runLoad(OneShot<bool> done, qint64 generation);
    void finishLoad(const OneShot<bool> &done, qint64 generation);
    void setState(ChainExitNode node);
    void publishIfCurrent(qint64 generation, ChainExitNode node);
    QCoro::Task<std::optional<ChainWriteError>> admit(qint64 epoch, OneShot<bool> turn);

    ChainExitNode m_state;
    bool m_loaded = false;
    OneShot<bool> m_writeTail;
    qint64 m_generation = 0;
    std::optional<OneShot<bool>> m_pendingLoad;
};

ProxyChainService &proxyChainService();
inline Replaceable<ProxyChainService *> &installedProxyChainService()
{
    return processWideSlot<ProxyChainService *>();
}

} // namespace bw
