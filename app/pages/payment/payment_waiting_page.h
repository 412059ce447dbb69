#pragma once

// The page an order paid on an outside payment page waits on: it opens the
// payment page in the user's browser (else in the app's own browser view),
// follows the order's status while the user pays and closes itself with the
// final status ("fulfilled" or "fulfill_failed"). The user may confirm by
// hand, reopen the payment page, copy its link or leave. Once the page is gone nothing it started acts any
// more: its poll and its lifecycle observation end with it.

#include "models/records/shop_records.h"
#include "platform/clock.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// A running order-status watch; destroying it ends the watch.
class PaymentOrderWatch
{
public:
    virtual ~PaymentOrderWatch() = default;
};

// What the page needs of the shop and of the platform. The shop's order
// calls are installed by the app; the defaults mark themselves as placeholders.
class PaymentPageServices
{
public:
    virtual ~PaymentPageServices() = default;
    // The order's status stream; onEnd once when it ends by itself.
    virtual std::unique_ptr<PaymentOrderWatch> watchOrderStatus(QString tradeno,
                                                                std::function<void(const OrderStatus &)> onStatus,
                                                                std::function<void()> onEnd);
    // One check of the stored pending order; nothing when there is none.
    virtual QCoro::Task<std::optional<OrderStatus>> checkPendingOrderStatus();
    // The user's browser (the app's URL opener).
    virtual QCoro::Task<bool> openExternal(QString url);
    // The installed in-app browser view; false without one.
    virtual QCoro::Task<bool> openInAppView(QString url);
};

// A browser view of the app's own, for a page the user's browser could not
// open. The app installs the web engine's.
class InAppBrowser
{
public:
    virtual ~InAppBrowser() = default;
    // Shows url in the view; true when the view is shown.
    virtual bool open(const QString &url) = 0;
};
inline Replaceable<InAppBrowser *> &installedInAppBrowser() { return processWideSlot<InAppBrowser *>(); }

inline Replaceable<PaymentPageServices *> &installedPaymentPageServices()
{
    return processWideSlot<PaymentPageServices *>();
}
PaymentPageServices &paymentPageServices();

inline constexpr qint64 kPaymentCopyNoticeMs = 2000;

class PaymentWaitingModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString checkoutUrl READ checkoutUrl CONSTANT)
    Q_PROPERTY(QString tradeno READ tradeno CONSTANT)
    Q_PROPERTY(QString planName READ planName CONSTANT)
    Q_PROPERTY(QString amountText READ amountText CONSTANT)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)

public:
    PaymentWaitingModel(QString checkoutUrl, QString tradeno, Fen amount, QString planName, QObject *parent = nullptr);
    ~PaymentWaitingModel() override;

    QString checkoutUrl() const { return m_url; }
    QString tradeno() const { return m_tradeno; }
    QString planName() const { return m_planName; }
    QString amountText() const;
    bool opening() const { return m_opening; }
    bool done() const { return m_done; }
    QString statusText() const { return m_statusText; }
    QString noticeText() const { return m_notice; }
    bool shown() const { return m_shown; }
    const std::optional<OrderStatus> &lastStatus() const { return m_last; }
    // The final status it closed with; nothing when the user left.
    const std::optional<OrderStatus> &result() const { return m_result; }
    bool isFinished() const { return m_finished; }

    // The page is on screen: observe the lifecycle, watch the order, open the payment page.
    Q_INVOKABLE void start();
    // "重新打开支付页面"
    Q_INVOKABLE void reopen();
    // "我已支付"
    Q_INVOKABLE void confirmPaid();
    // "复制支付链接"
    Q_INVOKABLE void copyLink();
    // The user left the page (back, "取消", or the page went away).
    Q_INVOKABLE void leave();

signals:
    void changed();
    // The page should pop itself.
    void closeRequested();
    // Closed with a result or left; once.
    void finished();

private:
    QCoro::Task<> openPaymentPage();
    QCoro::Task<> checkOnce();
    QCoro::Task<> confirm();
    void onStatus(const OrderStatus &status);
    void onStreamEnd();
    void closeWith(const OrderStatus &status);
    void stop();
    void finish();

    QString m_url;
    QString m_tradeno;
    Fen m_amount;
    QString m_planName;
    bool m_started = false;
    bool m_shown = false;
    bool m_finished = false;
    bool m_opening = true;
    bool m_done = false;
    QString m_statusText;
    QString m_notice;
    std::optional<OrderStatus> m_last;
    std::optional<OrderStatus> m_result;
    std::unique_ptr<PaymentOrderWatch> m_watch;
    std::unique_ptr<Timer> m_noticeTimer;
    QMetaObject::Connection m_lifecycle;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Pushes the payment waiting page on the navigator of context (the app's when
// context has none) and waits until it is gone: the final status, or nothing
// when the user left it or there was no navigator to push on.
QCoro::Task<std::optional<OrderStatus>> openPaymentWaitingPage(QObject *context, QString checkoutUrl, QString tradeno,
                                                                Fen amount, QString planName);

} // namespace bw
