/*
 * Drives the shop page. Each state ShopData publishes goes through syncFromShopState, which copies
 * it into the page's fields, works out the plan summary, and may choose the first tab and probe
 * for a seat upgrade; the getters build the page's maps from those fields. When the shop becomes
 * visible, an account refresh, the pending intent and the pending purchase check run in that
 * order. Purchases are handed to shopPurchaseEntry, which gets this model. Coroutines that need
 * the page after a wait hold a copy of m_alive and test it, and detach clears that flag and ends
 * the subscriptions.
 */
#include "shop/shop_page_model.h"

#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/app_lifecycle.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"
#include "shop/custom_plan_purchase.h"
#include "shop/enterprise_entry.h"
#include "shop/purchase_advice_dialog.h"
#include "shop/purchase_flow_app_context.h"
#include "shop/purchase_intent_service.h"
#include "shop/shop_data.h"
#include "shop/shop_decode.h"
#include "shop/shop_neighbours.h"
#include "shop/shop_purchase_entry.h"
#include "shop/shop_service.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace bw {

namespace {

// The order must match kShopTabKeys, as shopTabLabel uses one index for both.
const QString kBuiltInTabLabels[3] = {QStringLiteral("个人套餐"), QStringLiteral("流量套餐"),
                                      QStringLiteral("企业套餐")};

void pageLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[ShopPage] ") + text, level);
}

// Counts 2^30 bytes to the GB, so 1.5 gives 1610612736. NaN, infinities, zero and negative amounts
// give 0.
qint64 gbToBytes(double gb)
{
    const double bytes = std::round(gb * 1073741824.0);
    if (!std::isfinite(bytes) || bytes <= 0)
        return 0;
    // The cap lies just under 2^63, about 9.22e18, and keeps the cast defined for absurdly large
    // input.
    return bytes >= 9.0e18 ? qint64(9.0e18) : qint64(bytes);
}

QString noticeKey(const char *k)
{
    return QString::fromLatin1(k);
}

} // namespace

// The exact seconds win when there are any; otherwise whole days are converted, so 0 seconds and 3
// days give 259200.
qint64 planSummaryRemainingSeconds(const ShopUserSummary &s)
{
    return s.expireSeconds >= 1 ? s.expireSeconds : s.classExpireDays * 86400;
}

// Dresses the shop's summary as a user record, so that the account's planSummaryOf can work out
// the texts for it. Unlimited use counts as bought.
UserInfo planSummaryInputOf(const ShopUserSummary &s)
{
    UserInfo u;
    u.accountStatus = s.accountStatus;
    u.hasBought = s.hasBought || s.isUnlimited;
    u.planExpire = s.planExpire;
    u.planName = s.planName;
    u.planType = s.planType;
    // -1 is decodeUserSummary's mark for a reply without "class": the class then becomes 3 for
    // unlimited use and 0 otherwise. A class that was sent, 0 included, is kept.
    u.serviceClass = s.userClass < 0 ? (s.isUnlimited ? 3 : 0) : s.userClass;
    u.transferUsed = gbToBytes(s.trafficUsedGb);
    u.transferTotal = gbToBytes(s.trafficTotalGb);
    return u;
}

// The first category with the tab's key and a non-empty label wins; without one, or before a
// catalogue is there, the built-in label serves.
QString shopTabLabel(const std::optional<ShopCatalog> &catalog, int tab)
{
    if (tab < 0 || tab > 2)
        return {};
    if (catalog)
        for (const PlanCategory &c : catalog->categories)
            if (c.key == QLatin1String(kShopTabKeys[tab]) && !c.tabLabel.isEmpty())
                return c.tabLabel;
    return kBuiltInTabLabels[tab];
}

// Goes by the category each plan names, not by the one it is listed under, so a plan can appear on
// another tab than its list's. Catalogue order is kept.
QList<Plan> plansForTab(const std::optional<ShopCatalog> &catalog, const QString &key)
{
    QList<Plan> out;
    if (!catalog)
        return out;
    for (const PlanCategory &c : catalog->categories)
        for (const Plan &p : c.plans)
            if ((p.category.isEmpty() ? QStringLiteral("personal") : p.category) == key)
                out.append(p);
    return out;
}

// The first offer whose shopId equals the plan's id wins, so a later duplicate is ignored.
std::optional<UpgradePlan> upgradeOptionFor(const std::optional<UpgradeInfo> &info, const Plan &plan)
{
    if (!info)
        return std::nullopt;
    for (const UpgradePlan &u : info->upgradePlans)
        if (u.shopId == plan.id)
            return u;
    return std::nullopt;
}

