/*
 * Carries the split-order page's requests to the client API and turns each reply into a small
 * result the page can act on. A reply counts as accepted when its code is 0; browser, clipboard
 * and account-page calls go on to the app's own helpers. openSplitOrderPage ties this to a page:
 * it builds a model over one shared services object, pushes the page, and stays suspended until
 * the page object is destroyed.
 */
#include "shop/split_order_services.h"

#include "models/state/named_page_push.h"

#include "api/api_client.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "shop/payment_intent_banners.h"
#include "shop/purchase_flow_app_context.h"
#include "platform/clipboard.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"
#include "shop/shop_data.h"
#include "shop/shop_service.h"

namespace bw {

namespace {

// The id is appended directly after rest, so rest has to end in a slash: "/shop/intent-cancel/"
// with id 42 gives the API prefix followed by "/shop/intent-cancel/42".
QString intentPath(const char *rest, qint64 id)
{
    return QString::fromLatin1(kApiPathPrefix) + QString::fromLatin1(rest) + QString::number(id);
}

} // namespace

QCoro::Task<std::optional<SplitIntent>> ApiSplitOrderServices::fetchIntentStatus(qint64 intentId)
{
    const ApiEnvelope<Json> reply = co_await apiClient().getJson(intentPath("/shop/intent-status/", intentId));
    // A nonzero code, missing data and data that is not an object all end as nullopt, so the
    // caller cannot tell a refusal from a malformed reply.
    if (reply.code != 0 || !reply.data || !reply.data->is_object())
        co_return std::nullopt;
    co_return splitIntentFromJson(*reply.data);
}

QCoro::Task<NextChunk> ApiSplitOrderServices::nextChunk(qint64 intentId)
{
    const ApiEnvelope<Json> reply =
        co_await apiClient().postJson(intentPath("/shop/intent-next-chunk/", intentId), Json::object());
    NextChunk chunk;
    chunk.ok = reply.code == 0;
    chunk.message = reply.code == 0 ? QString() : reply.message;
    if (reply.data && reply.data->is_object()) {
        // The intent is taken from a refused reply too, while the checkout URL is built only when
        // the code is 0. A failed call can therefore bring a newer intent but no URL to open.
        if (const auto it = reply.data->find("intent"); it != reply.data->end() && it->is_object())
            chunk.intent = splitIntentFromJson(*it);
        if (chunk.ok)
            chunk.checkoutUrl = buildCheckoutUrl(*reply.data);
    }
    co_return chunk;
}

QCoro::Task<IntentCancel> ApiSplitOrderServices::cancelIntent(qint64 intentId)
{
    const ApiEnvelope<Json> reply =
        co_await apiClient().postJson(intentPath("/shop/intent-cancel/", intentId), Json::object());
    // The reply's message is passed on only with a nonzero code; on success the text is empty
    // whatever the reply said.
    co_return IntentCancel{reply.code == 0, reply.code == 0 ? QString() : reply.message};
}

QCoro::Task<bool> ApiSplitOrderServices::openInBrowser(QString url)
{
    co_return co_await openUrlInBrowser(std::move(url));
}

bool ApiSplitOrderServices::copyToClipboard(const QString &text)
{
    return clipboard().setText(text);
}

QCoro::Task<> ApiSplitOrderServices::openAccountPage()
{
    (void)co_await openExternalUrlOrCopy(accountPageUrl());
}

QCoro::Task<> openSplitOrderPage(QObject *context, qint64 intentId)
{
    // Static, so it outlives each model built over it. The class declares no fields, so pages can
    // share the one object.
    static ApiSplitOrderServices services;
    auto flowContext = std::make_shared<AppShopFlowContext>();
    auto *model = new SplitOrderPageModel(intentId, flowContext, services);
    const QVariant properties = QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}};
    QObject *const pushed = pushNamedPageFrom(context, QStringLiteral("SplitOrderPage"), properties).value_or(nullptr);
    // The model has no parent and no page took it, so it must be deleted here. Nothing is
    // connected to it yet.
    if (pushed == nullptr) {
        appLog(QStringLiteral("[PurchaseIntent] split-order page not shown: no navigator"), LogLevel::warning);
        delete model;
        co_return;
    }
    // A block the intent service learns of while the page shows stops its payments.
    QObject::connect(&paymentIntentFeed(), &PaymentIntentFeed::changed, model,
                     [model] { model->onBlockedIntentChanged(paymentIntentFeed().blockedIntent()); });
    OneShot<bool> gone;
    // The handler's copy of gone completes the wait below. leave() comes first, so the model has
    // already left when the wait ends.
    QObject::connect(pushed, &QObject::destroyed, model, [model, gone]() mutable {
        model->leave();
        (void)gone.complete(true);
    });
    co_await gone;
    // Deferred deletion keeps the model valid even if the wait resumes inside the destroyed
    // handler, whose receiver is the model.
    model->deleteLater();
}

bool ApiSplitOrderServices::accountHoldsSeatPlan()
{
    // Reads the state as it stands and loads nothing, so false also covers a catalogue that has
    // not arrived yet.
    const ShopState &state = ShopData::instance().state().value();
    return state.catalog && state.catalog->userSummary.planType == QLatin1String("ES");
}

} // namespace bw
