/*
 * Follows one order from the opening of its payment page to a final status or the user's leaving.
 * start() sets three things going: the attempt to open the page, the order watch, and a check each
 * time the app resumes. Their results meet in onStatus() and checkOnce(), where a final status
 * leads to closeWith() and others at most change the status text. Both closeWith() and leave() end
 * in finish(), whose signal wakes openPaymentWaitingPage() to hand the result to its caller. Code
 * that resumes after an await tests its copy of m_alive before it touches a member.
 */
#include "pages/payment/payment_waiting_page.h"

#include "models/state/named_page_push.h"

#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/values/money.h"
#include "platform/app_lifecycle.h"
#include "platform/clipboard.h"
#include "platform/one_shot.h"
#include "platform/placeholder.h"
#include "shell/open_external_url.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <exception>

namespace bw {

namespace {

const QString kConnecting = QStringLiteral("正在连接支付通道...");
const QString kOpened = QStringLiteral("支付页面已打开，完成支付后将自动检测...");
const QString kNotOpened = QStringLiteral("无法打开支付页面，请点击下方按钮重试");
const QString kPaidOpening = QStringLiteral("支付成功，套餐正在开通中...");
const QString kWaiting = QStringLiteral("等待支付结果...");
const QString kStillOpening = QStringLiteral("套餐开通处理中，请稍后在首页查看");
const QString kPollOver = QStringLiteral("轮询结束，请点击下方按钮确认");
const QString kQuerying = QStringLiteral("正在查询...");
const QString kNotSeenYet = QStringLiteral("尚未检测到支付结果，请稍等");
const QString kLinkCopied = QStringLiteral("支付链接已复制，可在浏览器粘贴打开");

} // namespace

std::unique_ptr<PaymentOrderWatch> PaymentPageServices::watchOrderStatus(QString,
                                                                         std::function<void(const OrderStatus &)>,
                                                                         std::function<void()>)
{
    // This default calls neither callback and returns null, which the model accepts: m_watch is
    // just reset, never dereferenced.
    placeholderReached(QStringLiteral("shop.orderStatusWatch"));
    return nullptr;
}

QCoro::Task<std::optional<OrderStatus>> PaymentPageServices::checkPendingOrderStatus()
{
    placeholderReached(QStringLiteral("shop.pendingOrderCheck"));
    co_return std::nullopt;
}

QCoro::Task<bool> PaymentPageServices::openExternal(QString url)
{
    co_return co_await openUrlInBrowser(std::move(url));
}

QCoro::Task<bool> PaymentPageServices::openInAppView(QString url)
{
    if (InAppBrowser *browser = installedInAppBrowser().current())
        co_return browser->open(url);
    placeholderReached(QStringLiteral("payment.inAppBrowser"));
    co_return false;
}

PaymentPageServices &paymentPageServices()
{
    // The fallback is static, so the reference stays valid across the awaits of a caller that
    // holds it.
    static PaymentPageServices absent;
    return installedPaymentPageServices().currentOr(absent);
}

PaymentWaitingModel::PaymentWaitingModel(QString checkoutUrl, QString tradeno, Fen amount, QString planName,
                                         QObject *parent)
    : QObject(parent), m_url(std::move(checkoutUrl)), m_tradeno(std::move(tradeno)), m_amount(amount),
      m_planName(std::move(planName)), m_statusText(kConnecting)
{
}

// Suspended coroutines share ownership of the flag, so they can still read it after the members
// are destroyed. finished() is not emitted from here.
PaymentWaitingModel::~PaymentWaitingModel()
{
    *m_alive = false;
    stop();
}

QString PaymentWaitingModel::amountText() const
{
    return formatYuan(m_amount);
}

void PaymentWaitingModel::start()
{
    // A second call must not connect the lifecycle or start the watch again.
    if (m_started)
        return;
    m_started = true;
    m_shown = true;
    // Users usually come back from the browser after paying, so resuming asks for the status at
    // once instead of waiting for the watch.
    m_lifecycle = connect(&appLifecycle(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed && m_shown && !m_done)
            (void)checkOnce();
    });
    m_watch = paymentPageServices().watchOrderStatus(
        m_tradeno, [this](const OrderStatus &status) { onStatus(status); }, [this] { onStreamEnd(); });
    (void)openPaymentPage();
}

void PaymentWaitingModel::reopen()
{
    if (m_shown && !m_done)
        (void)openPaymentPage();
}

void PaymentWaitingModel::confirmPaid()
{
    if (m_shown && !m_done)
        (void)confirm();
}

void PaymentWaitingModel::copyLink()
{
    // The link reaches the clipboard even when the page is already going.
    (void)clipboard().setText(m_url);
    if (!m_shown)
        return;
    m_notice = kLinkCopied;
    // Replacing the timer drops the previous one, so a second copy shows the notice for a full
    // 2000 ms again.
    m_noticeTimer = clock().singleShot(kPaymentCopyNoticeMs, [this] {
        m_notice.clear();
        emit changed();
    });
    emit changed();
}

void PaymentWaitingModel::leave()
{
    // The page's destruction also calls leave(). After closeWith() has finished, this return makes
    // that call a no-op.
    if (m_finished)
        return;
    m_shown = false;
    stop();
    finish();
}