// The keys of this map are what the page reads, so renaming one here has to be matched there.
// Prices go out as finished texts, and an empty text means there is nothing to show.
QVariantMap planCardOf(const Plan &plan, const std::optional<UpgradePlan> &option, bool upgradeOffered)
{
    QVariantMap card;
    card[QStringLiteral("id")] = plan.id;
    card[QStringLiteral("accent")] = plan.category == QLatin1String("enterprise_traffic")  ? QStringLiteral("orange")
                                     : plan.category == QLatin1String("enterprise_custom") ? QStringLiteral("purple")
                                                                                           : QStringLiteral("green");
    card[QStringLiteral("ribbon")] = !plan.isRecommended                         ? QString()
                                     : plan.name.contains(QStringLiteral("热销")) ? QStringLiteral("热销")
                                                                                  : QStringLiteral("推荐");
    // Cuts a bracketed addition off the title. A name that begins with the bracket is at position
    // 0 and stays whole, as its title would otherwise be empty.
    const qsizetype cut = plan.name.indexOf(QStringLiteral("【"));
    card[QStringLiteral("title")] = cut > 0 ? plan.name.left(cut) : plan.name;
    card[QStringLiteral("priceText")] = formatYuan(plan.price);
    card[QStringLiteral("originalPriceText")] =
        plan.originalPrice > plan.price && !plan.isLegacy ? formatYuan(plan.originalPrice) : QString();
    card[QStringLiteral("discountTag")] = plan.discountTag;
    card[QStringLiteral("legacy")] = plan.isLegacy;
    QStringList chips;
    // "a | | b" gives the two chips "a" and "b"; blank segments leave no empty chip.
    for (const QString &segment : plan.description.split(u'|')) {
        const QString t = segment.trimmed();
        if (!t.isEmpty())
            chips.append(t);
    }
    card[QStringLiteral("chips")] = chips;
    QString upgradeLabel;
    if (option && upgradeOffered) {
        const Fen fen = option->upgradeAmount;
        // Rounds to whole yuan with halves away from zero: 1250 fen gives 13, 1249 gives 12 and
        // -1250 gives -13. Negatives are mirrored because integer division cuts toward zero.
        const qint64 whole = fen >= 0 ? (fen + 50) / 100 : -((-fen + 50) / 100);
        upgradeLabel = QStringLiteral("升级 ¥%1").arg(whole);
        if (!option->durationLabel.isEmpty())
            upgradeLabel += QStringLiteral(" · ") + option->durationLabel;
    }
    card[QStringLiteral("upgradeLabel")] = upgradeLabel;
    return card;
}

// Strict mode refuses a malformed address instead of repairing it, and the host test catches one
// that has a scheme but leads nowhere. Plain http and other schemes are refused.
bool isOpenableCompareUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

ShopPageModel::ShopPageModel(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container)
{
    m_lifecycle = connect(&appLifecycle(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed && isShopVisible())
            onShopVisible();
    });
    m_stateListener = ShopData::instance().state().listen([this](const ShopState &s) { syncFromShopState(s); });
    // Applies the state ShopData already holds, so a catalogue loaded before this page existed
    // shows at once.
    syncFromShopState(ShopData::instance().state().value());
    m_labelWatch = m_container.listen(currentPageLabelProvider, [this](PageLabel, PageLabel next) {
        if (next == PageLabel::shop)
            onShopVisible();
    });
    // Covers a page built while the shop is already the current one; later switches come through
    // the label listener.
    onShopVisible();
}

ShopPageModel::~ShopPageModel()
{
    detach();
}

// May be called ahead of the destructor; the flag turns the second call into nothing. Waiting
// coroutines share m_alive and stop at their next test.
void ShopPageModel::detach()
{
    if (m_detached)
        return;
    m_detached = true;
    *m_alive = false;
    disconnect(m_lifecycle);
    // ShopData is shared and outlasts the page, so a listener left there would call into a
    // destroyed model. -1 marks that none is registered.
    if (m_stateListener >= 0)
        ShopData::instance().state().unlisten(m_stateListener);
    m_stateListener = -1;
    m_labelWatch.cancel();
}

