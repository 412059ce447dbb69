#include "system_proxy/dns_rescue.h"

#include "config/chain_reapply.h"
#include "config/subscription_transform.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/records/clash_config.h"
#include "models/state/global_state.h"
#include "models/values/enum_support.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"

#include <QUrl>

#include <stdexcept>

namespace bw {

namespace {

void notice(const QPointer<SystemDnsCardState> &card, const QString &text)
{
    if (!card.isNull())
        globalState().showNotifier(text, std::nullopt, false, kDnsRescueNoticeMs);
}

QString successNotice(bool value, bool reported, ApplyObservation observation)
{
    if (reported && observation != ApplyObservation::applied) {
        return observation == ApplyObservation::notApplied
                   ? QStringLiteral("设置已保存，但未能应用到内核。请稍后重试，或重启客户端后生效。")
                   : QStringLiteral("设置已保存，应用状态待确认。若未生效，请重启客户端。");
    }
    return value ? QStringLiteral("已切换到系统 DNS。离开受限网络后请记得关闭，恢复 DNS 防污染。")
                 : QStringLiteral("已关闭系统 DNS 模式，已恢复完整 DNS 配置。");
}

// Puts the old preference back; false (logged) when the store refused it.
bool rollBack(bool old, bool value)
{
    if (setDnsRescueEnabled(old))
        return true;
    appLog(QStringLiteral("[user-action] system_dns_rescue rollback failed old=") + boolText(old) +
               QStringLiteral(" new=") + boolText(value) + QStringLiteral(" err=prefs flush returned false"),
           LogLevel::warning);
    return false;
}

} // namespace

bool setDnsRescueEnabled(bool enabled)
{
    return preferences().setBool(QString::fromLatin1(kDnsRescuePrefKey), enabled);
}

QString dnsRescueExampleHost()
{
    return QUrl(dns_defaults::primaryDoh()).host();
}

QCoro::Task<std::optional<bool>> confirmEnableDnsRescue()
{
    OneShot<std::optional<bool>> answered;
    globalState().showAppDialog(QStringLiteral("SystemDnsConfirmDialog"),
                                {{QStringLiteral("exampleHost"), dnsRescueExampleHost()}},
                                [answered](std::optional<QVariant> result) mutable {
                                    if (result && result->typeId() == QMetaType::Bool)
                                        answered.complete(result->toBool());
                                    else
                                        answered.complete(std::nullopt);
                                });
    co_return co_await answered;
}

DnsRescueSteps DnsRescueSteps::real()
{
    DnsRescueSteps steps;
    steps.confirm = [] { return confirmEnableDnsRescue(); };
    steps.reapply = [](ApplyObserver observer) -> QCoro::Task<std::optional<QString>> {
        SubscriptionService *service = installedSubscriptionService().current();
        if (service == nullptr)
            throw std::runtime_error("no subscription service");
        co_return co_await service->reapplyCurrentSubscription(std::move(observer));
    };
    steps.fetch = []() -> QCoro::Task<SubscriptionFetchResult> {
        SubscriptionService *service = installedSubscriptionService().current();
        if (service == nullptr)
            throw std::runtime_error("no subscription service");
        co_return co_await service->fetchSubscriptionCoalesced();
    };
    return steps;
}

SystemDnsCardState::SystemDnsCardState(DnsRescueSteps steps, QObject *parent)
    : QObject(parent), m_steps(std::move(steps))
{
}

void SystemDnsCardState::setEnabled(std::optional<bool> enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

void SystemDnsCardState::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

void SystemDnsCardState::load()
{
    setEnabled(isDnsRescueEnabled());
}

void SystemDnsCardState::toggle(bool value)
{
    auto running = applySystemDnsRescue(QPointer<SystemDnsCardState>(this), value);
}

QCoro::Task<void> applySystemDnsRescue(QPointer<SystemDnsCardState> card, bool value)
{
    if (card.isNull() || card->busy())
        co_return;
    // The steps outlive the card: the rollback must run after it is gone.
    const DnsRescueSteps steps = card->steps();
    if (value) {
        const std::optional<bool> confirmed = steps.confirm ? co_await steps.confirm() : std::optional<bool>();
        if (confirmed != true) {
            // The switch moved under the finger; show the stored choice again.
            if (!card.isNull())
                emit card->changed();
            co_return;
        }
        if (card.isNull() || card->busy())
            co_return;
    }
    const bool old = card->enabled().value_or(false);
    card->setBusy(true);

    const QString oldText = boolText(old);
    const QString newText = boolText(value);
    try {
        if (!setDnsRescueEnabled(value))
            throw std::runtime_error("prefs flush returned false");
        if (!card.isNull())
            card->setEnabled(value);

        auto observed = std::make_shared<std::optional<ApplyObservation>>();
        std::optional<QString> failure =
            co_await steps.reapply([observed](ApplyObservation o, const QString &) { *observed = o; });
        if (failure == QString::fromLatin1(kNoRawCacheResult)) {
            const SubscriptionFetchResult fetched = co_await steps.fetch();
            failure = fetched.message;
            *observed = fetched.observation;
        }

        if (!failure) {
            appLog(QStringLiteral("[user-action] system_dns_rescue ") + oldText + QStringLiteral("→") + newText +
                   QStringLiteral(" apply=") +
                   (*observed ? toQString(memberName(**observed)) : QStringLiteral("not-reported")));
            notice(card, successNotice(value, observed->has_value(), observed->value_or(ApplyObservation::notObserved)));
        } else {
            appLog(QStringLiteral("[user-action] system_dns_rescue apply failed old=") + oldText +
                       QStringLiteral(" new=") + newText + QStringLiteral(" err=") + *failure,
                   LogLevel::warning);
            const bool restored = rollBack(old, value);
            if (!card.isNull())
                card->setEnabled(old);
            notice(card, (restored ? QStringLiteral("应用失败，已恢复原状态：")
                                   : QStringLiteral("应用失败，且恢复原状态可能未成功，请重新进入本页确认开关状态：")) +
                             *failure);
        }
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        appLog(QStringLiteral("[user-action] system_dns_rescue apply threw old=") + oldText + QStringLiteral(" new=") +
                   newText + QStringLiteral(" err=") + error,
               LogLevel::warning);
        const bool restored = rollBack(old, value);
        if (!card.isNull())
            card->setEnabled(old);
        notice(card, (restored ? QStringLiteral("操作失败，已恢复原状态：")
                               : QStringLiteral("操作失败，且恢复原状态可能未成功，请重新进入本页确认开关状态：")) +
                         error);
    }
    if (!card.isNull())
        card->setBusy(false);
}

} // namespace bw
