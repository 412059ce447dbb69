#pragma once

#include "api_exchange.h"
#include "service_state.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace bw::service {

inline constexpr char kApiPrefix[] = "/client-api/v1";

// The client API and the payment pages: checks signatures and tokens, routes
// to the handlers and answers every API call with an envelope.
class ClientApi final
{
public:
    ClientApi(ServiceState &state, const QString &uploadDir);
    ClientApi(const ClientApi &) = delete;
    ClientApi &operator=(const ClientApi &) = delete;

    // The address the automatic group and the failover probes test.
    void setProbeUrl(const QString &url) { m_probeUrl = url; }

    // Handles one request; verdict receives what was decided (signature, auth).
    ApiReply handle(ApiRequest &request, Json &verdict);

    // Marks the order paid as its payment page would, then fulfils it unless
    // fulfilment is held. False when there is no such pending order.
    bool payOrder(const QString &tradeno);
    // Moves an order to a status by hand (the control API).
    bool setOrderStatus(const QString &tradeno, const QString &status);

private:
    using Handler = std::function<ApiReply(ApiRequest &)>;
    struct Route
    {
        QString method;
        QStringList segments; // "{}" matches one segment
        bool auth = false;
        Handler handler;
    };

    void api(const char *method, const char *pattern, bool auth, Handler handler);
    void page(const char *method, const char *pattern, Handler handler);
    static const Route *find(const QList<Route> &routes, ApiRequest &request, const QString &path);
    ApiReply checkSignature(const ApiRequest &request, Json &verdict);

    void addAccountRoutes();
    void addSystemRoutes();
    void addShopRoutes();
    void addPageRoutes();

    // Account and session.
    ApiReply login(ApiRequest &r);
    ApiReply registerAccount(ApiRequest &r);
    ApiReply sendVerify(ApiRequest &r);
    ApiReply resetPassword(ApiRequest &r);
    ApiReply refreshTokens(ApiRequest &r);
    ApiReply userInfo(ApiRequest &r);

    // System, subscription, support.
    ApiReply appConfig(ApiRequest &r);
    ApiReply heartbeat(ApiRequest &r);
    ApiReply messages(ApiRequest &r);
    ApiReply updateCheck(ApiRequest &r);
    ApiReply diagnosticReport(ApiRequest &r);
    ApiReply clashConfig(ApiRequest &r);
    ApiReply failoverPolicy(ApiRequest &r);
    ApiReply uploadLog(ApiRequest &r);

    // Shop.
    ApiReply plans(ApiRequest &r);
    ApiReply upgradeInfo(ApiRequest &r);
    ApiReply customConfig(ApiRequest &r);
    ApiReply customQuote(ApiRequest &r);
    ApiReply upgradePreview(ApiRequest &r);
    ApiReply couponCheck(ApiRequest &r);
    ApiReply customCouponCheck(ApiRequest &r);
    ApiReply trafficWarn(ApiRequest &r);
    ApiReply prepareOrder(ApiRequest &r);
    ApiReply prepareUpgrade(ApiRequest &r);
    ApiReply customPrepareOrder(ApiRequest &r);
    ApiReply seatUpgradePrepareOrder(ApiRequest &r);
    ApiReply orderStatus(ApiRequest &r);
    ApiReply balancePurchase(ApiRequest &r);
    ApiReply customPurchase(ApiRequest &r);
    ApiReply purchaseStatus(ApiRequest &r);
    ApiReply purchaseCancel(ApiRequest &r);
    ApiReply seatUpgradePurchase(ApiRequest &r);
    ApiReply prepareSplit(ApiRequest &r);
    ApiReply customPrepareSplit(ApiRequest &r);
    ApiReply seatUpgradePrepareSplit(ApiRequest &r);
    ApiReply pendingIntent(ApiRequest &r);
    ApiReply intentStatus(ApiRequest &r);
    ApiReply intentNextChunk(ApiRequest &r);
    ApiReply intentCancel(ApiRequest &r);

    // Pages.
    ApiReply checkoutPage(ApiRequest &r);
    ApiReply checkoutPay(ApiRequest &r);
    ApiReply checkoutCancel(ApiRequest &r);
    ApiReply favicon(ApiRequest &r);
    ApiReply download(ApiRequest &r);

    // Shop helpers.
    QString newOrder(qint64 accountId, const QString &kind, int shopId, int seats, const QString &planName,
                     qint64 amountFen, const QString &payType, qint64 intentId = 0);
    Json intentRecord(const Json &intent);
    ApiReply startIntent(ApiRequest &r, const QString &kind, int shopId, int seats, const QString &name,
                         qint64 amountFen, const QString &payType);
    void fulfil(const Json &order);
    Json quoteFor(const ApiRequest &r, int *code, QString *message);
    struct SeatUpgradePrice
    {
        qint64 yearFen = 0;
        qint64 creditFen = 0;
        qint64 topupFen = 0;
    };
    // Priced as of the account's last preview of this target while that
    // holds, else as of now.
    SeatUpgradePrice seatUpgradePrice(const Json &account, int targetSeats);
    qint64 seatTopupFen(const Json &account, int targetSeats);
    // The moment a price shown as `what` was worked out: now, remembered for
    // the quote's time to live; pricingTime gives it back while it lives and
    // the account's plan is as it was, else now.
    qint64 rememberPricing(const Json &account, const QString &what);
    qint64 pricingTime(const Json &account, const QString &what);
    Json paymentOptions(const Json &account, qint64 amountFen);
    // A balance charge that carries an "idempotency_key" is made once per key.
    ApiReply keyedCharge(ApiRequest &r, const std::function<ApiReply()> &charge);

    ServiceState &m_state;
    ServiceDb &m_db;
    QString m_uploadDir;
    QString m_probeUrl;
    QList<Route> m_apiRoutes;
    QList<Route> m_pageRoutes;
    QHash<QString, qint64> m_nonces; // nonce -> when it may be forgotten (server seconds)
};

// Small readers of request bodies shared by the handler files.
QString textField(const Json &body, const char *key);
bool hasText(const Json &body, const char *key);
std::optional<qint64> intField(const Json &body, const char *key);

} // namespace bw::service