void ShopPageModel::syncFromShopState(const ShopState &state)
{
    if (m_detached)
        return;
    // Must be worked out before the fields are overwritten. The fetch time tells a new catalogue
    // from a mere change of loading flag or offers, which keeps the same stamp.
    const bool newCatalog = state.catalog && (!m_catalog || state.fetchedAt != m_catalogStamp);
    m_catalog = state.catalog;
    m_upgradeInfo = state.upgradeInfo;
    m_customConfig = state.customPlanConfig;
    // Neither a catalogue nor an error also counts as loading, so the very first state shows
    // progress and not an empty page. With a catalogue at hand, a failed refresh shows neither
    // loading nor an error.
    m_loading = !m_catalog && (state.loading || !state.error);
    m_errorText = m_catalog ? std::nullopt : state.error;
    // A dismissal lasts for one catalogue: newly fetched data brings the notices back, other state
    // changes do not.
    if (newCatalog)
        m_dismissed.clear();
    m_catalogStamp = m_catalog ? state.fetchedAt : std::nullopt;
    if (m_catalog) {
        const ShopUserSummary &s = m_catalog->userSummary;
        m_summary = shopNeighbours().planSummaryOf(planSummaryInputOf(s), planSummaryRemainingSeconds(s));
    } else {
        m_summary = PlanSummary{};
    }
    emit changed();
    if (m_catalog) {
        // Has to follow the new summary, whose lineKind picks the tab.
        chooseInitialTab();
        if (m_catalog->userSummary.planType == QLatin1String("ES")) {
            // A QCoro task starts at once and goes on when its handle is destroyed, so nothing
            // waits here. m_seatProbeStarted keeps the states that follow from probing again.
            QCoro::Task<> probing = probeSeatUpgrade();
        }
    }
}

// Line kinds 0 to 2 are used as tab numbers. Any other kind leaves the choice open for a later
// state; once made, refreshes no longer move the page to another tab.
void ShopPageModel::chooseInitialTab()
{
    if (m_initialTabChosen || !m_catalog)
        return;
    const int tier = m_summary.lineKind;
    if (tier < 0 || tier >= 3)
        return;
    m_initialTabChosen = true;
    setCurrentTab(tier);
}

void ShopPageModel::setCurrentTab(int tab)
{
    if (tab < 0 || tab > 2 || tab == m_currentTab)
        return;
    m_currentTab = tab;
    emit currentTabChanged();
}

// The drag must cover a fifth of the width and at least 48: 80 at width 400, but 48 at width 200.
// A drag to the left goes to the next tab, and at either end setCurrentTab refuses the step, so it
// does not wrap.
void ShopPageModel::swipeTabs(qreal dx, qreal width)
{
    const qreal threshold = std::max<qreal>(48, width / 5);
    if (std::abs(dx) < threshold)
        return;
    setCurrentTab(m_currentTab + (dx < 0 ? 1 : -1));
}

QStringList ShopPageModel::tabLabels() const
{
    return {shopTabLabel(m_catalog, 0), shopTabLabel(m_catalog, 1), shopTabLabel(m_catalog, 2)};
}

// Gives one list per tab key even when it is empty, so the position in the result is the tab
// number.
QVariantList ShopPageModel::tabPlans() const
{
    QVariantList tabs;
    for (const char *key : kShopTabKeys) {
        QVariantList cards;
        for (const Plan &p : plansForTab(m_catalog, QString::fromLatin1(key))) {
            const std::optional<UpgradePlan> option = upgradeOptionFor(m_upgradeInfo, p);
            cards.append(planCardOf(p, option, option.has_value()));
        }
        // The explicit QVariant keeps the cards together as one element; appending the list itself
        // would splice them into the outer one.
        tabs.append(QVariant(cards));
    }
    return tabs;
}

QString ShopPageModel::summaryHeadline() const
{
    return m_summary.statusTitle;
}

// An expiry of 0 seconds means no countdown and is not urgent in itself; only 1 up to
// kUrgentExpirySeconds is.
bool ShopPageModel::summaryUrgent() const
{
    if (!m_catalog)
        return false;
    const qint64 s = m_catalog->userSummary.expireSeconds;
    return m_summary.hasIssue || (s >= 1 && s <= kUrgentExpirySeconds);
}

