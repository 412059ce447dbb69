#pragma once

// The seat increase sheet of a running per-seat enterprise plan ("[EsUpgrade]"):
// the service prices each target seat count as a preview (the year's price of
// the new count less a credit for the time left), and the sheet pays the
// top-up from the balance, on an outside payment page, or in chunks. Answers
// that come after the sheet closed or the account changed are dropped. A
// balance top-up whose reply does not say whether it charged holds every seat
// payment until the account shows the outcome (unsettled_charges.h); the
// sheet waits for it and ends as the increase it was, or says none was made.

#include "models/records/enums_shop.h"
#include "models/records/shop_records.h"
#include "shop/purchase_flow_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// How a chosen method is paid under what a quote or preview allows.
using PaymentWay = SeatPaymentLane;
PaymentWay resolvePaymentWay(const std::optional<PaymentOptions> &options, const QString &method);

// What the sheet does beyond its own calls; each defaults to the app's.
struct SeatUpgradeHooks
{
    std::function<QCoro::Task<ShopCallResult>(std::optional<qint64> seats)> preview;
    std::function<QCoro::Task<ShopCallResult>(qint64 seats, Fen amount, QString idempotencyKey)> purchase;
    std::function<QCoro::Task<ShopCallResult>(qint64 seats, Fen amount, QString payType)> prepareSplit;
    std::function<QCoro::Task<ShopCallResult>(qint64 seats, Fen amount, QString payType)> prepareOrder;
    // The waiting page's final status; nothing when the user left it.
    std::function<QCoro::Task<std::optional<OrderStatus>>(QString url, QString tradeno, Fen amount, QString plan)>
        waitForPayment;
    // Not waited for.
    std::function<void(qint64 intentId)> openSplitOrder;
    std::function<QCoro::Task<bool>()> waitForPlanSync;
};

class SeatUpgradeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentLine READ currentLine NOTIFY changed)
    Q_PROPERTY(int targetSeats READ targetSeats NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool minusEnabled READ minusEnabled NOTIFY changed)
    Q_PROPERTY(bool plusEnabled READ plusEnabled NOTIFY changed)
    Q_PROPERTY(QString targetPriceLabel READ targetPriceLabel NOTIFY changed)
    Q_PROPERTY(QString targetPriceText READ targetPriceText NOTIFY changed)
    Q_PROPERTY(QString creditText READ creditText NOTIFY changed)
    Q_PROPERTY(QString topupText READ topupText NOTIFY changed)
    Q_PROPERTY(QString method READ method NOTIFY changed)
    Q_PROPERTY(bool hasOptions READ hasOptions NOTIFY changed)
    Q_PROPERTY(bool balanceAllowed READ balanceAllowed NOTIFY changed)
    Q_PROPERTY(bool directAllowed READ directAllowed NOTIFY changed)
    Q_PROPERTY(bool splitAllowed READ splitAllowed NOTIFY changed)
    Q_PROPERTY(qint64 balanceFen READ balanceFen CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)

public:
    // context: the page below, for the success notice and the plan sync dialog.
    SeatUpgradeModel(SeatUpgradePreview preview, Fen balance, ShopFlowContextPtr context, SeatUpgradeHooks hooks = {},
                     QObject *parent = nullptr);
    ~SeatUpgradeModel() override;

    const SeatUpgradePreview &preview() const { return m_preview; }
    QString currentLine() const;
    int targetSeats() const { return int(m_preview.targetSeats); }
    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    bool minusEnabled() const;
    bool plusEnabled() const;
    QString targetPriceLabel() const;
    QString targetPriceText() const { return m_preview.targetPriceText; }
    QString creditText() const;
    QString topupText() const { return m_preview.topupText; }
    QString method() const { return m_method; }
    bool hasOptions() const { return m_preview.paymentOptions.has_value(); }
    bool balanceAllowed() const { return hasOptions() && m_preview.paymentOptions->balance; }
    bool directAllowed() const { return hasOptions() && m_preview.paymentOptions->direct; }
    bool splitAllowed() const { return hasOptions() && m_preview.paymentOptions->split; }
    qint64 balanceFen() const { return m_balance; }
    QString errorText() const { return m_error; }
    QString confirmText() const;
    bool confirmEnabled() const { return !m_submitting && !m_loading; }
    bool isOpen() const { return m_open; }
    // The value the sheet closed with; nothing while open or when dismissed.
    std::optional<bool> result() const { return m_result; }

    Q_INVOKABLE void minus();
    Q_INVOKABLE void plus();
    Q_INVOKABLE void chooseMethod(const QString &way);
    Q_INVOKABLE void confirm();
    // The sheet went away without a value.
    Q_INVOKABLE void dismiss();

    QCoro::Task<> loadSeatUpgradePreview(std::optional<qint64> seats, bool force = false);
    QCoro::Task<> confirmSeatUpgrade();

signals:
    void changed();
    void closeRequested(bool result);
    // Once, when the sheet closed in any way.
    void finished();

private:
    bool current(qint64 generation) const;
    void close();
    QCoro::Task<> upgradeSeatsByBalance(qint64 generation);
    QCoro::Task<> payUpgradeByOrder(bool split, qint64 generation);
    QCoro::Task<> onSeatUpgradeSuccess();
    void priceChanged(const ShopCallResult &result);

    SeatUpgradePreview m_preview;
    Fen m_balance;
    ShopFlowContextPtr m_context;
    SeatUpgradeHooks m_hooks;
    QString m_method;
    bool m_loading = false;
    bool m_submitting = false;
    QString m_error;
    qint64 m_previewSeq = 0;
    bool m_open = true;
    std::optional<bool> m_result;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
