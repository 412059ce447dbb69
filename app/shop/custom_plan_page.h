#pragma once

// The page on which an enterprise customer buys the per-seat custom plan at a
// live quote ("[SeatPurchase]"). Custom mode picks the seat count on a
// slider and quotes it (debounced); fixed mode quotes one shop id. The page
// shows the quote, what buying it changes for the current plan, the benefits
// and the buy button, whose checkout (the checks, the confirm sheet and the
// three ways to pay) lives in custom_plan_checkout.cpp. A quote counts as
// expired from its expiry on, tested whenever the page is drawn; an
// unrecognised change rule is never purchasable.

#include "models/records/shop_records.h"
#include "shop/custom_plan_confirm.h"
#include "shop/purchase_flow_context.h"
#include "shop/purchase_intent_service.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class SeatQuoteRequester;

// The quote decides: a real shop id and price, a change rule that may be
// bought, and enough seats for the members the account already has.
bool canBuy(const CustomPlanQuote &quote);

// The one notice a quote gets: colour ("red", "amber", "blue"), text and the
// optional action ("manageMembers"); empty for a plain new purchase.
struct TransitionNotice
{
    QString colour;
    QString text;
    QString action;
    bool operator==(const TransitionNotice &) const = default;
};
std::optional<TransitionNotice> transitionNoticeOf(const CustomPlanQuote &quote);

// The dialogs the checkout shows on the page.
ShopDialogContent seatChangeDialog(const CustomPlanQuote &quote);
ShopDialogContent quoteChangedDialog(const QString &message);
ShopDialogContent splitRunningDialog(const QString &message, qint64 intentId);
ShopDialogContent splitLimitDialog(Fen amountFen, Fen thresholdFen);
ShopDialogContent purchaseResultDialog(const QString &planName, bool synced, bool showManage);

struct CustomPlanPageHooks
{
    // The waiting page's final status; nothing when the user left it.
    std::function<QCoro::Task<std::optional<OrderStatus>>(QString url, QString tradeno, Fen amount, QString plan)>
        waitForPayment;
    // Waited for until the split-order page is gone.
    std::function<QCoro::Task<>(qint64 intentId)> openSplitOrder;
    std::function<QCoro::Task<bool>(ShopFlowContextPtr context)> waitForPlanSync;
    std::function<void()> openMemberManagement;
    std::function<QCoro::Task<ShopCallResult>(qint64 seats)> quoteSeats;
    std::function<QCoro::Task<ShopCallResult>(qint64 shopId)> quoteShop;
};

class CustomPlanPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool customMode READ customMode CONSTANT)
    Q_PROPERTY(int seatMin READ seatMin CONSTANT)
    Q_PROPERTY(int seatMax READ seatMax CONSTANT)
    Q_PROPERTY(int seats READ seats NOTIFY changed)
    Q_PROPERTY(QString seatLabel READ seatLabel NOTIFY changed)
    Q_PROPERTY(QString referenceText READ referenceText NOTIFY changed)
    Q_PROPERTY(bool referenceMissing READ referenceMissing NOTIFY changed)
    Q_PROPERTY(bool fixedTier READ fixedTier NOTIFY changed)
    // "loading", "error", "expired" or "valid".
    Q_PROPERTY(QString quoteView READ quoteView NOTIFY changed)
    Q_PROPERTY(QString quoteError READ quoteError NOTIFY changed)
    Q_PROPERTY(QString quoteName READ quoteName NOTIFY changed)
    Q_PROPERTY(QString quotePrice READ quotePrice NOTIFY changed)
    Q_PROPERTY(QString quoteDetails READ quoteDetails NOTIFY changed)
    // {colour, text, action}; empty without a notice.
    Q_PROPERTY(QVariantMap notice READ notice NOTIFY changed)
    Q_PROPERTY(QStringList benefits READ benefits CONSTANT)
    Q_PROPERTY(QString buyLabel READ buyLabel NOTIFY changed)
    Q_PROPERTY(bool buyEnabled READ buyEnabled NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool pendingSplit READ pendingSplit NOTIFY changed)
    Q_PROPERTY(QString pendingSplitText READ pendingSplitText NOTIFY changed)