QVariantList ShopPageModel::summaryChips() const
{
    QVariantList chips;
    if (!m_catalog)
        return chips;
    const ShopUserSummary &u = m_catalog->userSummary;
    auto chip = [&chips](const QString &text, const char *kind, bool urgent) {
        chips.append(QVariantMap{{QStringLiteral("text"), text},
                                 {QStringLiteral("kind"), QString::fromLatin1(kind)},
                                 {QStringLiteral("urgent"), urgent}});
    };
    chip(m_summary.planLabel, "plan", false);
    // Compares with the wording planSummaryOf gives for a plan without an end, so a change of that
    // text must be made here too.
    if (m_summary.remainingText != QStringLiteral("长期可用"))
        chip(m_summary.remainingText, "expiry", summaryUrgent());
    // 12.34 of 100 shows as "12.3/100G". A total of 0 leaves the chip out.
    if (m_summary.showTrafficUsage && u.trafficTotalGb > 0)
        chip(QString::number(u.trafficUsedGb, 'f', 1) + QStringLiteral("/") + QString::number(u.trafficTotalGb, 'f', 0) +
                 QStringLiteral("G"),
             "traffic", false);
    if (!m_summary.trafficMetered && !m_summary.hasIssue)
        chip(u.isUnlimited ? QStringLiteral("不限流量") : QStringLiteral("专属服务"), "service", false);
    return chips;
}

QString ShopPageModel::summaryHint() const
{
    return m_summary.statusHint.value_or(QString());
}

QVariantList ShopPageModel::levelNotes() const
{
    QVariantList out;
    if (!m_catalog)
        return out;
    for (const MarketingPoint &p : m_catalog->marketing.levelDisplay)
        out.append(QVariantMap{{QStringLiteral("label"), p.label + QStringLiteral(":")},
                               {QStringLiteral("desc"), p.desc},
                               {QStringLiteral("highlighted"), p.isHighlighted}});
    return out;
}

// Empty until both the catalogue and the offers are there. The order is fixed: expiry, traffic,
// upgrade.
QVariantList ShopPageModel::notices() const
{
    QVariantList out;
    if (!m_upgradeInfo || !m_catalog)
        return out;
    const bool compare = !m_catalog->marketing.compareUrl.isEmpty();
    auto notice = [&](const char *key, const char *colour, const QString &title, const QString &message,
                      bool withCompare) {
        // The page gets this same key with the notice and hands it to dismissNotice, so the two
        // have to stay equal.
        if (m_dismissed.contains(noticeKey(key)))
            return;
        out.append(QVariantMap{{QStringLiteral("key"), noticeKey(key)},
                               {QStringLiteral("colour"), QString::fromLatin1(colour)},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("compare"), withCompare && compare}});
    };
    const UpgradeInfo &u = *m_upgradeInfo;
    if (u.expireWarning.show)
        notice("expire", u.expireWarning.level == QLatin1String("danger") ? "red" : "orange",
               QStringLiteral("套餐即将到期"), u.expireWarning.message, true);
    if (u.trafficWarning.show)
        notice("traffic", "red", QStringLiteral("流量不足"), u.trafficWarning.message, false);
    if (u.hasUpgrade && u.canUpgrade)
        notice("upgrade", "purple", QStringLiteral("限时优惠升级通道"),
               QStringLiteral("剩余时长可折算约 ") + formatYuan(u.remainingValue) + QStringLiteral("，升级仅需补差价"),
               true);
    return out;
}

QString ShopPageModel::seatLine() const
{
    if (!m_seatPreview)
        return {};
    return QStringLiteral("当前 %1 人 · 加到 %2 人补 %3")
        .arg(m_seatPreview->currentSeats)
        .arg(m_seatPreview->targetSeats)
        .arg(m_seatPreview->topupText);
}

QVariantMap ShopPageModel::customTeaser() const
{
    // This test also guards the dereference below, since showCustomEntry holds only when there is
    // a configuration.
    if (!showCustomEntry())
        return {};
    return enterpriseTeaserOf(*m_customConfig, m_catalog && m_catalog->userSummary.planType == QLatin1String("ES"));
}

bool ShopPageModel::showCustomEntry() const
{
    return m_customConfig && isUsable(*m_customConfig) && m_customConfig->customEnabled;
}

// Only records the flag and tells the page; it does not start the work of a visible shop.
void ShopPageModel::setRouteCurrent(bool current)
{
    if (current == m_routeCurrent)
        return;
    m_routeCurrent = current;
    emit routeCurrentChanged();
}

bool ShopPageModel::isShopVisible() const
{
    return !m_detached && m_routeCurrent && m_container.read(currentPageLabelProvider) == PageLabel::shop;
}

