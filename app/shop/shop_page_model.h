#pragma once

// The shop tab ("[ShopPage]"): the account's plan summary, the service's
// level notes and notices, and its plans in three tabs. It keeps no catalogue
// of its own but follows ShopState: loading until a first catalogue, the
// error only while none is held (a held catalogue hides a later failure).
// Each entry into the tab (its creation, the label turning to the shop, a
// return to the foreground while it shows) refreshes the account and asks
// for the pending payment intent. A dismissed notice stays away until a new
// catalogue arrives; the first tab follows the account's plan, once.

#include "models/records/account_records.h"
#include "models/records/shop_records.h"
#include "platform/state/provider_container.h"
#include "shop/purchase_advice.h"
#include "shop/purchase_advice_dialog.h"
#include "shop/purchase_sheets.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace bw {

struct ShopState;
class SeatUpgradeModel;

inline constexpr qint64 kUrgentExpirySeconds = 7 * 86400;
inline const char *const kShopTabKeys[3] = {"personal", "enterprise_traffic", "enterprise_custom"};

// The user record the account's plan summary is built from.
UserInfo planSummaryInputOf(const ShopUserSummary &s);
qint64 planSummaryRemainingSeconds(const ShopUserSummary &s);
QString shopTabLabel(const std::optional<ShopCatalog> &catalog, int tab);
QList<Plan> plansForTab(const std::optional<ShopCatalog> &catalog, const QString &key);
// What a plan card draws: accent, ribbon, title, prices, tag, chips, and the
// upgrade button's label ("" without one).
QVariantMap planCardOf(const Plan &plan, const std::optional<UpgradePlan> &option, bool upgradeOffered);
std::optional<UpgradePlan> upgradeOptionFor(const std::optional<UpgradeInfo> &info, const Plan &plan);
// Only an https address with a host is opened.
bool isOpenableCompareUrl(const QString &text);

class ShopPageModel : public QObject, public PurchaseAdviceDialogs
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY changed)
    Q_PROPERTY(QVariantList tabPlans READ tabPlans NOTIFY changed)
    Q_PROPERTY(QString summaryHeadline READ summaryHeadline NOTIFY changed)
    // Each: text, kind ("plan", "expiry", "traffic", "service"), urgent.
    Q_PROPERTY(QVariantList summaryChips READ summaryChips NOTIFY changed)
    Q_PROPERTY(QString summaryHint READ summaryHint NOTIFY changed)
    Q_PROPERTY(bool summaryBlocked READ summaryBlocked NOTIFY changed)
    Q_PROPERTY(bool summaryUrgent READ summaryUrgent NOTIFY changed)
    // Each: label, desc, highlighted.
    Q_PROPERTY(QVariantList levelNotes READ levelNotes NOTIFY changed)
    // Each: key, colour ("red", "orange", "purple"), title, message, compare.
    Q_PROPERTY(QVariantList notices READ notices NOTIFY changed)
    Q_PROPERTY(bool showSeatCard READ showSeatCard NOTIFY changed)
    Q_PROPERTY(QString seatLine READ seatLine NOTIFY changed)
    Q_PROPERTY(bool showCustomEntry READ showCustomEntry NOTIFY changed)
    // The custom plan's teaser card: title, lowestPrice, chips, showManage.
    Q_PROPERTY(QVariantMap customTeaser READ customTeaser NOTIFY changed)
    Q_PROPERTY(bool routeCurrent READ routeCurrent WRITE setRouteCurrent NOTIFY routeCurrentChanged)

