/*
 * Moves user rules, the exit node and the internal network settings from one account's scope to
 * another's when the login changes. Each service has live data, an owner key naming the scope it
 * belongs to, and an archive per scope. A switch archives the live data, marks the owner as
 * switching, clears the live data, restores the target's archive and names the new owner last. A
 * refused write ends that service's switch and clears its live data instead.
 * replayAccountScopeSwitch() drives all three and keeps a pending marker, from which the next call
 * repeats an interrupted switch.
 */
#include "account/account_scope_switch.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/crypto.h"
#include "platform/preferences.h"
#include "rules/chain_exit_file.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule_service.h"
#include "storage/files/sealed_file_ops.h"
#include "storage/vault/sealed_json_file.h"

#include <QScopeGuard>

#include <stdexcept>

namespace bw {

namespace {

// A preference write the store refused. Stays inside this file: it ends the
// step that raised it and is logged there.
class ScopeWriteRefused : public std::runtime_error
{
public:
    explicit ScopeWriteRefused(const QString &what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The strict helpers turn the store's false into an exception, so one catch covers a whole
// sequence of steps.
void strictSetString(const QString &key, const QString &value)
{
    if (!preferences().setString(key, value))
        throw ScopeWriteRefused(QStringLiteral("preferences refused setString ") + key);
}

void strictSetBool(const QString &key, bool value)
{
    if (!preferences().setBool(key, value))
        throw ScopeWriteRefused(QStringLiteral("preferences refused setBool ") + key);
}

void strictRemove(const QString &key)
{
    if (!preferences().remove(key))
        throw ScopeWriteRefused(QStringLiteral("preferences refused remove ") + key);
}

// Spellings that differ only in case or outer spaces must count as one account, or a login could
// switch an account away from itself.
QString normalizedAddress(const QString &email)
{
    return email.trimmed().toLower();
}

QString scoped(const QString &key, const QString &scope)
{
    return key + u'.' + scope;
}

// Step 2 of every service switch: whether the live data may be filed under
// from. An owner that names another scope means it may not be from's.
bool mayArchive(const QString &tag, const QString &ownerKey, const QString &from)
{
    // With no owner recorded, the live data is taken to be from's. After an interrupted switch
    // from A to B the owner is the switching mark, so the repeat skips the archive and does not
    // overwrite A's copy with half-cleared data.
    const std::optional<QString> owner = preferences().getString(ownerKey);
    if (owner && *owner != from) {
        appLog(tag + QStringLiteral(" active owner \"") + *owner
                   + QStringLiteral("\" != previous scope — skip archive (isolation; interrupted switch retry)"),
               LogLevel::warning);
        return false;
    }
    return true;
}

void neutralizeOwner(const QString &tag, const QString &ownerKey, const QString &error)
{
    appLog(tag + QStringLiteral(" scope switch failed, isolation-clear fallback: ") + error, LogLevel::warning);
    // The plain setter is used because this is already the failure path, where a refusal is logged
    // and not thrown. The mark also stops a later switch from archiving the cleared data.
    if (!preferences().setString(ownerKey, kScopeOwnerSwitching))
        appLog(tag + QStringLiteral(" owner neutralize failed: prefs flush returned false"), LogLevel::warning);
}

QString nonEmptyText(const QString &key)
{
    return preferences().getString(key).value_or(QString());
}

// The file steps of the exit node's switch, run on a worker.
IoResult archiveChainFile(const QString &live, const QString &archive)
{
    // The live file is preferred, and its backup is used only when the live file is missing.
    SealedFileOps &ops = sealedFileOps();
    if (ops.exists(live))
        return ops.rename(live, archive);
    if (ops.exists(live + QStringLiteral(".bak")))
        return ops.rename(live + QStringLiteral(".bak"), archive);
    // The archive must say "no node", not keep an older one.
    if (ops.exists(archive)) {
        if (const FileRemoveResult removed = ops.remove(archive); !removed.gone())
            return IoResult::failure(removed.error);
    }
    return IoResult::success();
}

IoResult removeChainFiles(const QString &live)
{
    SealedFileOps &ops = sealedFileOps();
    // The side files go too: a leftover backup would be archived by the next switch as the node of
    // an account that has none.
    for (const QString &suffix : {QString(), QStringLiteral(".tmp"), QStringLiteral(".bak")}) {
        if (!ops.exists(live + suffix))
            continue;
        if (const FileRemoveResult removed = ops.remove(live + suffix); !removed.gone())
            return IoResult::failure(removed.error);
    }
    return IoResult::success();
}

IoResult restoreChainFile(const QString &archive, const QString &live)
{
    SealedFileOps &ops = sealedFileOps();
    // Without an archive the target account simply has no node. Otherwise the archive is moved,
    // not copied, and is written again when that account is next switched away from.
    if (!ops.exists(archive))
        return IoResult::success();
    return ops.rename(archive, live);
}

template <typename F>
QCoro::Task<> runChainFileStep(F step)
{
    // An empty optional means the job timed out, and a false result inside it means the file
    // operation failed. Both become the exception that ends the switch.
    const std::optional<IoResult> done = co_await runSealedFileJob(std::move(step));
    if (!done)
        throw ScopeWriteRefused(QStringLiteral("exit node file step timed out"));
    if (!*done)
        throw ScopeWriteRefused(done->error);
}

// The body of the exit node's switch, inside the service's write queue; the
// error text when a step failed.
QCoro::Task<std::optional<QString>> switchChainScopeInQueue(ProxyChainService &service, qint64 epoch, QString from,
                                                            QString to)
{
    OneShot<bool> turn;
    // The guard stands before the wait, so the turn is given back on every way out, including the
    // early return for an outdated epoch. Without it, later writers in the queue would stay
    // blocked.
    const auto release = qScopeGuard([turn]() mutable { turn.complete(true); });
    if (!co_await service.waitForWriteTurn(turn, epoch)) {
        // A later clear or switch has moved on and owns the live data now.
        co_return std::nullopt;
    }
    const QString live = chainExitFilePath();
    const QString tag = QStringLiteral("[ProxyChainService]");
    try {
        Preferences &prefs = preferences();
        if (mayArchive(tag, kChainOwnerKey, from)) {
            const QString archive = chainExitArchivePath(from);
            // The paths are captured by value, so the worker's job does not depend on this
            // coroutine's frame.
            co_await runChainFileStep([live, archive] { return archiveChainFile(live, archive); });
            strictSetBool(scoped(kChainEnabledKey, from), prefs.getBool(kChainEnabledKey).value_or(false));
        }
        // The mark is written before anything is removed. If the switch stops after this, the
        // owner matches no account and the remains are not filed under from.
        strictSetString(kChainOwnerKey, kScopeOwnerSwitching);
        co_await runChainFileStep([live] { return removeChainFiles(live); });
        strictRemove(kChainEnabledKey);
        strictRemove(kChainLegacyPublicKey);
        const QString restored = chainExitArchivePath(to);
        co_await runChainFileStep([restored, live] { return restoreChainFile(restored, live); });
        // An account with no archived flag leaves the live key absent rather than storing false.
        if (const auto enabled = prefs.getBool(scoped(kChainEnabledKey, to)))
            strictSetBool(kChainEnabledKey, *enabled);
        // The owner is named last because it vouches for all the live data restored above.
        strictSetString(kChainOwnerKey, to);
    } catch (const ScopeWriteRefused &e) {
        co_return e.text();
    }
    // The service is reset only after every write has succeeded and while the turn is still held,
    // so queued writes come after it.
    service.resetAfterScopeSwitch();
    co_return std::nullopt;
}

} // namespace

QString accountScopedId(const QString &email)
{
    // SHA-256 gives 64 hex digits, of which the first 32 are kept. Hex contains neither the dot
    // that joins scoped keys nor the > that splits the pending marker. Changing the prefix, the
    // normalising or the length would leave existing archives under ids that nobody looks up.
    const QByteArray input = QByteArrayLiteral("brindlewave|") + normalizedAddress(email).toUtf8();
    return crypto::toHex(crypto::sha256(input)).toLower().left(32);
}

void switchUserRuleScope(const QString &from, const QString &to)
{
    UserRuleService &service = userRuleService();
    service.advanceGeneration();
    const QString tag = QStringLiteral("[UserRuleService]");
    try {
        Preferences &prefs = preferences();
        if (mayArchive(tag, kUserRulesOwnerKey, from)) {
            // Rules are looked for under the current key, then the older one. If both are empty,
            // an empty list is archived, so that the archive does not keep an earlier set.
            QString rules = nonEmptyText(kUserRulesKey);
            if (rules.isEmpty())
                rules = nonEmptyText(kUserRulesOldKey);
            if (rules.isEmpty())
                rules = QStringLiteral("[]");
            strictSetString(scoped(kUserRulesKey, from), rules);
            strictSetBool(scoped(kUserRulesPausedKey, from), prefs.getBool(kUserRulesPausedKey).value_or(false));
        }
        strictSetString(kUserRulesOwnerKey, kScopeOwnerSwitching);
        strictRemove(kUserRulesKey);
        // The older key has to go as well, or the next switch would read it as the new account's
        // rules.
        strictRemove(kUserRulesOldKey);
        strictRemove(kUserRulesPausedKey);
        const QString restored = nonEmptyText(scoped(kUserRulesKey, to));
        if (!restored.isEmpty())
            strictSetString(kUserRulesKey, restored);
        const std::optional<bool> paused = prefs.getBool(scoped(kUserRulesPausedKey, to));
        if (paused)
            strictSetBool(kUserRulesPausedKey, *paused);
        strictSetString(kUserRulesOwnerKey, to);
        QList<UserRule> rules;
        if (!restored.isEmpty()) {
            // Text that does not decode leaves the service with an empty list.
            if (auto decoded = decodeUserRules(restored))
                rules = *decoded;
        }
        // The service takes over the new rules only after the last write, so a refusal above never
        // leaves it holding the target's rules.
        service.adoptSwitchedScope(std::move(rules), paused.value_or(false));
    } catch (const ScopeWriteRefused &e) {
        neutralizeOwner(tag, kUserRulesOwnerKey, e.text());
        // The fallback gives up restoring and clears, so the previous account's rules do not stay
        // live under the new login.
        service.clearUserRulesForAccountSwitch();
    }
}

QCoro::Task<> switchChainScope(QString from, QString to)
{
    ProxyChainService &service = proxyChainService();
    // The generation obtained here is checked again when the write turn comes, which is how an
    // outdated switch recognises itself.
    const qint64 epoch = service.advanceGeneration();
    // The fallback's clear queues behind the switch, so it runs only once
    // the switch has let go of the queue.
    const std::optional<QString> failed = co_await switchChainScopeInQueue(service, epoch, from, to);
    if (!failed)
        co_return;
    const QString tag = QStringLiteral("[ProxyChainService]");
    neutralizeOwner(tag, kChainOwnerKey, *failed);
    co_await service.clearChainForAccountSwitch();
}

void switchInternalNetworkScope(const QString &from, const QString &to)
{
    InternalNetworkService &service = internalNetworkService();
    service.advanceGeneration();
    const QString tag = QStringLiteral("[InternalNetworkService]");
    try {
        if (mayArchive(tag, kInternalNetworkOwnerKey, from)) {
            QString live = nonEmptyText(kInternalNetworkKey);
            // Empty live data is archived as encoded defaults, which replaces any older archive
            // for this scope.
            if (live.isEmpty())
                live = encodeInternalNetwork(InternalNetworkSettings{});
            strictSetString(scoped(kInternalNetworkKey, from), live);
        }
        strictSetString(kInternalNetworkOwnerKey, kScopeOwnerSwitching);
        strictRemove(kInternalNetworkKey);
        const QString restored = nonEmptyText(scoped(kInternalNetworkKey, to));
        if (!restored.isEmpty())
            strictSetString(kInternalNetworkKey, restored);
        strictSetString(kInternalNetworkOwnerKey, to);
        service.adoptSwitchedScope(restored.isEmpty() ? InternalNetworkSettings{} : decodeInternalNetwork(restored));
    } catch (const ScopeWriteRefused &e) {
        neutralizeOwner(tag, kInternalNetworkOwnerKey, e.text());
        service.clearInternalNetworkForAccountSwitch();
    }
}

// The scopes are taken by value because references could dangle across the wait. Each switch
// handles its own refused writes, so one that falls back does not keep the others from running.
QCoro::Task<> switchAccountScopes(QString from, QString to)
{
    switchUserRuleScope(from, to);
    co_await switchChainScope(from, to);
    switchInternalNetworkScope(from, to);
}

QCoro::Task<> replayAccountScopeSwitch(QString email, std::optional<QString> previousEmail)
{
    try {
        // An unfinished switch goes first, so that the live data is settled before it is filed
        // again. With a marker A>B and a login moving from B to C, A to B is completed and then B
        // to C runs.
        if (const std::optional<QString> marker = preferences().getString(kScopeSwitchPendingKey)) {
            const QStringList parts = marker->split(u'>');
            // A marker that is not two non-empty parts is removed without running anything.
            if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) {
                appLog(QStringLiteral("[auth] replaying interrupted account-scope switch (") + parts[0]
                       + QStringLiteral(" -> ") + parts[1] + u')');
                co_await switchAccountScopes(parts[0], parts[1]);
            }
            strictRemove(kScopeSwitchPendingKey);
        }
        // With no previous account, or a blank one, there is no scope to leave and the live data
        // stays as it is.
        if (!previousEmail || normalizedAddress(*previousEmail).isEmpty())
            co_return;
        const QString previous = normalizedAddress(*previousEmail);
        const QString next = normalizedAddress(email);
        if (previous == next)
            co_return;
        const QString from = accountScopedId(previous);
        const QString to = accountScopedId(next);
        // The marker is stored before the first change and removed after the last, so a stop
        // anywhere between leaves it for the next call. A service that fell back to clearing
        // counts as finished and is not repeated.
        strictSetString(kScopeSwitchPendingKey, from + u'>' + to);
        co_await switchAccountScopes(from, to);
        strictRemove(kScopeSwitchPendingKey);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[auth] account-scope switch failed (login continues): ") + exceptionText(e),
               LogLevel::warning);
    }
}

} // namespace bw
