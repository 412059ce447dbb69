#pragma once

// The dashboard's two intent banners: a split payment still being paid, and
// an intent that needs manual handling. They follow the account's pending and
// blocked intents as the intent feed announces them and take no room when
// there is nothing to show; a tap opens the split-order page.

#include "platform/replaceable.h"
#include "shop/split_order_page.h"

#include <QObject>
#include <QString>

#include <optional>

namespace bw {

// The account's pending and blocked intents, as the intent service keeps them.
class PaymentIntentFeed : public QObject
{
    Q_OBJECT

public:
    virtual std::optional<SplitIntent> pendingIntent() const { return std::nullopt; }
    virtual std::optional<SplitIntent> blockedIntent() const { return std::nullopt; }

signals:
    void changed();
};

// The feed read straight from the service: refresh() asks for the account's
// intents once.
class ApiPaymentIntentFeed final : public PaymentIntentFeed
{
    Q_OBJECT

public:
    std::optional<SplitIntent> pendingIntent() const override { return m_pending; }
    std::optional<SplitIntent> blockedIntent() const override { return m_blocked; }
    QCoro::Task<> refresh();

private:
    std::optional<SplitIntent> m_pending;
    std::optional<SplitIntent> m_blocked;
};

inline Replaceable<PaymentIntentFeed *> &installedPaymentIntentFeed()
{
    return processWideSlot<PaymentIntentFeed *>();
}
// The installed feed; without one a feed that never has an intent (marked as a placeholder).
PaymentIntentFeed &paymentIntentFeed();

class PaymentIntentBannersModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool manualShown READ manualShown NOTIFY changed)
    Q_PROPERTY(QString manualText READ manualText NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    Q_PROPERTY(bool progressLocked READ progressLocked NOTIFY changed)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString progressButton READ progressButton NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)

public:
    explicit PaymentIntentBannersModel(QObject *parent = nullptr);

    bool manualShown() const;
    QString manualText() const;
    bool progressShown() const;
    bool progressLocked() const;
    QString progressTitle() const;
    QString progressText() const;
    QString progressButton() const;
    double progressValue() const;

    // A tap on a banner: the split-order page of its intent.
    Q_INVOKABLE void openManual();
    Q_INVOKABLE void openProgress();

signals:
    void changed();

private:
    std::optional<SplitIntent> blocked() const;
    std::optional<SplitIntent> pending() const;
};

} // namespace bw
