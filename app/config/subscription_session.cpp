#include "config/subscription_session.h"

#include "config/subscription_service.h"
#include "core/startup_neighbours.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/shared_helpers.h"
#include "platform/crypto.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"
#include "storage/files/storage_error.h"
#include "storage/vault/profile_sweeps.h"
#include "storage/vault/storage_key.h"

#include <exception>

namespace bw {

namespace {

QString reapplyCid()
{
    const QByteArray bytes = crypto::randomBytes(4);
    quint32 value = 0;
    for (char c : bytes)
        value = (value << 8) | quint8(c);
    return QStringLiteral("R-") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QCoro::Task<std::optional<QString>> SubscriptionReapplyStep::run(SubscriptionService &, QString, qint64, qint64,
                                                                 ProfileOwnerContext)
{
    placeholderReached(QStringLiteral("chain.reapplyStep"));
    co_return QStringLiteral("本地重新应用失败: reapply unavailable");
}

SubscriptionReapplyStep &subscriptionReapplyStep()
{
    static SubscriptionReapplyStep absent;
    return installedSubscriptionReapplyStep().currentOr(absent);
}

QCoro::Task<void> saveDefaultRegion(QString region)
{
    std::exception_ptr error;
    try {
        co_await runSerializedPrefsWrite<void>([region](PrefsWriteContext) -> QCoro::Task<void> {
            if (!preferences().setString(QString::fromLatin1(kClientDefaultRegionPrefKey), region))
                throw StorageError(StorageError::Kind::state, QStringLiteral("prefs flush returned false"));
            co_return;
        });
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        warn(QStringLiteral("[secure-storage] saveDefaultRegion persist failed (region=\"%1\"): ").arg(region) +
             exceptionText(error) + QStringLiteral("\n(no stack)"));
}

QCoro::Task<void> SubscriptionService::clear()
{
    invalidateSession();
    const qint64 authAtEntry = startupNeighbours().currentAuthGeneration();
    const bool hadLoadedState = m_stateLoaded;
    const std::optional<qint64> memoryId = m_profileId;
    m_profileId.reset();
    m_lastRefreshMs.reset();
    m_stateLoaded = false;
    dropConfigEncryptionKey();

    std::optional<qint64> toDelete = memoryId;
    if (!memoryId) {
        std::optional<qint64> diskId;
        std::optional<QString> readError;
        try {
            diskId = loadProfileIdPref();
        } catch (...) {
            readError = exceptionText(std::current_exception());
        }
        const qint64 authNow = startupNeighbours().currentAuthGeneration();
        if (readError) {
            warn(QStringLiteral("[subscription] clear: 补读 managed id 失败 —— **跳过物理删除**(留孤儿,不猜):") +
                 *readError + QStringLiteral("\n(no stack)"));
        } else if (!diskId) {
            info(QStringLiteral("[subscription] clear: 无内存 ticket,盘上也没有 managed id(hadLoadedState=%1)—— 无需删除")
                     .arg(flagText(hadLoadedState)));
        } else if (authNow == authAtEntry) {
            info(QStringLiteral("[subscription] clear: 本会话无内存 ticket(hadLoadedState=%1),代次未变(%2)→ 采纳盘上 "
                                "managed id=%3 执行删除")
                     .arg(flagText(hadLoadedState))
                     .arg(authAtEntry)
                     .arg(*diskId));
            toDelete = diskId;
        } else {
            warn(QStringLiteral("[subscription] clear: 补读到 managed id=%1,但代次已变(入口=%2,现=%3)—— **不删**(这个 id "
                                "可能已属于新登录的账号)。宁可留孤儿,也绝不删别人的 profile")
                     .arg(*diskId)
                     .arg(authAtEntry)
                     .arg(authNow));
        }
    }
    if (!toDelete)
        co_return;

    const qint64 id = *toDelete;
    const QString idText = QString::number(id);
    std::optional<QString> filesError;
    try {
        co_await runInProfileOwnerQueue(QStringLiteral("delete#") + idText,
                                        [id](ProfileOwnerContext hold) { return deleteProfileFiles(id, hold); });
    } catch (...) {
        filesError = exceptionText(std::current_exception());
    }
    if (filesError)
        warn(QStringLiteral("[subscription] clear: 删除 .bin 失败(id=%1)—— **密文仍留在盘上**,下次启动可能被当成可用配置:")
                 .arg(id) +
             *filesError + QStringLiteral("\n(no stack)"));
    else
        info(QStringLiteral("[subscription] clear: 已删除 profile #%1 的 .bin").arg(id));

    try {
        removeProfileFromList(id);
        subscriptionNeighbours().deleteProfile(id);
    } catch (...) {
        warn(QStringLiteral("[subscription] clear: deleteProfile(DB/UI 侧)失败(id=%1)—— `.bin` 已删,残留的是数据库行与"
                            "选中态:")
                 .arg(id) +
             exceptionText(std::current_exception()) + QStringLiteral("\n(no stack)"));
    }
}

QCoro::Task<std::optional<QString>> SubscriptionService::reapplyCurrentSubscription(ApplyObserver observer)
{
    const qint64 myGen = m_sessionGeneration;
    _loadState();
    if (isStaleGeneration(myGen))
        co_return QString::fromUtf8(kSessionSwitchedMessage);
    if (!m_profileId)
        co_return QString::fromUtf8(kNoSubscriptionMessage);
    const qint64 id = *m_profileId;
    const QString cid = reapplyCid();

    const std::optional<QString> stepText = co_await runInProfileOwnerQueue(
        QStringLiteral("reapply#") + QString::number(id),
        [this, cid, myGen, id](ProfileOwnerContext hold) {
            return subscriptionReapplyStep().run(*this, cid, myGen, id, hold);
        });
    if (stepText)
        co_return stepText;

    std::exception_ptr error;
    try {
        ApplyFetchedOptions options;
        options.apply = true;
        options.rethrow = true;
        options.awaitQueued = true;
        options.cid = cid;
        options.observer = std::move(observer);
        co_await applyFetchedProfile(std::move(options));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return describeReapplyFailure(error, QStringLiteral("(no stack)"));
    co_return std::nullopt;
}

} // namespace bw