// The task's own answer is not needed: the new catalogue arrives through the state listener. Even
// a forced load joins one already under way.
void ShopPageModel::reloadShop()
{
    QCoro::Task<std::optional<ShopCatalog>> loading = ShopData::instance().loadCatalog(true);
}

void ShopPageModel::dismissNotice(const QString &key)
{
    if (m_detached || m_dismissed.contains(key))
        return;
    m_dismissed.insert(key);
    emit changed();
}

void ShopPageModel::openCompareUrl()
{
    const QString url = m_catalog ? m_catalog->marketing.compareUrl : QString();
    // The address comes from the service: only a secure web page goes to the browser.
    if (!isOpenableCompareUrl(url)) {
        pageLog(QStringLiteral("compare link ignored: not an https address"), LogLevel::warning);
        return;
    }
    // The address is a parameter and not a capture, because a coroutine copies its parameters into
    // its frame while captures die with the lambda. It uses no member, so the page may go
    // meanwhile; as nobody waits for it, failures are only logged.
    [](QString target) -> QCoro::Task<> {
        try {
            if (!co_await openUrlInBrowser(target))
                pageLog(QStringLiteral("compare link did not open"), LogLevel::warning);
        } catch (...) {
            pageLog(QStringLiteral("compare link did not open"), LogLevel::warning);
        }
    }(url);
}

void ShopPageModel::openWebsite()
{
    QCoro::Task<bool> opening = openExternalUrlOrCopy(accountPageUrl());
}

// Returns a copy, so a purchase keeps its plan when a refresh replaces the catalogue.
std::optional<Plan> ShopPageModel::planById(qint64 id) const
{
    if (m_catalog)
        for (const PlanCategory &c : m_catalog->categories)
            for (const Plan &p : c.plans)
                if (p.id == id)
                    return p;
    return std::nullopt;
}

void ShopPageModel::buy(qint64 planId)
{
    if (const std::optional<Plan> plan = planById(planId))
        startPlanPurchase(*plan);
}

// Looks up plan and offer anew at the tap. If a refresh has removed either since the card was
// drawn, nothing opens.
void ShopPageModel::upgrade(qint64 planId)
{
    const std::optional<Plan> plan = planById(planId);
    if (!plan)
        return;
    if (const std::optional<UpgradePlan> option = upgradeOptionFor(m_upgradeInfo, *plan))
        openUpgradeSheet(*plan, *option);
}

void ShopPageModel::startPlanPurchase(const Plan &plan)
{
    shopPurchaseEntry().startPlanPurchase(*this, plan);
}

void ShopPageModel::openUpgradeSheet(const Plan &plan, const UpgradePlan &option)
{
    shopPurchaseEntry().openUpgradeSheet(*this, plan, option);
}

void ShopPageModel::openSeatUpgrade()
{
    if (m_seatPreview)
        shopPurchaseEntry().openSeatUpgrade(*this, *m_seatPreview, m_catalog ? m_catalog->userSummary.balance : 0);
}

void ShopPageModel::openCustomPlanPurchase()
{
    if (showCustomEntry())
        shopPurchaseEntry().openCustomPlanPurchase(*this, *m_customConfig, std::nullopt);
}

// Both fields are reset before the reload, so the old seat line goes and a state that follows can
// probe again; with the flag still set, the line would not come back.
void ShopPageModel::seatUpgradeCompleted()
{
    if (m_detached)
        return;
    m_seatPreview.reset();
    m_seatProbeStarted = false;
    reloadShop();
}

// The page owns the model and a second opening destroys the first, so the pointer holds only until
// then or until the page ends. Without a catalogue the balance is 0 and paying from it is off.
PurchaseConfirmModel *ShopPageModel::openPurchaseConfirm(const Plan &plan, PurchaseConfirmModel::OnConfirm onConfirm)
{
    if (m_detached)
        return nullptr;
    const Fen balance = m_catalog ? m_catalog->userSummary.balance : 0;
    const bool enabled = m_catalog && m_catalog->balancePurchaseEnabled;
    m_confirmSheet = std::make_unique<PurchaseConfirmModel>(plan, balance, enabled, std::move(onConfirm));
    emit purchaseConfirmRequested(m_confirmSheet.get());
    return m_confirmSheet.get();
}

