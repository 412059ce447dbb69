#include "shell/first_run_preparation.h"

#include "config/subscription_service.h"
#include "models/records/app_exception.h"
#include "platform/clock.h"
#include "shell/app_shell_host.h"
#include "shell/start_gate.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace bw {

namespace {

const QString kSlowNetwork = QStringLiteral("网络较慢，请稍后重试");

QString stateName(FirstInitStepState state)
{
    switch (state) {
    case FirstInitStepState::pending:
        return QStringLiteral("pending");
    case FirstInitStepState::active:
        return QStringLiteral("active");
    case FirstInitStepState::done:
        return QStringLiteral("done");
    }
    return QStringLiteral("pending");
}

QCoro::Task<std::optional<QString>> refreshFromSubscriptionService()
{
    SubscriptionService *service = installedSubscriptionService().current();
    if (service == nullptr)
        co_return QStringLiteral("no subscription service attached");
    co_return co_await service->refreshSubscriptionConfig();
}

} // namespace

const QList<FirstInitStep> &firstInitSteps()
{
    static const QList<FirstInitStep> steps = {
        {QStringLiteral("正在创建账户安全凭证"), QStringLiteral("key"), 0.16},
        {QStringLiteral("正在获取安全加密线路"), QStringLiteral("lock"), 0.38},
        {QStringLiteral("正在同步用户信息与套餐权益"), QStringLiteral("sync"), 0.6},
        {QStringLiteral("正在配置试用线路"), QStringLiteral("route"), 0.89},
        {QStringLiteral("首次准备完成，正在进入应用"), QStringLiteral("rocket"), 1.0},
    };
    return steps;
}

QList<FirstInitStepState> firstInitStepStates(double progress)
{
    const QList<FirstInitStep> &steps = firstInitSteps();
    int stepsDone = 0;
    while (stepsDone < 4 && steps.at(stepsDone).threshold <= progress)
        ++stepsDone;
    QList<FirstInitStepState> states;
    for (int j = 0; j < steps.size(); ++j)
        states.append(j < stepsDone ? FirstInitStepState::done
                                    : (j == stepsDone ? FirstInitStepState::active : FirstInitStepState::pending));
    return states;
}

int firstInitPercent(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    return std::clamp(int(std::lround(progress * 100)), 0, 100);
}

FirstRunPreparation::FirstRunPreparation(QObject *parent) : QObject(parent), m_loader(refreshFromSubscriptionService)
{
    const auto gate = [] { return QPointer<StartGate>(installedStartGate().current()); };
    m_done = [gate] { onFakeSignInDone(gate()); };
    m_failed = [gate](const QString &text) { onFirstConfigLoadFailed(gate(), text); };
}

FirstRunPreparation::~FirstRunPreparation()
{
    close();
}

void FirstRunPreparation::setOutcome(std::function<void()> done, std::function<void(const QString &)> failed)
{
    m_done = std::move(done);
    m_failed = std::move(failed);
}

void FirstRunPreparation::start()
{
    if (m_started)
        return;
    m_started = true;
    m_open = true;
    m_startedAtMs = clock().monotonicMs();
    m_animation = clock().periodic(kFirstRunTickMs, [this] { tick(); });
    m_safety = clock().singleShot(kFirstRunSafetyMs, [this] { finishStep(); });
    m_loading.emplace(loadFirstRunConfig());
}

void FirstRunPreparation::close()
{
    m_open = false;
    m_animation.reset();
    m_safety.reset();
    m_grace.reset();
}

QVariantList FirstRunPreparation::steps() const
{
    const QList<FirstInitStep> &steps = firstInitSteps();
    const QList<FirstInitStepState> states = firstInitStepStates(m_progress);
    QVariantList out;
    for (qsizetype i = 0; i < steps.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("label"), steps.at(i).label},
                               {QStringLiteral("icon"), steps.at(i).icon},
                               {QStringLiteral("state"), stateName(states.at(i))}});
    return out;
}

void FirstRunPreparation::tick()
{
    if (!m_open)
        return;
    const qint64 elapsed = clock().monotonicMs() - m_startedAtMs;
    const double next = std::min(1.0, double(elapsed) / double(kFirstRunProgressMs));
    if (next != m_progress) {
        m_progress = next;
        emit changed();
    }
    if (m_progress >= 1.0) {
        m_animation.reset();
        finishStep();
    }
}

void FirstRunPreparation::finishStep()
{
    if (m_finished || !m_open)
        return;
    if (!m_result) {
        if (!m_grace || !m_grace->isActive())
            m_grace = clock().singleShot(kFirstRunGraceMs, [this] { onGraceTimer(); });
        return;
    }
    report(m_result);
}

void FirstRunPreparation::onGraceTimer()
{
    if (m_finished || !m_open)
        return;
    report(m_result ? m_result : std::optional<QString>(kSlowNetwork));
}

void FirstRunPreparation::report(const std::optional<QString> &outcome)
{
    m_finished = true;
    m_grace.reset();
    m_safety.reset();
    m_animation.reset();
    if (outcome && !outcome->isEmpty()) {
        if (m_failed)
            m_failed(*outcome);
    } else if (m_done) {
        m_done();
    }
}

QCoro::Task<> FirstRunPreparation::loadFirstRunConfig()
{
    const QPointer<FirstRunPreparation> self(this);
    std::optional<QString> stored;
    try {
        const std::optional<QString> failure = co_await m_loader();
        stored = failure.value_or(QString());
    } catch (...) {
        stored = QStringLiteral("加载配置失败: ") + exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    m_result = stored;
    if (m_open && !m_finished && m_grace)
        finishStep();
}

} // namespace bw