QCoro::Task<> PaymentWaitingModel::openPaymentPage()
{
    const auto alive = m_alive;
    PaymentPageServices &services = paymentPageServices();
    const QUrl parsed(m_url);
    bool opened = false;
    // An empty or invalid address skips both attempts and falls through to kNotOpened.
    if (parsed.isValid() && !m_url.isEmpty()) {
        try {
            opened = co_await services.openExternal(parsed.toString());
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[payment] opening the payment page failed: ") + QString::fromUtf8(e.what()),
                   LogLevel::warning);
            opened = false;
        }
        // The model may be gone after the browser attempt, and the code below goes on to use its
        // members.
        if (!*alive)
            co_return;
        // Reached both when the browser opener returned false and when it threw.
        if (!opened) {
            try {
                opened = co_await services.openInAppView(parsed.toString());
            } catch (const std::exception &) {
                opened = false;
            }
        }
    }
    if (!*alive || !m_shown)
        co_return;
    m_opening = false;
    m_statusText = opened ? kOpened : kNotOpened;
    emit changed();
}

QCoro::Task<> PaymentWaitingModel::checkOnce()
{
    const auto alive = m_alive;
    const std::optional<OrderStatus> status = co_await paymentPageServices().checkPendingOrderStatus();
    // The order matters: m_shown is a member and may be read just after *alive has proved the
    // model exists. An empty status changes nothing.
    if (!*alive || !status || !m_shown)
        co_return;
    m_last = status;
    if (isFinalOrderStatus(*status)) {
        closeWith(*status);
        co_return;
    }
    if (isPaymentReceived(*status)) {
        m_statusText = kPaidOpening;
        emit changed();
    }
}

QCoro::Task<> PaymentWaitingModel::confirm()
{
    const auto alive = m_alive;
    m_statusText = kQuerying;
    emit changed();
    co_await checkOnce();
    // checkOnce() may have closed the page with a final status, or the model may have been
    // destroyed while it waited; neither may be followed by the "not seen yet" text.
    if (!*alive || !m_shown || m_done)
        co_return;
    m_statusText = kNotSeenYet;
    emit changed();
}

void PaymentWaitingModel::onStatus(const OrderStatus &status)
{
    if (!m_shown)
        return;
    // Kept even when the text does not change, because onStreamEnd() picks its wording from the
    // last status.
    m_last = status;
    if (isFinalOrderStatus(status)) {
        closeWith(status);
        return;
    }
    if (isPaymentReceived(status))
        m_statusText = kPaidOpening;
    else if (status.status == QLatin1String("timeout"))
        m_statusText = kWaiting;
    else
        return;
    emit changed();
}

void PaymentWaitingModel::onStreamEnd()
{
    m_watch.reset();
    if (!m_shown || m_done)
        return;
    // The stream can end after the payment was received but before the plan was opened; the user
    // is then told to look later instead of to confirm.
    m_statusText = m_last && isPaymentReceived(*m_last) ? kStillOpening : kPollOver;
    emit changed();
}

void PaymentWaitingModel::closeWith(const OrderStatus &status)
{
    // The result and flags are set before any signal, since a slot may read result() or destroy
    // the page, which calls leave(). If that happens during closeRequested(), leave() emits
    // finished() itself and the finish() below does nothing.
    m_done = true;
    m_result = status;
    m_shown = false;
    stop();
    emit changed();
    emit closeRequested();
    finish();
}

// May run more than once, for example from closeWith() and then the destructor: an emptied
// connection tests false and resetting a null m_watch does nothing.
void PaymentWaitingModel::stop()
{
    if (m_lifecycle)
        disconnect(m_lifecycle);
    m_lifecycle = {};
    m_watch.reset();
}

void PaymentWaitingModel::finish()
{
    if (m_finished)
        return;
    // Set before the emit, so a slot that calls leave() cannot cause a second finished().
    m_finished = true;
    emit finished();
}

QCoro::Task<std::optional<OrderStatus>> openPaymentWaitingPage(QObject *context, QString checkoutUrl, QString tradeno,
                                                                Fen amount, QString planName)
{
    auto *model = new PaymentWaitingModel(std::move(checkoutUrl), std::move(tradeno), amount, std::move(planName));
    const QVariant properties = QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}};
    QObject *const pushed =
        pushNamedPageFrom(context, QStringLiteral("PaymentWaitingPage"), properties).value_or(nullptr);
    if (pushed == nullptr) {
        appLog(QStringLiteral("[payment] waiting page not shown: no navigator"), LogLevel::warning);
        // Without a page the model has no owner, so it is deleted here.
        delete model;
        co_return std::nullopt;
    }
    QPointer<QObject> page = pushed;
    OneShot<bool> over;
    QObject::connect(model, &PaymentWaitingModel::finished, [over]() mutable { (void)over.complete(true); });
    // A page that goes without saying so counts as left.
    QObject::connect(page.data(), &QObject::destroyed, model, [model] { model->leave(); });
    // The model may have finished during the push, before the connection above existed. That
    // signal was missed, and waiting for it would never end.
    if (!model->isFinished())
        co_await over;
    const std::optional<OrderStatus> result = model->result();
    // This coroutine can be resumed from inside the model's own finished() signal, so deletion
    // waits for the event loop. The result was copied first.
    model->deleteLater();
    co_return result;
}

} // namespace bw
