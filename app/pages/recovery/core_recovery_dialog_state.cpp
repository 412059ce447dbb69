/*
 * Decides what the core recovery dialog shows and carries out its button presses. Title, text,
 * buttons and hint are worked out from the manager and the stored diagnosis whenever they are
 * read; the rebuilt signal only tells the view to read them again. open() connects to the manager
 * and close() cuts those connections, so snapshots and outcomes act only on an open dialog. The
 * coroutines here run on after their task objects are dropped, and look at m_self before touching
 * the object again.
 */
#include "pages/recovery/core_recovery_dialog_state.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "pages/recovery/recovery_dialog_actions.h"
#include "shell/startup_failure_report.h"

namespace bw {
namespace {

// The labels double as button ids: buttons() hands them out and press() compares against them, so
// no two may have the same text.
const QString kClose = QStringLiteral("关闭");
const QString kCancel = QStringLiteral("取消恢复");
const QString kRetryNow = QStringLiteral("立即手动重试");
const QString kKeepTrying = QStringLiteral("继续重试");
const QString kTryAgain = QStringLiteral("再次尝试");
const QString kContact = QStringLiteral("联系客服");
const QString kRelaunch = QStringLiteral("立即重启应用");
const QString kExit = QStringLiteral("关闭并重新打开本软件");
const QString kInstallDir = QStringLiteral("打开安装目录");
const QString kUndoTakeover = QStringLiteral("撤销代理占用");

QString adviceActionLabel(RecoveryAdviceAction action)
{
    return action == RecoveryAdviceAction::openInstallDirectory ? kInstallDir : kContact;
}

} // namespace

// Recovering wins over the hard cap and the reason. After that the reason picks a pair of texts
// and the hard cap picks one of the two. No reason, or one not named here, falls to the last pair:
// hardCap true with an empty reason gives "连接持续失败".
RecoveryCopy recoveryPhaseCopy(bool hardCap, bool recovering, std::optional<StartupFailureReason> reason)
{
    if (recovering)
        return {QStringLiteral("正在重新尝试连接…"),
                QStringLiteral("核心服务暂未就绪，软件正在自动重连。如果你不想等待，可以立即手动重试，或取消恢复。")};
    const QString restartAdvice = QStringLiteral("重启应用通常能修好，或发给客服一对一协助你处理。");
    if (reason == StartupFailureReason::startupIpcTimeout)
        return hardCap ? RecoveryCopy{QStringLiteral("连接持续无响应"), QStringLiteral("核心服务多次响应超时。") + restartAdvice}
                       : RecoveryCopy{QStringLiteral("连接迟迟没有完成"),
                                      QStringLiteral("核心服务响应时间过长。请稍等片刻再试，或关闭并重新打开本软件。")};
    if (reason == StartupFailureReason::retryFailed)
        return hardCap ? RecoveryCopy{QStringLiteral("连接反复异常"), QStringLiteral("连接多次断开。") + restartAdvice}
                       : RecoveryCopy{QStringLiteral("连接异常断开"),
                                      QStringLiteral("核心服务运行中出现问题。我们已经为您重试过。")};
    return hardCap ? RecoveryCopy{QStringLiteral("连接持续失败"), QStringLiteral("我们已经多次尝试都没成功。") + restartAdvice}
                   : RecoveryCopy{QStringLiteral("连接遇到问题"), QStringLiteral("核心服务暂时无法启动。请稍等片刻再试。")};
}

// The manager, the diagnosis service and the container are held by reference, so they must outlive
// this object.
CoreRecoveryDialogState::CoreRecoveryDialogState(CoreRecoveryManager &manager, RecoveryDiagnosis &diagnosis,
                                                 ProviderContainer &container, QObject *parent)
    : QObject(parent), m_manager(manager), m_diagnosisService(diagnosis), m_container(container)
{
}

// A coroutine that has locked m_self keeps the shared pointer alive beyond this object; clearing
// what it points to tells such a coroutine that the object is gone.
CoreRecoveryDialogState::~CoreRecoveryDialogState()
{
    *m_self = nullptr;
}

void CoreRecoveryDialogState::open()
{
    if (m_open)
        return;
    m_open = true;
    m_diagnosis.reset();
    m_fixing = false;
    // The baseline for onSnapshot(): without it a return to idle could not be told from having
    // been idle since the opening.
    m_lastSnapshot = m_manager.snapshot();
    m_snapshotWatch = connect(&m_manager, &CoreRecoveryManager::snapshotChanged, this,
                              [this](const CoreRecoveryUiSnapshot &s) { onSnapshot(s); });
    // Advice and counters change without a new snapshot.
    connect(&m_manager, &CoreRecoveryView::changed, this, [this] {
        if (m_open)
            emit rebuilt();
    });
    m_outcomeWatch = connect(&m_manager, &CoreRecoveryManager::outcome, this, [this](RecoveryOutcome o) {
        if (m_open && (o == RecoveryOutcome::success || o == RecoveryOutcome::userCanceled))
            close();
    });
    emit rebuilt();
    maybeStartDiagnosis();
    checkHardCap();
    // The task object is dropped at once; a QCoro coroutine starts when called and carries on
    // without it.
    QCoro::Task<void> detecting = detectSecurityProduct();
}

QCoro::Task<void> CoreRecoveryDialogState::detectSecurityProduct()
{
    std::weak_ptr<CoreRecoveryDialogState *> self = m_self;
    const std::optional<QStringList> names = co_await detectSecuritySoftwareForErrorScreen();
    auto alive = self.lock();
    if (!alive || *alive == nullptr || !m_open)
        co_return;
    // Only the first name counts; no result and an empty list both give an empty product. Until
    // this point the product from the previous open stays in use, and an equal one causes no
    // rebuild.
    const QString product = names && !names->isEmpty() ? names->front() : QString();
    if (product == m_securityProduct)
        co_return;
    m_securityProduct = product;
    emit rebuilt();
}

void CoreRecoveryDialogState::showCoreRecoveryDialog()
{
    m_manager.setRecoverySurfaced(true);
    open();
}

void CoreRecoveryDialogState::close()
{
    if (!m_open)
        return;
    m_open = false;
    // Cuts all connections from the manager to this object, including the one to changed, for
    // which no handle is stored.
    disconnect(&m_manager, nullptr, this, nullptr);
    m_hardCapTimer.reset();
    emit rebuilt();
    emit closed();
}

void CoreRecoveryDialogState::onSnapshot(const CoreRecoveryUiSnapshot &snapshot)
{
    if (!m_open || snapshot == m_lastSnapshot)
        return;
    // Only a move to idle closes the dialog: opened while idle it stays open, but failed followed
    // by idle closes it.
    if (m_lastSnapshot.state != CoreRecoveryUiState::idle && snapshot.state == CoreRecoveryUiState::idle) {
        close();
        return;
    }
    m_lastSnapshot = snapshot;
    emit rebuilt();
    if (snapshot.state == CoreRecoveryUiState::failed && !m_diagnosis)
        maybeStartDiagnosis();
    checkHardCap();
}

void CoreRecoveryDialogState::maybeStartDiagnosis()
{
    const CoreRecoveryUiSnapshot snapshot = m_manager.snapshot();
    // A diagnosis needs a streak of at least 2, no recovery under way, no advice taking the form's
    // place, and a reason, which is dereferenced below as the input of runDiagnosis().
    if (m_manager.manualFailureStreak() < 2 || snapshot.state == CoreRecoveryUiState::recovering ||
        m_manager.adviceOverride() || !snapshot.reason)
        return;
    if (const std::optional<DiagnosisResult> &cached = m_diagnosisService.cached()) {
        m_diagnosis = cached;
        emit rebuilt();
        return;
    }
    QCoro::Task<void> running = runDiagnosis(*snapshot.reason);
}

QCoro::Task<void> CoreRecoveryDialogState::runDiagnosis(StartupFailureReason reason)
{
    std::weak_ptr<CoreRecoveryDialogState *> self = m_self;
    const DiagnosisResult result = co_await m_diagnosisService.runRecoveryDiagnosisOnce(reason);
    auto alive = self.lock();
    if (!alive || *alive == nullptr || !m_open)
        co_return;
    m_diagnosis = result;
    emit rebuilt();
}

void CoreRecoveryDialogState::checkHardCap()
{
    // Dropping the old timer first leaves at most one armed, however often this is called.
    m_hardCapTimer.reset();
    const std::optional<qint64> d = m_manager.episodeDuration();
    if (!hardCap() && d && *d < CoreRecoveryManager::kHardCapEpisodeUs) {
        // The episode length and kHardCapArmUs are in microseconds, the timer takes milliseconds:
        // 600'000'000 into the episode, 301'000'000 remain and the wait is 301'000 ms. The
        // callback rebuilds and checks again, as no snapshot need arrive at that moment.
        m_hardCapTimer = clock().singleShot((kHardCapArmUs - *d) / 1000, [this] {
            if (!m_open)
                return;
            emit rebuilt();
            checkHardCap();
        });
    }
    if (hardCap() && m_manager.surfaceHardCapOnce()) {
        try {
            recoveryDialogActions().copyToClipboard(buildClientDiagnosticText(m_manager, m_container));
        } catch (...) {
            appLog(QStringLiteral("[recovery-dialog] hard-cap clipboard pre-copy failed: ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    }
}

// Advice outranks recovering, and any state but recovering reads as "failed", idle included.
QString CoreRecoveryDialogState::form() const
{
    if (m_manager.adviceOverride())
        return QStringLiteral("advice");
    return m_manager.snapshot().state == CoreRecoveryUiState::recovering ? QStringLiteral("recovering")
                                                                         : QStringLiteral("failed");
}

QString CoreRecoveryDialogState::title() const
{
    if (const auto &advice = m_manager.adviceOverride())
        return advice->title;
    const CoreRecoveryUiSnapshot s = m_manager.snapshot();
    return recoveryPhaseCopy(hardCap(), s.state == CoreRecoveryUiState::recovering, s.reason).title;
}

QString CoreRecoveryDialogState::text() const
{
    if (const auto &advice = m_manager.adviceOverride())
        return advice->text;
    const CoreRecoveryUiSnapshot s = m_manager.snapshot();
    return recoveryPhaseCopy(hardCap(), s.state == CoreRecoveryUiState::recovering, s.reason).text;
}

QStringList CoreRecoveryDialogState::adviceSteps() const
{
    QStringList numbered;
    if (const auto &advice = m_manager.adviceOverride())
        for (qsizetype i = 0; i < advice->steps.size(); ++i)
            numbered << QStringLiteral("%1. %2").arg(i + 1).arg(advice->steps[i]);
    return numbered;
}

QStringList CoreRecoveryDialogState::buttons() const
{
    if (const auto &advice = m_manager.adviceOverride()) {
        QStringList labels;
        for (RecoveryAdviceAction action : advice->actions)
            labels << adviceActionLabel(action);
        return labels << kExit << kClose;
    }
    if (m_manager.snapshot().state == CoreRecoveryUiState::recovering)
        return {kCancel, kRetryNow};
    if (hardCap())
        return {kClose, kKeepTrying, kContact, kRelaunch};
    return {kClose, kExit, kContact, kTryAgain};
}

// The label must be one that buttons() returns in the same state, so the two change together. With
// several advice actions the last is primary; with none the string is empty.
QString CoreRecoveryDialogState::primaryButton() const
{
    if (const auto &advice = m_manager.adviceOverride())
        return advice->actions.isEmpty() ? QString() : adviceActionLabel(advice->actions.last());
    if (m_manager.snapshot().state == CoreRecoveryUiState::recovering)
        return kRetryNow;
    return hardCap() ? kRelaunch : kTryAgain;
}

std::optional<RecoveryHint> CoreRecoveryDialogState::hint() const
{
    if (form() != QStringLiteral("failed"))
        return std::nullopt;
    return chooseRecoveryHint(m_diagnosis ? m_diagnosis->primary : std::nullopt, m_securityProduct);
}

QString CoreRecoveryDialogState::diagnosisNotice() const
{
    const std::optional<RecoveryHint> h = hint();
    return h ? h->message : QString();
}

QString CoreRecoveryDialogState::hintActionLabel() const
{
    const std::optional<RecoveryHint> h = hint();
    return h ? h->actionLabel : QString();
}

bool CoreRecoveryDialogState::offersUndoTakeover() const
{
    return form() == QStringLiteral("failed") && m_diagnosis &&
           m_diagnosis->primary == DiagnosisCause::systemProxyResidual;
}

void CoreRecoveryDialogState::press(const QString &label)
{
    const bool advice = m_manager.adviceOverride().has_value();
    // buttons() is worked out afresh, so a press from a form that has since changed is dropped.
    // The undo label belongs to the hint, not to that list, and is therefore handled in this
    // branch.
    if (!m_open || !buttons().contains(label)) {
        if (label == kUndoTakeover && offersUndoTakeover() && !m_fixing && m_open)
            QCoro::Task<void> fix = undoProxyTakeover();
        return;
    }
    if (label == kClose) {
        close();
    } else if (label == kCancel) {
        // Closing first disconnects from the manager, so what the cancel brings about does not
        // come back to this dialog. The retries below keep the same order.
        close();
        QCoro::Task<void> cancel = m_manager.cancelRecovery();
    } else if (label == kRetryNow || label == kKeepTrying || label == kTryAgain) {
        close();
        QCoro::Task<void> retry = m_manager.runUserManualRetry(false);
    } else if (label == kContact) {
        if (advice)
            QCoro::Task<void> contact = recoveryDialogActions().contactSupportOrWebsite();
        else
            QCoro::Task<void> contact = contactThenClose();
    } else if (label == kRelaunch) {
        QCoro::Task<void> relaunch = recoveryDialogActions().relaunchApp();
    } else if (label == kExit) {
        QCoro::Task<void> exit = recoveryDialogActions().exitApp();
    } else if (label == kInstallDir) {
        // The weak pointer is a parameter and not a capture: parameters are copied into the
        // coroutine's frame, while captures live in the lambda object, which is gone at the end of
        // this statement.
        QCoro::Task<void> open = [](std::weak_ptr<CoreRecoveryDialogState *> self) -> QCoro::Task<void> {
            try {
                co_await recoveryDialogActions().openInstallDirectory();
            } catch (...) {
                auto alive = self.lock();
                if (alive && *alive != nullptr && (*alive)->m_open)
                    recoveryDialogActions().showNotice(QStringLiteral("无法打开安装目录"), 4000);
            }
        }(m_self);
    }
}

QCoro::Task<void> CoreRecoveryDialogState::contactThenClose()
{
    std::weak_ptr<CoreRecoveryDialogState *> self = m_self;
    // A failed contact attempt is swallowed, so the dialog closes either way.
    try {
        co_await recoveryDialogActions().contactSupportOrWebsite();
    } catch (...) {
    }
    auto alive = self.lock();
    if (alive && *alive != nullptr)
        close();
}

QCoro::Task<void> CoreRecoveryDialogState::undoProxyTakeover()
{
    std::weak_ptr<CoreRecoveryDialogState *> self = m_self;
    // Set before the wait: it turns the hint's action off and makes press() refuse a second undo.
    m_fixing = true;
    emit rebuilt();
    // A fix that throws counts as failed: the user still hears that the proxy
    // is not closed and the card that offered it goes.
    RecoveryFixOutcome outcome = RecoveryFixOutcome::failed;
    try {
        outcome = co_await recoveryDialogActions().applyProxyConflictFix();
    } catch (...) {
        outcome = RecoveryFixOutcome::failed;
        appLog(QStringLiteral("[recovery-fix] proxy_conflict threw: ") + exceptionText(std::current_exception()) +
                   QLatin1Char('\n'),
               LogLevel::warning);
    }
    // Must come before any member is touched. m_fixing is then cleared even if the dialog was
    // closed meanwhile; the notices and the retry need it open.
    auto alive = self.lock();
    if (!alive || *alive == nullptr)
        co_return;
    m_fixing = false;
    emit rebuilt();
    if (!m_open)
        co_return;
    m_diagnosisService.invalidateDiagnosis();
    switch (outcome) {
    case RecoveryFixOutcome::applied: {
        recoveryDialogActions().showNotice(QStringLiteral("已撤销代理占用，正在为您重新连接…"), 3000);
        close();
        // Passes true, where the dialog's own retry buttons pass false. Nothing after this wait
        // touches the object.
        co_await m_manager.runUserManualRetry(true);
        break;
    }
    case RecoveryFixOutcome::notNeeded:
        recoveryDialogActions().showNotice(QStringLiteral("系统状态已经恢复正常，请直接点击「再次尝试」。"), 3000);
        // Without a diagnosis offersUndoTakeover() is false, so the undo offer goes while the
        // dialog stays open.
        m_diagnosis.reset();
        emit rebuilt();
        break;
    case RecoveryFixOutcome::failed:
        recoveryDialogActions().showNotice(
            QStringLiteral("系统代理仍未关闭。建议开启增强模式（TUN）由本程序直接接管流量，或重启应用 / 电脑后再试。"), 5000);
        m_diagnosis.reset();
        emit rebuilt();
        break;
    }
}

} // namespace bw
