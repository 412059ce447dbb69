#include "controller/config_handoff.h"

#include "controller/config_apply.h"
#include "core/core_client.h"
#include "models/records/app_log.h"
#include "models/state/shared_helpers.h"
#include "models/values/enum_support.h"
#include "models/values/record.h"
#include "models/values/record_json.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/secret_bytes.h"
#include "platform/with_timeout.h"
#include "storage/files/storage_paths.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/handoff_capability.h"
#include "storage/vault/handoff_store.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace bw {

namespace {

QString durationOfMs(qint64 ms) { return durationText(std::chrono::milliseconds(ms)); }

QString outcomeName(FixedOpOutcome outcome)
{
    const std::string_view name = memberName(outcome);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

qint64 elapsedMs(const TimeBudget &budget) { return clock().monotonicMs() - budget.startedMs; }

qint64 remainingCappedMs(const TimeBudget &budget, qint64 capMs)
{
    return qMin(remainingBudgetMs(budget), capMs);
}

std::optional<qint64> generationOf(const std::optional<CoreConnectionToken> &token)
{
    if (!token)
        return std::nullopt;
    return qint64(token->serial);
}

bool sameConnection(const std::optional<CoreConnectionToken> &a, const std::optional<CoreConnectionToken> &b)
{
    return a && b && *a == *b;
}

bool isDescriptorOnly(const HandoffPreparation &preparation)
{
    return preparation.descriptor && preparation.fixedOwnerToken == 0;
}

QString descriptorText(const HandoffPreparation &preparation)
{
    return preparation.descriptor ? preparation.descriptor->toString() : QStringLiteral("(none)");
}

struct FixedWrite
{
    qint64 token = 0;
    FixedOpOutcome outcome = FixedOpOutcome::failed;
};

// The fixed-file write as an outcome instead of a throw.
QCoro::Task<FixedWrite> writeFixedOutcome(HandoffStore &store, QString yaml, qint64 budgetMs)
{
    if (budgetMs <= 0)
        co_return FixedWrite{0, FixedOpOutcome::indeterminate};
    try {
        const qint64 token = co_await writeFixedConfigWithBudget(store, std::move(yaml), budgetMs);
        co_return FixedWrite{token, FixedOpOutcome::done};
    } catch (const HandoffStagingTimeoutException &) {
        co_return FixedWrite{0, FixedOpOutcome::indeterminate};
    } catch (const HandoffNoUsableSourceException &) {
        co_return FixedWrite{0, FixedOpOutcome::failed};
    }
}

struct FixedProbe
{
    bool exists = false;
    FixedOpOutcome outcome = FixedOpOutcome::failed;
};

QCoro::Task<FixedProbe> probeFixed(HandoffStore &store, QString path, qint64 budgetMs)
{
    auto exists = std::make_shared<bool>(false);
    auto op = [exists, path]() -> QCoro::Task<void> {
        // A dangling link still occupies the name the core reads.
        *exists = co_await runInBackground([path] {
            const QFileInfo info(path);
            return info.exists() || info.isSymLink();
        });
    };
    const FixedOpOutcome outcome = co_await runInHandoffLane(store, std::move(op), QStringLiteral("exists-fixed"),
                                                             budgetMs);
    co_return FixedProbe{*exists, outcome};
}

QCoro::Task<FixedOpOutcome> deleteStaleFixed(HandoffStore &store, QString path, qint64 budgetMs)
{
    auto op = [path]() -> QCoro::Task<void> {
        const FileRemoveResult removed = co_await vaultFileOps().remove(path);
        if (!removed.gone())
            throw std::runtime_error(removed.error.toStdString());
    };
    co_return co_await runInHandoffLane(store, std::move(op), QStringLiteral("delete-stale-fixed"), budgetMs);
}

// The preparation that sends no descriptor: the fixed file this apply wrote,
// or one written now.
QCoro::Task<HandoffPreparation> legacyPreparation(HandoffStore &store, HandoffPreparation preparation,
                                                  const std::function<bool()> &current, QString yaml)
{
    preparation.descriptor.reset();
    if (preparation.fixedOwnerToken != 0)
        co_return preparation;
    if (!current())
        throw HandoffOwnerLostException(QStringLiteral("prepare.fixed-write"));
    const FixedWrite written =
        co_await writeFixedOutcome(store, std::move(yaml), remainingCappedMs(preparation.budget, kFixedWriteBudgetMs));
    if (written.outcome == FixedOpOutcome::indeterminate) {
        preparation.abortReason = QStringLiteral("fixed-write-indeterminate");
        co_return preparation;
    }
    preparation.fixedOwnerToken = written.outcome == FixedOpOutcome::done ? written.token : 0;
    co_return preparation;
}

QCoro::Task<HandoffPack> packOnWorker(QString yaml)
{
    co_return co_await runInBackground([yaml = std::move(yaml)] { return packTextForHandoff(yaml); });
}

void wipePack(HandoffPack &pack)
{
    if (!pack.payload)
        return;
    zeroBytes(pack.payload->sealed);
    pack.payload->key.fill(QLatin1Char('\0'));
}

} // namespace

std::optional<QString> stagingAbortReason(const HandoffPreparation &preparation)
{
    if (preparation.abortReason)
        return preparation.abortReason;
    if (!preparation.descriptor && preparation.fixedOwnerToken == 0)
        return QStringLiteral("staged-nothing");
    return std::nullopt;
}

QCoro::Task<bool> canSkipFixedWrite(HandoffStore &store, TimeBudget budget, std::optional<CoreConnectionToken> token,
                                    QString fixedPath)
{
    if (!isHandoffEstablishedFor(store, generationOf(token)))
        co_return false;
    const FixedProbe first = co_await probeFixed(store, fixedPath, remainingCappedMs(budget, kFixedWriteBudgetMs));
    if (first.outcome != FixedOpOutcome::done) {
        appLog(QStringLiteral("[handoff] 陈旧固定文件探测未得出确定结局(") + outcomeName(first.outcome) +
                   QStringLiteral(")→ 本次降级为双写"),
               LogLevel::warning);
        co_return false;
    }
    if (!first.exists)
        co_return true;
    appLog(QStringLiteral("[handoff] stale fixed config present at ") + fixedPath + QStringLiteral(" — 重试删除"),
           LogLevel::warning);
    const FixedOpOutcome deleted =
        co_await deleteStaleFixed(store, fixedPath, remainingCappedMs(budget, kFixedWriteBudgetMs));
    if (deleted == FixedOpOutcome::indeterminate) {
        appLog(QStringLiteral("[handoff] stale fixed delete 结局不明 → 本次降级为双写(写已排在该删除之后,顺序由串行尾保证)"),
               LogLevel::warning);
        co_return false;
    }
    const FixedProbe again = co_await probeFixed(store, fixedPath, remainingCappedMs(budget, kFixedWriteBudgetMs));
    if (again.outcome == FixedOpOutcome::done && !again.exists)
        co_return true;
    appLog(QStringLiteral("[handoff] stale fixed config 仍存在/查不清 → 本次降级为双写以刷新它"), LogLevel::warning);
    co_return false;
}

QCoro::Task<HandoffPreparation> prepareHandoff(HandoffStore &store, qint64 authGen,
                                               std::optional<CoreConnectionToken> token,
                                               std::function<bool()> stillOwner, QString yaml)
{
    auto current = [stillOwner] { return !stillOwner || stillOwner(); };
    auto guard = [&current](const char *stage) {
        if (!current())
            throw HandoffOwnerLostException(QStringLiteral("prepare.") + QLatin1String(stage));
    };
    guard("entry");
    if (store.handoffState() == HandoffState::capable && store.capableToken() != generationOf(token)) {
        appLog(QStringLiteral("[handoff] connection generation changed → capable 失效,回 untried"));
        store.setHandoffUntried();
    }
    const QString home = appDataDirPath();
    const QString fixedPath = configYamlPath();
    guard("after-paths");

    HandoffPreparation preparation;
    preparation.connectionToken = token;
    preparation.authGen = authGen;
    preparation.budget = startTimeBudgetMs(kHandoffPrepareBudgetMs);

    const bool skip = co_await canSkipFixedWrite(store, preparation.budget, token, fixedPath);
    guard("after-suppression-probe");
    if (!skip) {
        guard("fixed-write");
        const FixedWrite written =
            co_await writeFixedOutcome(store, yaml, remainingCappedMs(preparation.budget, kFixedWriteBudgetMs));
        if (written.outcome == FixedOpOutcome::indeterminate) {
            preparation.abortReason = QStringLiteral("fixed-write-indeterminate");
            co_return preparation;
        }
        preparation.fixedOwnerToken = written.outcome == FixedOpOutcome::done ? written.token : 0;
        if (!current()) {
            preparation.abortReason = QStringLiteral("owner-lost-indeterminate");
            co_return preparation;
        }
        if (preparation.fixedOwnerToken == 0) {
            appLog(QStringLiteral("[handoff] 固定文件写入失败,本次不发描述符(交既有失败链处理)"), LogLevel::warning);
            co_return preparation;
        }
    }

    // The probe gate: the hand-off may cost at most its window, and none at
    // all once the critical writes were slow.
    if (store.handoffState() == HandoffState::disabled)
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    const qint64 elapsed = elapsedMs(preparation.budget);
    const qint64 window = remainingCappedMs(preparation.budget, kHandoffPackWindowMs);
    if (elapsed > kHandoffCriticalWriteLimitMs || window <= 0) {
        appLog(QStringLiteral("[handoff] 关键写耗时 ") + durationOfMs(elapsed) + QStringLiteral("(准入窗口 ") +
                   durationOfMs(kHandoffCriticalWriteLimitMs) +
                   QStringLiteral(") → 本次跳过能力探测,只发 legacy(W8 额外开销归零)"),
               LogLevel::warning);
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }
    // A packing that overruns its window is not stopped, so nothing over the
    // raw gate is ever handed to the worker.
    if (yaml.size() > kHandoffRawCodeUnitGate) {
        appLog(QStringLiteral("[handoff] 配置 ") + QString::number(yaml.size()) +
                   QStringLiteral(" code units 已超原始尺寸闸 16777216 B → 本次跳过能力探测,只发 legacy"
                                  "(后台打包超时也不会停下,不交给后台)"),
               LogLevel::warning);
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }

    const qint64 packStartMs = clock().monotonicMs();
    std::optional<HandoffPack> pack;
    QString packError;
    try {
        const HandoffPackWorker hooked = handoffPackWorkerHook().current();
        auto task = hooked ? hooked(yaml) : packOnWorker(yaml);
        pack = co_await withTimeout(std::move(task), window, [](HandoffPack late) { wipePack(late); });
        if (!pack) {
            disableHandoff(store, QStringLiteral("crypto_timeout"));
            appLog(QStringLiteral("[handoff] 加密超时(预算 ") + durationOfMs(window) + QStringLiteral(",输入 ") +
                       QString::number(yaml.size()) +
                       QStringLiteral(" code units) → 本次只发 legacy,并关闭本进程余下的能力探测"),
                   LogLevel::warning);
        }
    } catch (...) {
        packError = exceptionText(std::current_exception());
        pack.reset();
        disableHandoff(store, QStringLiteral("crypto_error"));
        appLog(QStringLiteral("[handoff] 加密失败 → 本次只发 legacy,并关闭本进程余下的能力探测: ") + packError,
               LogLevel::warning);
    }
    if (!pack)
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    if (!pack->payload) {
        if (pack->refusal) {
            appLog(QStringLiteral("[handoff] 载荷被尺寸闸拒绝 → 本次只发 legacy(状态不变):") + *pack->refusal,
                   LogLevel::warning);
        } else {
            disableHandoff(store, QStringLiteral("crypto_error"));
            appLog(QStringLiteral("[handoff] 加密失败 → 本次只发 legacy,并关闭本进程余下的能力探测: empty pack"),
                   LogLevel::warning);
        }
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }

    HandoffPayload payload = std::move(*pack->payload);
    pack.reset();
    auto wipe = [&payload] {
        zeroBytes(payload.sealed);
        payload.key.fill(QLatin1Char('\0'));
    };
    if (!current()) {
        wipe();
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }
    const qint64 packMs = clock().monotonicMs() - packStartMs;
    const qint64 left = window - packMs;
    if (left <= 0) {
        wipe();
        disableHandoff(store, QStringLiteral("crypto_budget_exhausted"));
        appLog(QStringLiteral("[handoff] 加密用尽探测预算(耗时 ") + durationOfMs(packMs) +
                   QStringLiteral(")→ 本次只发 legacy,并关闭本进程余下的能力探测"),
               LogLevel::warning);
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }

    const QString name = newHandoffFileName();
    const QString path = QDir(home).filePath(name);
    HandoffDescriptor descriptor = store.issueHandoffDescriptor(name, std::exchange(payload.key, QString()));
    if (!current()) {
        wipe();
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }
    std::optional<PendingIo> lateWrite;
    const bool written = co_await writeHandoffFileBounded(store, path, payload.sealed, left,
                                                          [&lateWrite](PendingIo pending) { lateWrite = pending; });
    // The sealed bytes are of no use once on disk; a late write keeps them
    // until it settles.
    zeroWhenSettled(std::exchange(payload.sealed, QByteArray()), lateWrite);
    preparation.handoffPath = path;
    if (!current()) {
        preparation.abortReason = QStringLiteral("owner-lost-indeterminate");
        co_return preparation;
    }
    if (!written) {
        appLog(QStringLiteral("[handoff] write failed → legacy this apply"), LogLevel::warning);
        co_return co_await legacyPreparation(store, preparation, current, yaml);
    }
    appLog(QStringLiteral("[handoff] send ") + descriptor.toString() + QStringLiteral(" path=") + path);
    preparation.descriptor = std::move(descriptor);
    co_return preparation;
}

QCoro::Task<HandoffPreparation> fallBackToLegacy(HandoffStore &store, const HandoffPreparation &first, QString stage,
                                                 QString yaml, std::function<bool()> stillOwner,
                                                 std::function<void()> restore)
{
    auto current = [&stillOwner] { return !stillOwner || stillOwner(); };
    FixedWrite written{first.fixedOwnerToken, FixedOpOutcome::done};
    const QString fixedPath = configYamlPath();
    if (first.fixedOwnerToken == 0) {
        if (!current())
            throw HandoffOwnerLostException(QStringLiteral("legacy-fallback.before-write"));
        written = co_await writeFixedOutcome(store, std::move(yaml), kLegacyFallbackBudgetMs);
    }
    if (!current())
        throw HandoffOwnerLostException(QStringLiteral("legacy-fallback.") + stage);
    if (written.outcome == FixedOpOutcome::indeterminate) {
        if (restore)
            restore();
        throw HandoffStagingTimeoutException(stage + QStringLiteral("-fallback-indeterminate"), fixedPath);
    }
    if (written.outcome == FixedOpOutcome::failed) {
        if (restore)
            restore();
        throw HandoffNoUsableSourceException(stage + QStringLiteral("-fallback-failed"), fixedPath);
    }
    HandoffPreparation legacy;
    legacy.connectionToken = first.connectionToken;
    legacy.fixedOwnerToken = written.token;
    legacy.budget = first.budget;
    legacy.authGen = first.authGen;
    co_return legacy;
}

void tripNoReplyFuse(HandoffStore &store, const HandoffPreparation &preparation)
{
    if (preparation.descriptor)
        disableHandoff(store, QStringLiteral("no_reply"));
}

HandoffReply classifySetupReply(HandoffStore &store, const QString &reply, const HandoffPreparation &preparation,
                                std::optional<CoreConnectionToken> currentToken)
{
    if (!preparation.descriptor)
        return reply.isEmpty() ? HandoffReply::markerAbsent : HandoffReply::error;
    const QString descriptor = descriptorText(preparation);
    if (reply == kHandoffSuperseded) {
        appLog(QStringLiteral("[handoff] superseded ") + descriptor +
               QStringLiteral(" —— 更新的一次已经赢了,本次不做任何提升"));
        return HandoffReply::superseded;
    }
    if (reply == kHandoffLegacyRequired) {
        appLog(QStringLiteral("[handoff] legacy-required ") + descriptor +
                   QStringLiteral(" —— 信封层失败且盘上无固定文件;本次补写固定文件后以 legacy 重发一次"
                                  "(**不熄灭本进程加密能力**)"),
               LogLevel::warning);
        return HandoffReply::legacyRequired;
    }
    if (reply == kHandoffConsumed) {
        if (store.handoffState() == HandoffState::disabled) {
            appLog(QStringLiteral("[handoff] consumed 但本进程已 disabled → 保持 disabled(不回升)"), LogLevel::warning);
        } else if (!sameConnection(preparation.connectionToken, currentToken)) {
            appLog(QStringLiteral("[handoff] consumed 但连接已换代/无代际身份 → 保持 untried"), LogLevel::warning);
        } else {
            store.setHandoffCapable(qint64(preparation.connectionToken->serial));
            appLog(QStringLiteral("[handoff] capable ") + descriptor);
        }
        return HandoffReply::consumed;
    }
    if (reply.isEmpty()) {
        disableHandoff(store, QStringLiteral("marker_absent"));
        return HandoffReply::markerAbsent;
    }
    if (sameConnection(preparation.connectionToken, currentToken) &&
        coreDeclaredHandoffFor(store, generationOf(preparation.connectionToken))) {
        appLog(QStringLiteral("[handoff] core 回 error —— 桌面已探测到 handoff 能力(caps),这只可能是内容层失败:"
                              "**不熄灭**能力,等新内容自愈(熄灭只会把此后每次 apply 都推回明文腿)"),
               LogLevel::warning);
    } else {
        disableHandoff(store, QStringLiteral("error"));
    }
    return HandoffReply::error;
}

Json setupParamsToJson(const SetupParams &params) { return toJson(params); }

QCoro::Task<QString> sendSetupConfig(CoreClient &client, std::optional<CoreConnectionToken> expectedToken,
                                     std::optional<HandoffDescriptor> descriptor, std::function<bool()> stillOwner,
                                     SetupParams params)
{
    InvokeOptions options;
    options.stillOwner = std::move(stillOwner);
    options.expectedConnectionToken = expectedToken;
    auto miss = std::make_shared<std::optional<CoreCallMiss>>();
    options.onMiss = [miss](CoreCallMiss why) { *miss = why; };
    Json data = setupParamsToJson(params);
    if (descriptor)
        data["handoff"] = handoffDescriptorToJson(*descriptor);
    const std::optional<QString> reply = co_await client.setupConfig(fromStd(data.dump()), std::move(options));
    if (!reply)
        throwCoreCallMiss(*miss, QStringLiteral("setupConfig"),
                          TimeoutError(QStringLiteral("setupConfig IPC null/timeout — likely core hung or socket race"),
                                       std::chrono::milliseconds(CoreClient::kSetupConfigTimeoutMs)));
    co_return *reply;
}

namespace {

QString cutReply(const QString &reply)
{
    constexpr qsizetype kLimit = 400;
    return reply.size() > kLimit ? reply.left(kLimit) + QStringLiteral("...") : reply;
}

void deleteFixedInBackground(HandoffStore &store, const HandoffPreparation &preparation, QString label)
{
    if (preparation.fixedOwnerToken == 0)
        return;
    [](HandoffStore &s, qint64 token, QString l) -> QCoro::Task<void> {
        const FixedOpOutcome outcome = co_await deleteFixedConfigIfClaimMatches(s, token);
        if (outcome != FixedOpOutcome::done)
            appLog(QStringLiteral("[handoff] ") + l + QStringLiteral(" 清理固定明文失败:") + outcomeName(outcome),
                   LogLevel::warning);
    }(store, preparation.fixedOwnerToken, std::move(label));
}

// One send and how it ended.
struct SendResult
{
    std::optional<QString> reply;
    std::optional<QString> ownerLost;
    std::optional<QString> notSent;
};

QCoro::Task<SendResult> sendOnce(ApplyCommit &c, const HandoffPreparation &preparation,
                                 const HandoffPreparation *fuseTarget)
{
    const std::optional<CoreConnectionToken> expected =
        isDescriptorOnly(preparation) ? preparation.connectionToken : std::nullopt;
    SendResult result;
    std::exception_ptr timeout;
    try {
        result.reply = co_await sendSetupConfig(*c.client, expected, preparation.descriptor, c.ownerCurrent, c.params);
    } catch (const HandoffOwnerLostException &error) {
        result.ownerLost = error.toString();
    } catch (const HandoffNotSentException &error) {
        result.notSent = error.toString();
    } catch (const TimeoutError &) {
        timeout = std::current_exception();
    }
    if (timeout) {
        if (fuseTarget) {
            const bool ownerCurrent = c.ownerCurrent();
            const bool connectionCurrent = sameConnection(fuseTarget->connectionToken, c.client->connectionToken());
            if (ownerCurrent && connectionCurrent)
                tripNoReplyFuse(*c.store, *fuseTarget);
            else
                appLog(QStringLiteral("[handoff] ignore stale no-reply fuse update (ownerCurrent=") +
                           boolText(ownerCurrent) + QStringLiteral(" connectionCurrent=") +
                           boolText(connectionCurrent) + QLatin1Char(')'),
                       LogLevel::warning);
        }
        std::rethrow_exception(timeout);
    }
    co_return result;
}

} // namespace

QCoro::Task<ConfigApplyReceipt> commitToCore(ApplyCommit c, HandoffPreparation first)
{
    HandoffStore &store = *c.store;
    if (const std::optional<QString> reason = stagingAbortReason(first)) {
        const QString fixedPath = configYamlPath();
        appLog(QStringLiteral("[handoff] 本次 apply 无法安全交付内核(reason=") + *reason + QStringLiteral(" fixed=") +
                   fixedPath + QStringLiteral("),中止以保住现役配置"),
               LogLevel::warning);
        c.restore();
        if (reason->endsWith(QStringLiteral("-indeterminate")))
            throw HandoffStagingTimeoutException(*reason, fixedPath);
        throw HandoffNoUsableSourceException(*reason, fixedPath);
    }

    HandoffPreparation preparation = first;
    if (isDescriptorOnly(preparation) && !sameConnection(c.client->connectionToken(), preparation.connectionToken)) {
        appLog(QStringLiteral("[handoff] 闸 A:prepare 之后连接已换代 → 就地降级为 legacy"), LogLevel::warning);
        preparation = co_await fallBackToLegacy(store, first, QStringLiteral("gate-a"), c.yaml, c.ownerCurrent,
                                                c.restore);
    }

    SendResult sent = co_await sendOnce(c, preparation, &preparation);
    if (sent.notSent) {
        appLog(QStringLiteral("[handoff] 闸 B 否决(") + *sent.notSent +
                   QStringLiteral(")→ 同次补写固定文件后以 legacy 重发一次"),
               LogLevel::warning);
        preparation = co_await fallBackToLegacy(store, first, QStringLiteral("gate-b"), c.yaml, c.ownerCurrent,
                                                c.restore);
        sent = co_await sendOnce(c, preparation, &preparation);
    }
    if (sent.ownerLost) {
        deleteFixedInBackground(store, preparation, QStringLiteral("归属在发送前失效后"));
        co_return c.ownershipLost(*sent.ownerLost, QStringLiteral("before-send"));
    }
    if (sent.notSent)
        throw HandoffNotSentException(QStringLiteral("setupConfig"));

    auto accepted = [&preparation](const QString &reply) {
        return (preparation.descriptor && reply == kHandoffConsumed) || reply.isEmpty();
    };
    auto lostWhileReplying = [&](const QString &reply, const QString &reason) {
        if (accepted(reply)) {
            // Nobody waits for it: the owner that replaced this apply goes on.
            [](HandoffStore &s, qint64 token) -> QCoro::Task<void> {
                co_await deleteFixedAfterApply(s, token);
            }(store, preparation.fixedOwnerToken);
        } else {
            deleteFixedInBackground(store, preparation, QStringLiteral("归属在 core 回复后失效后"));
        }
        return c.ownershipLost(reason, QStringLiteral("after-send"));
    };

    QString reply = *sent.reply;
    if (!c.ownerCurrent())
        co_return lostWhileReplying(reply, QStringLiteral("owner-superseded-while-core-replied"));
    HandoffReply kind = classifySetupReply(store, reply, preparation, c.client->connectionToken());

    if (kind == HandoffReply::legacyRequired) {
        appLog(QStringLiteral("[handoff] core 回 legacy-required → 同次补写固定文件后以 legacy 重发一次"),
               LogLevel::warning);
        preparation = co_await fallBackToLegacy(store, first, QStringLiteral("legacy-required"), c.yaml,
                                                c.ownerCurrent, c.restore);
        sent = co_await sendOnce(c, preparation, &preparation);
        if (sent.ownerLost) {
            deleteFixedInBackground(store, preparation, QStringLiteral("归属在发送前失效后"));
            co_return c.ownershipLost(*sent.ownerLost, QStringLiteral("before-send"));
        }
        if (sent.notSent)
            throw HandoffNotSentException(QStringLiteral("setupConfig"));
        reply = *sent.reply;
        if (!c.ownerCurrent())
            co_return lostWhileReplying(reply, QStringLiteral("owner-superseded-while-legacy-fallback-replied"));
        kind = classifySetupReply(store, reply, preparation, c.client->connectionToken());
        // The fixed file was just written, so the core has no reason left to
        // ask for it again.
        if (kind == HandoffReply::legacyRequired || reply == kHandoffLegacyRequired)
            throw SetupConfigCoreError(QStringLiteral("重发 legacy 之后 core 仍回 legacy-required(固定文件刚写好)"));
    }

    switch (kind) {
    case HandoffReply::error:
        appLog(QStringLiteral("[setup-config] core returned error: ") + cutReply(reply), LogLevel::warning);
        deleteFixedInBackground(store, preparation, QStringLiteral("error 之后"));
        throw SetupConfigCoreError(reply);
    case HandoffReply::superseded:
        appLog(QStringLiteral("[setup-config] superseded —— 本次 apply 被更新的一次取代,不做任何提升"));
        co_return c.receipt(ConfigApplyOutcome::superseded, std::nullopt);
    case HandoffReply::legacyRequired:
    case HandoffReply::markerAbsent:
    case HandoffReply::consumed:
        break;
    }
    co_await deleteFixedAfterApply(store, preparation.fixedOwnerToken);
    if (!c.ownerCurrent())
        co_return c.ownershipLost(QStringLiteral("owner-superseded-before-apply-commit"), QStringLiteral("after-send"));
    if (c.requestIpRecheck)
        c.requestIpRecheck();
    if (!c.leaseCurrent()) {
        c.restore();
        co_return c.receipt(ConfigApplyOutcome::superseded,
                            QStringLiteral("startup-attempt-superseded-before-applied-receipt"));
    }
    co_return c.receipt(kind == HandoffReply::consumed ? ConfigApplyOutcome::appliedHandoff
                                                       : ConfigApplyOutcome::appliedLegacy,
                        std::nullopt);
}

} // namespace bw
