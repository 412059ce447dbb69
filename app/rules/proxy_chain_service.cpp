/*
 * Keeps the chain exit in memory in step with its sealed file and with the on/off switch in the
 * preferences. Loads, writes and clears queue on m_writeTail: each waits for the one before it and
 * completes its own turn when it leaves. They also note m_generation at the start and give up if
 * it has moved by the time their turn comes, so work begun for one account does not land in the
 * next. Writes store first and publish through setState() afterwards, so a refused store leaves
 * the memory as it was.
 */
#include "rules/proxy_chain_service.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/records/service_outcomes.h"
#include "platform/preferences.h"
#include "rules/chain_exit_file.h"
#include "rules/user_rule_service.h"
#include "storage/files/sealed_file_ops.h"
#include "storage/vault/sealed_json_file.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace bw {

namespace {

const QString kTag = QStringLiteral("[ProxyChainService] ");

void warnChain(const QString &message)
{
    appLog(kTag + message, LogLevel::warning);
}

ChainWriteError accountChanged()
{
    return {ChainWriteError::Kind::accountChanged, QStringLiteral("account changed while the write was queued"),
            std::nullopt};
}

ChainWriteError notInjectable(const ChainExitNode &node)
{
    ChainWriteError error{ChainWriteError::Kind::notInjectable, {}, node};
    // toString() builds the text from kind and node, so both have to be in place before the
    // message is filled.
    error.message = error.toString();
    return error;
}

// Writes the switch; the error text when the store refused it.
std::optional<QString> persistChainEnabled(bool enabled)
{
    if (preferences().setBool(kChainEnabledKey, enabled))
        return std::nullopt;
    return QStringLiteral("preferences store refused to write the chain switch (enabled=") + boolText(enabled)
         + u')';
}

// Carries the result out of the file job; the caller writes the warnings to the log once the job
// has ended.
struct FileSweep
{
    bool ok = true;
    QStringList warnings;
};

// Removes the live file and its ".tmp" and ".bak" siblings, which can hold the same configuration.
// A file that does not exist counts as removed, and one failure does not stop the others. The
// second pass looks at the disk again, so a file still present is reported even when its removal
// claimed success.
FileSweep deleteLiveFiles(const QString &path)
{
    SealedFileOps &ops = sealedFileOps();
    FileSweep out;
    const QStringList suffixes{QString(), QStringLiteral(".tmp"), QStringLiteral(".bak")};
    for (const QString &suffix : suffixes) {
        const QString file = path + suffix;
        if (!ops.exists(file))
            continue;
        if (const FileRemoveResult removed = ops.remove(file); !removed.gone()) {
            out.warnings.append(QStringLiteral("删除加密配置失败 path=") + file + QStringLiteral(": ") + removed.error);
            out.ok = false;
        }
    }
    for (const QString &suffix : suffixes) {
        if (ops.exists(path + suffix)) {
            out.warnings.append(QStringLiteral("清除后残留文件仍在: ") + path + suffix);
            out.ok = false;
        }
    }
    return out;
}

// An error means the directory could not be listed and no file was tried; warnings are single
// files that could not be removed.
struct ArchiveSweep
{
    std::optional<QString> error;
    QStringList warnings;
};

ArchiveSweep deleteArchiveFiles(const QString &livePath)
{
    SealedFileOps &ops = sealedFileOps();
    const QFileInfo live(livePath);
    ArchiveSweep out;
    const auto names = ops.listFiles(live.absolutePath());
    if (!names) {
        out.error = names.error();
        return out;
    }
    const QString stem = QStringLiteral("chain_exit_v1.");
    // Takes names such as "chain_exit_v1.abc.bin" and leaves "chain_exit_v1.abc.tmp" alone. The
    // live file is excluded by name, because the two ends alone do not tell it from an archive.
    for (const QString &name : *names) {
        if (!name.startsWith(stem) || !name.endsWith(QStringLiteral(".bin")) || name == live.fileName())
            continue;
        const QString path = live.dir().filePath(name);
        if (const FileRemoveResult removed = ops.remove(path); !removed.gone())
            out.warnings.append(QStringLiteral("删除归档失败: ") + path + QStringLiteral(": ") + removed.error);
    }
    return out;
}

// A scope names a file beside the live one; anything but the plain id that
// accountScopedId produces could name another file.
bool isPlainScope(const QString &scope)
{
    if (scope.isEmpty())
        return false;
    // ASCII ranges only: "a1B2" passes, while "../x" fails on its first character and so does a
    // letter of another script.
    return std::all_of(scope.begin(), scope.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

} // namespace

QString ChainWriteError::toString() const
{
    // The text is worked out from the node's type and completeness; the other kinds carry their
    // message ready-made.
    if (kind == Kind::notInjectable && node)
        return ProxyChainNotInjectableException(node->type, isChainExitComplete(*node)).toString();
    return message;
}

ProxyChainService::ProxyChainService()
{
    // The first operation waits on this tail like any later one, so it has to start out completed
    // or that wait would never end.
    m_writeTail.complete(true);
}

OneShot<bool> ProxyChainService::startLoad()
{
    OneShot<bool> done;
    // Set before runLoad() starts, because the task can reach finishLoad() before the call
    // returns; setting it afterwards would leave a finished load registered as pending.
    m_pendingLoad = done;
    (void)runLoad(done, m_generation); // runs on; done carries its end
    return done;
}

// Callers arriving during a load share its one-shot, so the file is read once for all of them.
// After a finished load the answer is already complete.
OneShot<bool> ProxyChainService::ensureChainExitLoaded()
{
    if (m_loaded) {
        OneShot<bool> done;
        done.complete(true);
        return done;
    }
    if (!m_pendingLoad)
        return startLoad();
    return *m_pendingLoad;
}

void ProxyChainService::finishLoad(const OneShot<bool> &done, qint64 generation)
{
    // A load of a past generation marks nothing: the clear that moved the
    // generation marks the service loaded itself, and a scope switch wants
    // the next reader to load the data it restored.
    if (generation == m_generation)
        m_loaded = true;
    // An older load may end after a newer one was registered; comparing the one-shots keeps it
    // from removing the newer entry.
    if (m_pendingLoad && m_pendingLoad->sameAs(done))
        m_pendingLoad.reset();
}

void ProxyChainService::setState(ChainExitNode node)
{
    m_state = std::move(node);
    emit stateChanged();
}

void ProxyChainService::publishIfCurrent(qint64 generation, ChainExitNode node)
{
    if (generation != m_generation) {
        warnChain(QStringLiteral("加载期间发生换号,丢弃旧世代的加载结果(不触碰当前账号的开关与内存状态)"));
        return;
    }
    setState(std::move(node));
}

QCoro::Task<bool> ProxyChainService::waitForWriteTurn(OneShot<bool> turn, qint64 epoch)
{
    // The place in the queue is taken before the first suspension, so operations run in the order
    // they got here: if A and then B arrive, A waits for the old tail and B waits for A. The
    // caller must complete its turn on every way out, or everything behind it waits forever.
    const OneShot<bool> previous = std::exchange(m_writeTail, turn);
    co_await previous;
    // Compared after the wait, since the account may have changed while earlier operations ran.
    if (epoch != m_generation) {
        warnChain(QStringLiteral("丢弃跨账号的迟到写入(epoch %1 → %2)").arg(epoch).arg(m_generation));
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<ChainWriteError>> ProxyChainService::admit(qint64 epoch, OneShot<bool> turn)
{
    // Loading has to come before taking the turn. The load queues for a turn of its own, so a
    // writer already holding its place would wait for a load that waits for the writer.
    if (!co_await ensureChainExitLoaded())
        co_return accountChanged();
    if (!co_await waitForWriteTurn(turn, epoch))
        co_return accountChanged();
    co_return std::nullopt;
}

QCoro::Task<> ProxyChainService::runLoad(OneShot<bool> done, qint64 generation)
{
    OneShot<bool> turn;
    // Releases the turn on every exit, exceptions included. The guard holds a copy that shares its
    // completion with the one in the queue.
    const auto release = qScopeGuard([turn]() mutable { turn.complete(true); });
    if (!co_await waitForWriteTurn(turn, generation)) {
        finishLoad(done, generation);
        done.complete(false);
        co_return;
    }
    Preferences &prefs = preferences();
    // While a scope switch is marked as unfinished, neither the file nor the switch is read,
    // because they may belong to different accounts. The load still ends as done with "not
    // configured", so callers are not held up.
    if (prefs.contains(kScopeSwitchPendingKey)) {
        warnChain(QStringLiteral("scope switch pending — loading disabled (crash-recovery guard)"));
        setState(notConfiguredChainExit());
        finishLoad(done, generation);
        done.complete(true);
        co_return;
    }
    if (prefs.contains(kChainLegacyPublicKey) && !prefs.remove(kChainLegacyPublicKey))
        warnChain(QStringLiteral("旧版明文 key 删除失败,盘上仍有残留"));
    const bool enabled = prefs.getBool(kChainEnabledKey).value_or(false);
    const auto record = co_await readChainExitRecord();
    // Reading the record suspends, so the generation is checked again before the switch or the
    // state is touched. The one-shot still completes with true; a writer from the old generation
    // is turned away by its own check in waitForWriteTurn().
    if (generation != m_generation) {
        warnChain(QStringLiteral("加载期间发生换号,丢弃旧世代的加载结果(不触碰当前账号的开关与内存状态)"));
        finishLoad(done, generation);
        done.complete(true);
        co_return;
    }
    std::optional<QString> failure;
    if (!record) {
        failure = record.error();
    } else {
        const std::optional<ChainExitNode> node =
            *record ? chainExitNodeFromJson(**record, enabled) : std::optional<ChainExitNode>();
        // No record, or one that does not parse, leaves nothing to enable, so a switch that is
        // still on is turned off. If the store refuses that, the case joins the failure path
        // below, which publishes the same "not configured" state.
        if (!node) {
            if (enabled)
                failure = persistChainEnabled(false);
            if (!failure)
                publishIfCurrent(generation, notConfiguredChainExit());
        } else if (node->enabled && !isChainExitInjectable(*node)) {
            // The stored fields are kept and only the switch goes off. Memory shows it off even
            // when the preference could not be written.
            warnChain(QStringLiteral("恢复到「已启用但不可注入」的配置(type=") + node->type + QStringLiteral(")→ 开关归一为关闭"));
            if (const auto refused = persistChainEnabled(false))
                warnChain(QStringLiteral("归一化开关写入失败: ") + *refused);
            publishIfCurrent(generation, chainExitNodeCopy(*node, {.enabled = false}));
        } else {
            publishIfCurrent(generation, *node);
        }
    }
    if (failure) {
        warnChain(QStringLiteral("加载链式配置失败,按「未配置」处理: ") + *failure);
        publishIfCurrent(generation, notConfiguredChainExit());
    }
    // Marks the service loaded before waking the waiters, so they find the final state when they
    // resume.
    finishLoad(done, generation);
    done.complete(true);
}

QCoro::Task<ChainWriteResult> ProxyChainService::saveChainExitNode(bool allowUdpDirect, QString displayName, int port,
                                                                   Json rawProxyFields, QString server, QString type)
{
    // Taken before the first suspension, so it names the account the caller was looking at and not
    // the one present when the turn comes.
    const qint64 epoch = m_generation;
    OneShot<bool> turn;
    const auto release = qScopeGuard([turn]() mutable { turn.complete(true); });
    if (auto refused = co_await admit(epoch, turn))
        co_return unexpected(std::move(*refused));
    // m_state is read only after admission and so includes the writes queued earlier. The enabled
    // flag carries over from it, while the last test time is dropped because that test ran against
    // the previous settings.
    ChainExitNode next = chainExitNodeCopy(m_state, {.displayName = std::move(displayName),
                                                     .type = std::move(type),
                                                     .server = std::move(server),
                                                     .port = port,
                                                     .rawProxyFields = std::move(rawProxyFields),
                                                     .allowUdpDirect = allowUdpDirect,
                                                     .clearLastTestEpochMs = true});
    // An enabled exit must stay injectable, so an edit that would break this is refused before the
    // file is touched.
    if (next.enabled && !isChainExitInjectable(next))
        co_return unexpected(notInjectable(next));
    // A clear that arrives during this write waits for its turn to end, and therefore deletes what
    // is written here.
    const IoResult written = co_await writeChainExitFile(next);
    if (!written)
        co_return unexpected(ChainWriteError{ChainWriteError::Kind::storage, written.error, std::nullopt});
    setState(std::move(next));
    co_return true;
}

QCoro::Task<ChainWriteResult> ProxyChainService::setChainEnabled(bool enabled)
{
    const qint64 epoch = m_generation;
    OneShot<bool> turn;
    const auto release = qScopeGuard([turn]() mutable { turn.complete(true); });
    if (auto refused = co_await admit(epoch, turn))
        co_return unexpected(std::move(*refused));
    // False means there was nothing to change and is not an error. Turning off needs no
    // injectability check, so a broken configuration can still be disabled.
    if (m_state.enabled == enabled)
        co_return false;
    if (enabled && !isChainExitInjectable(m_state))
        co_return unexpected(notInjectable(m_state));
    // Only the preference is written: the switch is stored apart from the sealed file, and
    // runLoad() puts the two together again.
    if (const auto refused = persistChainEnabled(enabled))
        co_return unexpected(ChainWriteError{ChainWriteError::Kind::storage, *refused, std::nullopt});
    setState(chainExitNodeCopy(m_state, {.enabled = enabled}));
    co_return true;
}

QCoro::Task<ChainWriteResult> ProxyChainService::recordChainTestSuccess(qint64 epochMs)
{
    const qint64 epoch = m_generation;
    OneShot<bool> turn;
    const auto release = qScopeGuard([turn]() mutable { turn.complete(true); });
    if (auto refused = co_await admit(epoch, turn))
        co_return unexpected(std::move(*refused));
    // A test time is recorded only for a complete configuration; otherwise the answer is false and
    // the file stays untouched.
    if (!isChainExitComplete(m_state))
        co_return false;
    ChainExitNode next = chainExitNodeCopy(m_state, {.lastTestEpochMs = epochMs});
    const IoResult written = co_await writeChainExitFile(next);
    if (!written)
        co_return unexpected(ChainWriteError{ChainWriteError::Kind::storage, written.error, std::nullopt});
    setState(std::move(next));
    co_return true;
}

QCoro::Task<bool> ProxyChainService::clearChainExit()
{
    // Moves the generation before queueing, so loads and writes already waiting are refused when
    // their turn comes and cannot bring the old configuration back after the deletion.
    const qint64 epoch = advanceGeneration();
    OneShot<bool> turn;
    const auto release = qScopeGuard([turn]() mutable { turn.complete(true); });
    // A later clear or switch owns the state then.
    if (!co_await waitForWriteTurn(turn, epoch))
        co_return false;
    const QString path = chainExitFilePath();
    auto job = [path] { return deleteLiveFiles(path); };
    const std::optional<FileSweep> swept = co_await runSealedFileJob(std::move(job));
    bool ok = true;
    // None means the job ran out of time. A failed step lowers the result but does not end the
    // clear: the preferences and the memory are still reset.
    if (!swept) {
        warnChain(QStringLiteral("删除加密配置失败 path=") + path + QStringLiteral(": timed out"));
        ok = false;
    } else {
        for (const QString &line : swept->warnings)
            warnChain(line);
        ok = swept->ok;
    }
    Preferences &prefs = preferences();
    for (const QString &key : {kChainEnabledKey, kChainLegacyPublicKey}) {
        if (!prefs.remove(key)) {
            warnChain(QStringLiteral("偏好存储拒绝删除 key=") + key);
            ok = false;
        }
    }
    setState(notConfiguredChainExit());
    // The empty state is now the true one, so the next reader does not need to load.
    m_loaded = true;
    co_return ok;
}

QCoro::Task<> ProxyChainService::clearChainForAccountSwitch()
{
    if (!co_await clearChainExit())
        warnChain(QStringLiteral("账号切换清理未完全成功,上一账号的出口配置可能仍在盘上(详见上方日志)"));
}

QCoro::Task<> ProxyChainService::deleteChainExitArchives()
{
    const QString path = chainExitFilePath();
    auto job = [path] { return deleteArchiveFiles(path); };
    const std::optional<ArchiveSweep> swept = co_await runSealedFileJob(std::move(job));
    if (!swept || swept->error) {
        warnChain(QStringLiteral("deleteScopedArchives failed: ") + (swept ? *swept->error : QStringLiteral("timed out")));
        co_return;
    }
    for (const QString &line : swept->warnings)
        warnChain(line);
    Preferences &prefs = preferences();
    // The trailing dot keeps the live switch out of the match: its key has no suffix, while
    // archived ones continue with a scope.
    const QString archivedSwitch = kChainEnabledKey + u'.';
    QStringList doomed;
    for (const QString &key : prefs.keys()) {
        if (key.startsWith(archivedSwitch))
            doomed.append(key);
    }
    // Appended last, and the loop stops at the first refusal, so the owner key outlives any
    // archived switch that could not be removed.
    doomed.append(kChainOwnerKey);
    for (const QString &key : doomed) {
        if (!prefs.remove(key)) {
            warnChain(QStringLiteral("deleteScopedArchives failed: prefs flush returned false (key=") + key + u')');
            co_return;
        }
    }
}

// Clears the live configuration first, then the archive of the given scope; without a scope it
// stops after the first part. Failures and exceptions end in the log, so the caller's logout can
// go on.
QCoro::Task<> ProxyChainService::wipeForLogout(std::optional<QString> scope)
{
    try {
        if (!co_await clearChainExit())
            warnChain(QStringLiteral("登出清除未完全成功，链式代理配置可能仍有残留（详见上方日志）"));
        if (!scope)
            co_return;
        // The scope becomes part of a file name and of a preference key, so it is checked before
        // either is built.
        if (!isPlainScope(*scope)) {
            warnChain(QStringLiteral("wipeForLogout failed: not an account scope id: ") + *scope);
            co_return;
        }
        const QString archive = chainExitArchivePath(*scope);
        auto job = [archive]() -> std::optional<QString> {
            SealedFileOps &ops = sealedFileOps();
            if (!ops.exists(archive))
                return std::nullopt;
            if (const FileRemoveResult removed = ops.remove(archive); !removed.gone())
                return QStringLiteral("删除归档失败: ") + archive + QStringLiteral(": ") + removed.error;
            return std::nullopt;
        };
        // Two levels of result: the outer none is a timeout, the inner none means the archive is
        // gone or never existed, and a text is the reason the removal failed.
        const std::optional<std::optional<QString>> swept = co_await runSealedFileJob(std::move(job));
        if (!swept)
            warnChain(QStringLiteral("wipeForLogout failed: 删除归档超时: ") + archive);
        else if (*swept)
            warnChain(QStringLiteral("wipeForLogout failed: ") + **swept);
        const QString archivedSwitch = kChainEnabledKey + u'.' + *scope;
        if (!preferences().remove(archivedSwitch))
            warnChain(QStringLiteral("wipeForLogout failed: 偏好存储拒绝删除 key=") + archivedSwitch);
    } catch (...) {
        warnChain(QStringLiteral("wipeForLogout failed: ") + exceptionText(std::current_exception()));
    }
}

// Drops the old account's state from memory without touching the disk. Forgetting the pending load
// makes the next reader start a new one instead of sharing a result that belongs to the previous
// scope.
void ProxyChainService::resetAfterScopeSwitch()
{
    setState(notConfiguredChainExit());
    m_loaded = false;
    m_pendingLoad.reset();
}

ProxyChainService &proxyChainService()
{
    // Created on the first call and used unless another service has been installed.
    static ProxyChainService defaultService;
    return installedProxyChainService().currentOr(defaultService);
}

} // namespace bw
