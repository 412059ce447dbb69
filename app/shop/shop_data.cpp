/*
 * Keeps the shop's catalog state and runs the debounced seat quotes. A catalog load publishes a
 * loading state, then the plans, and then starts two side requests that add upgrade info and seat
 * configuration when they arrive. Overlapping loads share one request. Counters guard late
 * answers: an auth epoch for the catalog, a load generation for the side requests, and a separate
 * generation in the quote requester. An answer whose number no longer matches is dropped without
 * being published.
 */
#include "shop/shop_data.h"

#include "models/records/app_log.h"
#include "shop/shop_decode.h"
#include "shop/shop_service.h"

#include <cmath>
#include <exception>

namespace bw {

namespace {

const QString kLoadFailedText = QStringLiteral("加载失败，请重试");
const QString kNetworkErrorText = QStringLiteral("网络错误，请检查连接");
const QString kQuoteFailedText = QStringLiteral("报价失败，请重试");

// An exception_ptr cannot be inspected directly, so it is rethrown here to reach its text.
QString whatOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// An absent field means "keep the old value", so emptying one needs its clear flag. The flag wins
// if a new value is given as well.
ShopState shopStateCopyWith(const ShopState &state, const ShopStateChange &change)
{
    ShopState out = state;
    if (change.clearUpgradeInfo)
        out.upgradeInfo.reset();
    else if (change.upgradeInfo)
        out.upgradeInfo = change.upgradeInfo;
    if (change.clearCustomPlanConfig)
        out.customPlanConfig.reset();
    else if (change.customPlanConfig)
        out.customPlanConfig = change.customPlanConfig;
    if (change.loading)
        out.loading = *change.loading;
    if (change.clearError)
        out.error.reset();
    else if (change.error)
        out.error = change.error;
    return out;
}

ShopData &ShopData::instance()
{
    static ShopData data;
    return data;
}

QCoro::Task<std::optional<ShopCatalog>> ShopData::loadCatalog(bool force)
{
    // Joining comes before the cache test, so even a forced call shares the load already running
    // instead of starting a second one.
    if (m_inFlight) {
        OneShot<std::optional<ShopCatalog>> joined = *m_inFlight;
        co_return co_await joined;
    }
    const ShopState &now = m_state.value();
    // The cached catalog is served only when the call is not forced, nothing has invalidated it
    // and its age is below the limit.
    if (!force && !m_invalidated && now.catalog && now.fetchedAt && clock().nowMs() - *now.fetchedAt < kCatalogCacheMs)
        co_return now.catalog;
    OneShot<std::optional<ShopCatalog>> load;
    const qint64 id = ++m_loadCounter;
    m_inFlight = load;
    // The id tells this load's slot from one taken by a newer load, so finishing late does not
    // clear the newer entry.
    m_inFlightId = id;
    std::optional<ShopCatalog> result;
    try {
        result = co_await refreshCatalog();
    } catch (...) {
        // A throw becomes an empty result so that the completion below is still reached; otherwise
        // joined callers would wait forever.
        result.reset();
    }
    (void)load.complete(result);
    // A reset may have dropped this load and a later one may hold the slot.
    if (m_inFlight && m_inFlightId == id)
        m_inFlight.reset();
    co_return result;
}

QCoro::Task<std::optional<ShopCatalog>> ShopData::refreshCatalog()
{
    // Compared after the fetch: if an auth reset came in between, neither the plans nor an error
    // may land in the new account's state.
    const qint64 epoch = m_authEpoch;
    publish(shopStateCopyWith(m_state.value(), {.loading = true, .clearUpgradeInfo = true, .clearError = true}));
    std::exception_ptr failure;
    try {
        std::optional<ShopCatalog> catalog = co_await ShopService::instance().fetchPlans();
        if (epoch != m_authEpoch)
            co_return std::nullopt;
        if (!catalog) {
            publish(shopStateCopyWith(m_state.value(), {.loading = false, .error = kLoadFailedText}));
            m_invalidated = false;
            co_return std::nullopt;
        }
        // Starts from a fresh state, which drops the loading flag and error, and carries over the
        // side data until the new side requests answer.
        ShopState next;
        next.catalog = catalog;
        next.upgradeInfo = m_state.value().upgradeInfo;
        next.customPlanConfig = m_state.value().customPlanConfig;
        next.fetchedAt = clock().nowMs();
        publish(next);
        m_invalidated = false;
        // The new number retires side requests of earlier loads. The two new ones are not awaited,
        // so the caller gets the catalog without waiting for them.
        const qint64 generation = ++m_loadGeneration;
        (void)upgradeLeg(generation);
        (void)configLeg(generation);
        co_return catalog;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[ShopData] refresh failed: ") + whatOf(failure), LogLevel::warning);
    if (epoch == m_authEpoch)
        publish(shopStateCopyWith(m_state.value(), {.loading = false, .error = kNetworkErrorText}));
    co_return std::nullopt;
}

QCoro::Task<> ShopData::upgradeLeg(qint64 generation)
{
    std::optional<UpgradeInfo> info;
    ++m_legsInFlight;
    try {
        info = co_await ShopService::instance().fetchUpgradeInfo();
    } catch (...) {
        appLog(QStringLiteral("[ShopData] fetchUpgradeInfo failed, fallback to null. err=") +
                   whatOf(std::current_exception()),
               LogLevel::warning);
        // A failed side request counts as "no info" and leaves the catalog usable.
        info.reset();
    }
    --m_legsInFlight;
    if (generation != m_loadGeneration)
        co_return;
    // The state is read after the wait, so the two side requests do not overwrite each other's
    // result. An empty info needs the clear flag, since an empty field alone would keep the old
    // value.
    publish(shopStateCopyWith(m_state.value(), {.upgradeInfo = info, .clearUpgradeInfo = !info}));
}

QCoro::Task<> ShopData::configLeg(qint64 generation)
{
    std::optional<CustomPlanConfig> config;
    ++m_legsInFlight;
    try {
        config = co_await EnterpriseSeatService::instance().fetchCustomPlanConfig();
    } catch (...) {
        appLog(QStringLiteral("[ShopData] fetchSeatConfig failed, fallback to null. err=") +
                   whatOf(std::current_exception()),
               LogLevel::warning);
        config.reset();
    }
    --m_legsInFlight;
    if (generation != m_loadGeneration)
        co_return;
    publish(shopStateCopyWith(m_state.value(), {.customPlanConfig = config, .clearCustomPlanConfig = !config}));
}

void ShopData::resetShopDataForAuthBoundary()
{
    // The epoch turns away a catalog fetch in progress and the generation turns away its side
    // requests. Both must move, or data of the previous account could appear after the reset.
    ++m_authEpoch;
    ++m_loadGeneration;
    m_invalidated = true;
    // A caller already waiting on the dropped load still gets its answer.
    m_inFlight.reset();
    publish(ShopState{});
}

SeatQuoteRequester::SeatQuoteRequester(qint64 initialSeats, QuoteCall call, QObject *parent)
    : QObject(parent), m_seats(initialSeats), m_call(std::move(call))
{
    if (!m_call)
        m_call = [](qint64 seats) { return EnterpriseSeatService::instance().quoteSeats(seats); };
}

SeatQuoteRequester::~SeatQuoteRequester()
{
    *m_alive = false;
}

void SeatQuoteRequester::requestCustomPlanQuote(double value, bool immediate)
{
    // Rounds to the nearest whole seat, so 7.4 gives 7 and 7.5 gives 8.
    const auto seats = qint64(std::llround(value));
    // An unchanged count is skipped once a quote has been started, even if it ended in an error;
    // immediate forces a new one.
    if (seats == m_seats && m_state.status != SeatQuotePhase::idle && !immediate)
        return;
    // The generation moves before the debounce delay, so an answer to the previous count is
    // already stale while the timer runs.
    const qint64 generation = beginQuote();
    m_seats = seats;
    emit changed();
    // Drops the pending timer, so a burst of changes sends only its last count.
    m_debounce.reset();
    if (immediate) {
        (void)send(generation, seats);
        return;
    }
    m_debounce = clock().singleShot(kQuoteDebounceMs, [this, generation, seats] { (void)send(generation, seats); });
}

qint64 SeatQuoteRequester::beginQuote()
{
    ++m_state.generation;
    m_state.status = SeatQuotePhase::quoting;
    m_state.quote.reset();
    m_state.expiresAt.reset();
    m_state.error.clear();
    emit changed();
    return m_state.generation;
}

bool SeatQuoteRequester::applyQuote(qint64 generation, const CustomPlanQuote &quote)
{
    if (generation != m_state.generation)
        return false;
    const qint64 now = clock().nowMs();
    m_state.status = SeatQuotePhase::quoted;
    m_state.quote = quote;
    // The quote is treated as expired a margin before its stated end. If its lifetime is no longer
    // than the margin, the maximum pins the expiry to now and isExpired is true at once.
    m_state.expiresAt = std::max(now, now + (quote.quoteExpireIn - kQuoteExpiryMarginS) * 1000);
    m_state.error.clear();
    emit changed();
    return true;
}

bool SeatQuoteRequester::failQuote(qint64 generation, const QString &text)
{
    // A late failure must not wipe out a newer quote or its waiting state.
    if (generation != m_state.generation)
        return false;
    m_state.status = SeatQuotePhase::error;
    m_state.error = text;
    m_state.quote.reset();
    m_state.expiresAt.reset();
    emit changed();
    return true;
}

void SeatQuoteRequester::reset()
{
    m_debounce.reset();
    // Moving the generation makes answers still on their way stale, so they cannot bring back a
    // quote after the reset.
    ++m_state.generation;
    m_state.status = SeatQuotePhase::idle;
    m_state.quote.reset();
    m_state.expiresAt.reset();
    m_state.error.clear();
    emit changed();
}

bool SeatQuoteRequester::isExpired() const
{
    // Without a quote there is no expiry time, and the answer is false.
    return m_state.expiresAt && clock().nowMs() >= *m_state.expiresAt;
}

QCoro::Task<> SeatQuoteRequester::send(qint64 generation, qint64 seats)
{
    // Skips the request if a newer quote or a reset has replaced this one since it was scheduled.
    if (m_state.generation != generation)
        co_return;
    const auto alive = m_alive;
    const ShopCallResult answer = co_await m_call(seats);
    if (!*alive)
        co_return;
    // Code 0 without data falls through to the failure at the end. Whether the answer is still
    // wanted is decided by applyQuote and failQuote, so their results are ignored here.
    if (answer.code == 0 && answer.data) {
        std::optional<CustomPlanQuote> quote;
        try {
            quote = decodeCustomPlanQuote(*answer.data);
        } catch (const ShopDecodeError &e) {
            appLog(QStringLiteral("[EnterpriseSeat] quote unreadable: ") + QString::fromUtf8(e.what()),
                   LogLevel::warning);
        }
        if (quote)
            (void)applyQuote(generation, *quote);
        else
            (void)failQuote(generation, kQuoteFailedText);
        co_return;
    }
    (void)failQuote(generation, answer.message.isEmpty() ? kQuoteFailedText : answer.message);
}

} // namespace bw