// Ownership is as for the purchase sheet. The offer is fixed at opening, so a refresh does not
// alter the amounts in an open sheet.
PlanUpgradeModel *ShopPageModel::openUpgradeConfirm(const UpgradePlan &option, PlanUpgradeModel::OnConfirm onConfirm)
{
    if (m_detached)
        return nullptr;
    UpgradeOffer offer{option, m_catalog ? m_catalog->userSummary.planName : QString(),
                       m_upgradeInfo ? m_upgradeInfo->remainingValue : 0};
    m_upgradeSheet = std::make_unique<PlanUpgradeModel>(std::move(offer), std::move(onConfirm));
    emit upgradeConfirmRequested(m_upgradeSheet.get());
    return m_upgradeSheet.get();
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPageModel::showAdvice(std::unique_ptr<PurchaseAdviceModel> dialog)
{
    if (m_detached)
        co_return std::nullopt;
    // The dialog lives until it answers, whatever the page does meanwhile.
    std::shared_ptr<PurchaseAdviceModel> shown(dialog.release(), [](PurchaseAdviceModel *m) { m->deleteLater(); });
    // Taken before the signal goes out, since its handler may already answer the dialog.
    OneShot<std::optional<PlanAdviceDecision>> answer = shown->answer();
    const std::shared_ptr<bool> alive = m_alive;
    // If the page is destroyed first, the dialog is told to abandon, so that the wait below does
    // not hang on a page that is gone.
    QMetaObject::Connection gone = connect(this, &QObject::destroyed, shown.get(), [d = shown.get()] { d->abandon(); });
    emit adviceRequested(shown.get());
    std::optional<PlanAdviceDecision> decision = co_await answer;
    // After the wait this may be destroyed, so the shared flag is asked and not a member.
    if (*alive)
        disconnect(gone);
    co_return decision;
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPageModel::showDowngradeWarning(Plan plan, UpsellRules rules)
{
    co_return co_await showAdvice(PurchaseAdviceModel::downgrade(plan, rules));
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPageModel::showUpgradeRecommendation(Plan plan, UpsellRules rules,
                                                                                         QList<Plan> recommended)
{
    co_return co_await showAdvice(PurchaseAdviceModel::recommend(plan, rules, recommended));
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPageModel::showTrafficWarning(TrafficWarning warning, Plan plan)
{
    co_return co_await showAdvice(PurchaseAdviceModel::traffic(warning, plan));
}

QCoro::Task<> ShopPageModel::probeSeatUpgrade()
{
    if (m_seatProbeStarted)
        co_return;
    // Set before the first wait, so that states published meanwhile start no second probe. It
    // stays set after a failure too; only seatUpgradeCompleted clears it.
    m_seatProbeStarted = true;
    // Remembered before the call: when the account changes during it, the answer belongs to the
    // earlier one and is dropped.
    const qint64 generation = sessionFence().authGeneration();
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const ShopCallResult result = co_await EnterpriseSeatService::instance().previewSeatUpgrade(std::nullopt);
        if (!*alive || sessionFence().authGeneration() != generation)
            co_return;
        if (result.code != 0 || !result.data)
            co_return;
        std::optional<SeatUpgradePreview> preview = decodeSeatUpgradePreview(*result.data);
        // The preview is read leniently and may hold zeros in place of bad fields, so it must pass
        // isValid before seatLine shows it.
        if (preview && isValid(*preview)) {
            m_seatPreview = preview;
            emit changed();
        }
    } catch (const std::exception &e) {
        if (*alive)
            pageLog(QStringLiteral("ES upgrade probe failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    } catch (...) {
        if (*alive)
            pageLog(QStringLiteral("ES upgrade probe failed: unknown error"), LogLevel::warning);
    }
}

// The single gate for construction, page switches and resuming. Runs are not joined: each time the
// shop becomes visible a new one starts.
void ShopPageModel::onShopVisible()
{
    if (!isShopVisible())
        return;
    ++m_visibleRuns;
    QCoro::Task<> running = runShopVisible();
}

QCoro::Task<> ShopPageModel::runShopVisible()
{
    const std::shared_ptr<bool> alive = m_alive;
    // The refresh comes first, so the two steps after it run when the account has been brought up
    // to date or the attempt has ended.
    co_await shopNeighbours().refreshForShopVisible();
    if (!*alive)
        co_return;
    (void)co_await PurchaseIntentService::instance().currentPendingIntent();
    // Asked again after the second wait, because the next step hands this to a new context.
    if (!*alive)
        co_return;
    // A custom-plan balance purchase whose answer was lost is settled here.
    co_await checkPendingPurchaseOnce(std::make_shared<AppShopFlowContext>(this));
}

} // namespace bw