public:
    explicit ShopPageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~ShopPageModel() override;

    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool hasError() const { return m_errorText.has_value(); }
    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);
    QStringList tabLabels() const;
    QVariantList tabPlans() const;
    QString summaryHeadline() const;
    QVariantList summaryChips() const;
    QString summaryHint() const;
    bool summaryBlocked() const { return m_summary.hasIssue; }
    bool summaryUrgent() const;
    QVariantList levelNotes() const;
    QVariantList notices() const;
    bool showSeatCard() const { return m_seatPreview.has_value(); }
    QString seatLine() const;
    bool showCustomEntry() const;
    QVariantMap customTeaser() const;
    bool routeCurrent() const { return m_routeCurrent; }
    void setRouteCurrent(bool current);

    const std::optional<ShopCatalog> &catalog() const { return m_catalog; }
    const std::optional<UpgradeInfo> &upgradeInfo() const { return m_upgradeInfo; }
    const std::optional<SeatUpgradePreview> &seatPreview() const { return m_seatPreview; }
    bool isShopVisible() const;
    bool isAttached() const { return !m_detached; }

    Q_INVOKABLE void reloadShop();
    // A horizontal swipe over the tab contents, dx pixels across a width:
    // past a fifth of the width (at least 48 px) it moves one tab against
    // the swipe's direction, a leftward swipe to the next tab; the ends stay.
    Q_INVOKABLE void swipeTabs(qreal dx, qreal width);
    Q_INVOKABLE void dismissNotice(const QString &key);
    Q_INVOKABLE void openCompareUrl();
    // "打开官网"
    Q_INVOKABLE void openWebsite();
    // A plan card's buttons, by the plan's id.
    Q_INVOKABLE void buy(qint64 planId);
    Q_INVOKABLE void upgrade(qint64 planId);
    Q_INVOKABLE void openSeatUpgrade();
    Q_INVOKABLE void openCustomPlanPurchase();
    // The page is gone: nothing it started acts any more.
    Q_INVOKABLE void detach();

    // What the purchase flow calls on the page.
    void startPlanPurchase(const Plan &plan);
    void openUpgradeSheet(const Plan &plan, const UpgradePlan &option);
    // Opens the confirmation sheet; onConfirm runs after it closed. The sheet
    // opened, which lives until the next one or the page; none once detached.
    PurchaseConfirmModel *openPurchaseConfirm(const Plan &plan, PurchaseConfirmModel::OnConfirm onConfirm);
    PlanUpgradeModel *openUpgradeConfirm(const UpgradePlan &option, PlanUpgradeModel::OnConfirm onConfirm);
    // After a seat increase: the preview goes, and the next build probes again.
    void seatUpgradeCompleted();

    // The advice dialogs, drawn by the page's QML.
    bool attached() const override { return isAttached(); }
    QCoro::Task<std::optional<PlanAdviceDecision>> showDowngradeWarning(Plan plan, UpsellRules rules) override;
    QCoro::Task<std::optional<PlanAdviceDecision>> showUpgradeRecommendation(Plan plan, UpsellRules rules,
                                                                              QList<Plan> recommended) override;
    QCoro::Task<std::optional<PlanAdviceDecision>> showTrafficWarning(TrafficWarning warning, Plan plan) override;

    // The entry work, only while the shop shows (isShopVisible); asked at
    // creation, when the label turns to the shop, and on a return to the
    // foreground.
    void onShopVisible();
    // What each entry ran, for the tests.
    int shopVisibleRuns() const { return m_visibleRuns; }

signals:
    void changed();
    void currentTabChanged();
    void routeCurrentChanged();
    // The QML opens these in a sheet or dialog; the model's closeRequested closes it.
    void purchaseConfirmRequested(bw::PurchaseConfirmModel *sheet);
    void upgradeConfirmRequested(bw::PlanUpgradeModel *sheet);
    void adviceRequested(bw::PurchaseAdviceModel *dialog);
    // The seat increase sheet; it says itself when it closes.
    void seatUpgradeRequested(bw::SeatUpgradeModel *sheet);

private:
    void syncFromShopState(const ShopState &state);
    void chooseInitialTab();
    QCoro::Task<> probeSeatUpgrade();
    QCoro::Task<> runShopVisible();
    QCoro::Task<std::optional<PlanAdviceDecision>> showAdvice(std::unique_ptr<PurchaseAdviceModel> dialog);
    std::optional<Plan> planById(qint64 id) const;

    ProviderContainer &m_container;
    std::optional<ShopCatalog> m_catalog;
    std::optional<UpgradeInfo> m_upgradeInfo;
    std::optional<CustomPlanConfig> m_customConfig;
    std::optional<qint64> m_catalogStamp;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    int m_currentTab = 0;
    bool m_initialTabChosen = false;
    bool m_seatProbeStarted = false;
    std::optional<SeatUpgradePreview> m_seatPreview;
    QSet<QString> m_dismissed;
    PlanSummary m_summary;
    bool m_routeCurrent = true;
    bool m_detached = false;
    int m_visibleRuns = 0;
    int m_stateListener = -1;
    Subscription m_labelWatch;
    QMetaObject::Connection m_lifecycle;
    std::unique_ptr<PurchaseConfirmModel> m_confirmSheet;
    std::unique_ptr<PlanUpgradeModel> m_upgradeSheet;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
