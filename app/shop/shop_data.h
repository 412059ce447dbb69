#pragma once

// The shop's state ("[ShopData]"): the catalogue with its 60-second cache,
// the upgrade offers and the usable custom plan configuration. A refresh is
// fenced by the auth epoch (an account switch drops its answer) and its two
// follow-up legs by the load generation (a later refresh or a reset wins).
// Beside it the seat quote requester of the custom plan page.

#include "models/records/shop_records.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/value_notifier.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kCatalogCacheMs = 60 * 1000;
inline constexpr qint64 kQuoteDebounceMs = 400;
inline constexpr qint64 kQuoteExpiryMarginS = 30;

struct ShopState
{
    std::optional<ShopCatalog> catalog;
    std::optional<UpgradeInfo> upgradeInfo;
    // Only a usable one.
    std::optional<CustomPlanConfig> customPlanConfig;
    bool loading = false;
    std::optional<QString> error;
    std::optional<qint64> fetchedAt;
    bool operator==(const ShopState &) const = default;
};

// What a copy changes; a set clear flag wins over a value. catalog and
// fetchedAt are always kept.
struct ShopStateChange
{
    std::optional<UpgradeInfo> upgradeInfo;
    std::optional<CustomPlanConfig> customPlanConfig;
    std::optional<bool> loading;
    std::optional<QString> error;
    bool clearUpgradeInfo = false;
    bool clearCustomPlanConfig = false;
    bool clearError = false;
};
ShopState shopStateCopyWith(const ShopState &state, const ShopStateChange &change);

class ShopData final
{
public:
    static ShopData &instance();

    ValueNotifier<ShopState> &state() { return m_state; }
    // The catalogue from the cache or the network; a load in flight is
    // joined, also by a forced one. Nothing when the load failed.
    QCoro::Task<std::optional<ShopCatalog>> loadCatalog(bool force);
    // The network load behind loadCatalog.
    QCoro::Task<std::optional<ShopCatalog>> refreshCatalog();
    // The next load goes to the network (after every completed purchase).
    void invalidateCatalog() { m_invalidated = true; }
    // Sign-out, an expired session, a new session: back to the initial state,
    // and nothing loaded before may publish any more.
    void resetShopDataForAuthBoundary();

    qint64 loadGeneration() const { return m_loadGeneration; }
    // Follow-up legs still waiting for their answer.
    int legsInFlight() const { return m_legsInFlight; }
    qint64 authEpoch() const { return m_authEpoch; }

private:
    void publish(const ShopState &state) { m_state.set(state); }
    QCoro::Task<> upgradeLeg(qint64 generation);
    QCoro::Task<> configLeg(qint64 generation);

    ValueNotifier<ShopState> m_state;
    std::optional<OneShot<std::optional<ShopCatalog>>> m_inFlight;
    qint64 m_inFlightId = 0;
    qint64 m_loadCounter = 0;
    bool m_invalidated = false;
    qint64 m_loadGeneration = 0;
    qint64 m_authEpoch = 0;
    int m_legsInFlight = 0;
};

struct CustomPlanQuoteState
{
    SeatQuotePhase status = SeatQuotePhase::idle;
    qint64 generation = 0;
    std::optional<CustomPlanQuote> quote;
    // Wall time in ms from which the quote counts as expired.
    std::optional<qint64> expiresAt;
    QString error;
    bool operator==(const CustomPlanQuoteState &) const = default;
};

// One per custom plan page: the seat count it shows, its quote state and the
// one pending debounce. Answers that come after it is gone, or for an older
// request, change nothing.
class SeatQuoteRequester final : public QObject
{
    Q_OBJECT

public:
    using QuoteCall = std::function<QCoro::Task<ShopCallResult>(qint64 seats)>;
    // Without a call, quotes come from EnterpriseSeatService::quoteSeats.
    explicit SeatQuoteRequester(qint64 initialSeats, QuoteCall call = {}, QObject *parent = nullptr);
    ~SeatQuoteRequester() override;

    const CustomPlanQuoteState &state() const { return m_state; }
    qint64 seats() const { return m_seats; }

    // value as the slider gives it; rounded to whole seats.
    void requestCustomPlanQuote(double value, bool immediate = false);
    // A new generation: quoting, quote and expiry gone. Answers the generation.
    qint64 beginQuote();
    bool applyQuote(qint64 generation, const CustomPlanQuote &quote);
    bool failQuote(qint64 generation, const QString &text);
    // The page asks anew once this holds.
    bool isExpired() const;
    // After a changed quote: a new generation at rest, with nothing quoted.
    void reset();

signals:
    void changed();

private:
    QCoro::Task<> send(qint64 generation, qint64 seats);

    CustomPlanQuoteState m_state;
    qint64 m_seats;
    QuoteCall m_call;
    std::unique_ptr<Timer> m_debounce;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
