/*
 * Turns stored payment flags into selector tiles, and the time since a start mark into a progress
 * display. Both models compute their outputs on each read, so changed() is enough to make the page
 * fetch fresh values. A tap is checked against a newly built tile list, and finish() ends the sync
 * dialog once.
 */
#include "shop/payment_controls_model.h"

#include "shop/payment_controls.h"

#include <QVariantMap>

namespace bw {

QVariantList PaymentControlsModel::tiles() const
{
    // Left empty while m_hasOptions is false, which keeps "no options known" apart from options
    // whose three flags are all false.
    std::optional<PaymentOptions> options;
    if (m_hasOptions)
        options = PaymentOptions{m_balance, m_direct, m_split};
    QVariantList out;
    for (const PaymentTile &t : paymentMethodTiles(options, m_selected, m_balanceFen))
        out.append(QVariantMap{{QStringLiteral("way"), t.way},
                               {QStringLiteral("label"), t.label},
                               {QStringLiteral("subtitle"), t.subtitle},
                               {QStringLiteral("enabled"), t.enabled},
                               {QStringLiteral("selected"), t.selected}});
    return out;
}

QString PaymentControlsModel::warningText() const
{
    return kPaymentWaysUnavailableText;
}

void PaymentControlsModel::choose(const QString &way)
{
    for (const QVariant &tile : tiles()) {
        const QVariantMap t = tile.toMap();
        if (t.value(QStringLiteral("way")).toString() == way && t.value(QStringLiteral("enabled")).toBool()) {
            emit wayChosen(way);
            return;
        }
    }
}

PaymentPlanSyncModel::PaymentPlanSyncModel(qint64 startMonotonicMs, qint64 budgetMs, QObject *parent)
    : QObject(parent), m_start(startMonotonicMs), m_budget(budgetMs)
{
    // A tick alters no field; value, indeterminate and label depend on the clock, and QML reads
    // them again only when signalled.
    m_ticker = clock().periodic(500, [this] { emit changed(); });
}

qint64 PaymentPlanSyncModel::elapsed() const
{
    return clock().monotonicMs() - m_start;
}

double PaymentPlanSyncModel::value() const
{
    return planSyncProgress(elapsed(), m_budget).value;
}

bool PaymentPlanSyncModel::indeterminate() const
{
    return planSyncProgress(elapsed(), m_budget).indeterminate;
}

QString PaymentPlanSyncModel::label() const
{
    return planSyncProgress(elapsed(), m_budget).label;
}

void PaymentPlanSyncModel::finish()
{
    if (m_finished)
        return;
    // Set before the signals, so a slot that calls finish() again returns early and closeRequested
    // is emitted once.
    m_finished = true;
    m_ticker.reset();
    emit changed();
    emit closeRequested();
}

} // namespace bw