public:
    CustomPlanPageModel(CustomPlanConfig config, std::optional<qint64> shopId, ShopFlowContextPtr context,
                        CustomPlanPageHooks hooks = {}, QObject *parent = nullptr);
    ~CustomPlanPageModel() override;

    // The opening steps: the pending split intent, then the first quote.
    void start();

    QString title() const;
    bool customMode() const { return !m_shopId.has_value(); }
    int seatMin() const { return int(m_config.seatMin); }
    int seatMax() const { return int(m_config.seatMax); }
    int seats() const;
    QString seatLabel() const;
    QString referenceText() const;
    bool referenceMissing() const;
    bool fixedTier() const;
    QString quoteView() const;
    QString quoteError() const;
    QString quoteName() const;
    QString quotePrice() const;
    QString quoteDetails() const;
    QVariantMap notice() const;
    QStringList benefits() const { return m_config.benefits; }
    QString buyLabel() const;
    bool buyEnabled() const;
    bool busy() const { return m_busy; }
    bool pendingSplit() const { return m_pendingSplit.has_value(); }
    QString pendingSplitText() const;

    bool isExpired() const;
    bool quotedButExpired() const;
    std::optional<CustomPlanQuote> validQuote() const;
    const CustomPlanConfig &config() const { return m_config; }
    const std::optional<PurchaseIntentRecord> &pendingSplitIntent() const { return m_pendingSplit; }
    bool isOpen() const { return m_open; }
    // The confirm sheet open now; none otherwise.
    CustomPlanConfirmModel *confirmSheet() const { return m_sheet.get(); }

    Q_INVOKABLE void moveSlider(double value);
    // "重试" and "重新获取".
    Q_INVOKABLE void refetchQuote();
    // The buy button: a new quote for an expired one, else the checkout.
    Q_INVOKABLE void pressBuy();
    Q_INVOKABLE void openPendingSplit();
    Q_INVOKABLE void manageMembers();
    // The page was closed: nothing it started shows anything any more.
    Q_INVOKABLE void detach();

    // The checkout (custom_plan_checkout.cpp).
    QCoro::Task<> startPurchase();
    QCoro::Task<> runCheckoutFlow();

signals:
    void changed();
    void confirmSheetRequested(bw::CustomPlanConfirmModel *sheet);
    // The checkout finished the purchase: the page closes.
    void closeRequested();

private:
    bool mounted() const;
    void showPageNotice(const QString &text, qint64 ms = kNoticeMs);
    bool authChangedDuringCheckout(qint64 generation, const char *stage) const;
    Fen currentBalance() const;
    void setPendingSplitIntent(const std::optional<PurchaseIntentRecord> &intent);
    QCoro::Task<> refreshPendingSplit();
    QCoro::Task<> openSplitOrderPage(qint64 intentId);
    QCoro::Task<std::optional<CheckoutChoice>> openCustomPlanConfirmSheet(CustomPlanQuote quote, Fen balance);
    QCoro::Task<> payBySplit(CustomPlanQuote quote, CheckoutChoice choice, qint64 generation);
    QCoro::Task<> payDirect(CustomPlanQuote quote, CheckoutChoice choice, qint64 generation);
    QCoro::Task<> handleQuoteChanged(ShopCallResult result);
    QCoro::Task<> finishCustomPurchase(QString planName);
    QCoro::Task<QString> dialog(ShopDialogContent content);

    CustomPlanConfig m_config;
    std::optional<qint64> m_shopId;
    ShopFlowContextPtr m_context;
    CustomPlanPageHooks m_hooks;
    SeatQuoteRequester *m_quotes;
    std::optional<PurchaseIntentRecord> m_pendingSplit;
    bool m_busy = false;
    int m_quoteRetryBudget = 1;
    bool m_open = true;
    std::unique_ptr<CustomPlanConfirmModel> m_sheet;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Pushes the page on context's navigator and waits until it is gone.
QCoro::Task<> openCustomPlanPurchasePage(QObject *context, CustomPlanConfig config, std::optional<qint64> shopId);

} // namespace bw
