#pragma once

// The split-order page's view model: one payment intent paid chunk by chunk.
// It shows what was paid and what is left, asks for the next chunk and opens
// its payment page in the browser (copying the link when the browser will
// not open), asks for a top-up when the balance is short, cancels while
// nothing is paid, and says when the intent needs manual handling. When the
// intent is fulfilled it waits for the plan once and closes after its
// dialog. Amounts are fen throughout; "paid" means at least one fen.

#include "models/records/shop_records.h"
#include "platform/json.h"
#include "shop/purchase_flow_context.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// What the page reads of an intent record.
struct SplitIntent
{
    qint64 intentId = 0;
    QString shopName;
    Fen targetAmount = 0;
    Fen paidAmount = 0;
    Fen remainingAmount = 0;
    Fen pendingAmount = 0;
    Fen balanceDeficit = 0;
    qint64 paidCount = 0;
    qint64 chunksCreated = 0;
    qint64 chunkCount = 0;
    qint64 expiresAt = 0;
    QString status = QStringLiteral("pending");
    bool needsBalanceTopup = false;
    bool needsManualIntervention = false;
    bool isBlocked = false;
    bool operator==(const SplitIntent &) const = default;
};
// Lenient: a member of the wrong kind reads as its default.
SplitIntent splitIntentFromJson(const Json &value);
bool isIntentFulfilled(const SplitIntent &intent);

struct NextChunk
{
    bool ok = false;
    QString message;
    QString checkoutUrl;
    std::optional<SplitIntent> intent;
};

struct IntentCancel
{
    bool ok = false;
    QString message;
};

// The intent calls the page makes and the platform pieces it uses.
class SplitOrderServices
{
public:
    virtual ~SplitOrderServices() = default;
    // Nothing when no record came back; throws for a failed load.
    virtual QCoro::Task<std::optional<SplitIntent>> fetchIntentStatus(qint64 intentId) = 0;
    virtual QCoro::Task<NextChunk> nextChunk(qint64 intentId) = 0;
    virtual QCoro::Task<IntentCancel> cancelIntent(qint64 intentId) = 0;
    virtual QCoro::Task<bool> openInBrowser(QString url) = 0;
    virtual bool copyToClipboard(const QString &text) = 0;
    // The service's user page, where members are managed.
    virtual QCoro::Task<> openAccountPage() = 0;
    // Whether the account now holds an enterprise custom plan sold per seat.
    virtual bool accountHoldsSeatPlan() = 0;
};

enum class SplitActionArea { completed, cancelled, needsSupport, payment, manual };
SplitActionArea splitActionArea(const SplitIntent &intent);
QString splitMainButtonText(const SplitIntent &intent);
bool splitMainButtonEnabled(const SplitIntent &intent, bool busy);

class SplitOrderPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasIntent READ hasIntent NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
    Q_PROPERTY(QString targetText READ targetText NOTIFY changed)
    Q_PROPERTY(QString orderLine READ orderLine NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString paidRow READ paidRow NOTIFY changed)
    Q_PROPERTY(QString remainingRow READ remainingRow NOTIFY changed)
    Q_PROPERTY(QString chunksRow READ chunksRow NOTIFY changed)
    Q_PROPERTY(bool showExplanation READ showExplanation NOTIFY changed)
    Q_PROPERTY(QString explanationText READ explanationText NOTIFY changed)
    Q_PROPERTY(QString actionArea READ actionAreaName NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    Q_PROPERTY(QString orderNumberText READ orderNumberText NOTIFY changed)
    Q_PROPERTY(QString topupText READ topupText NOTIFY changed)
    Q_PROPERTY(QString mainButtonText READ mainButtonText NOTIFY changed)
    Q_PROPERTY(bool mainButtonEnabled READ mainButtonEnabled NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(QString cannotCancelText READ cannotCancelText NOTIFY changed)

public:
    SplitOrderPageModel(qint64 intentId, ShopFlowContextPtr context, SplitOrderServices &services,
                        QObject *parent = nullptr);
    ~SplitOrderPageModel() override;

    const std::optional<SplitIntent> &intent() const { return m_intent; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool hasIntent() const { return m_intent.has_value(); }
    QString errorText() const;
    QString planName() const;
    QString targetText() const;
    QString orderLine() const;
    double progress() const;
    QString progressText() const;
    QString paidRow() const;
    QString remainingRow() const;
    QString chunksRow() const;
    bool showExplanation() const;
    QString explanationText() const;
    QString actionAreaName() const;
    QString actionText() const;
    QString orderNumberText() const;
    QString topupText() const;
    QString mainButtonText() const;
    bool mainButtonEnabled() const;
    bool canCancel() const;
    QString cannotCancelText() const;
    bool completionHandled() const { return m_completionHandled; }

    // The page is shown: the first, visible load.
    Q_INVOKABLE void start();
    // "重试", "刷新状态" and the pull-down.
    Q_INVOKABLE void refresh();
    // The app came back to the foreground: a load without the spinner.
    Q_INVOKABLE void appResumed();
    Q_INVOKABLE void payNextChunk();
    Q_INVOKABLE void confirmCancelIntent();
    // The page went away; nothing it started acts any more.
    Q_INVOKABLE void leave();
    // The intent service announced a blocked intent (or none).
    void onBlockedIntentChanged(const std::optional<SplitIntent> &blocked);

    QCoro::Task<> pollIntentStatusOnce(bool silent);
    QCoro::Task<> payNextChunkTask();
    QCoro::Task<> confirmCancelIntentTask();

signals:
    void changed();
    void closeRequested();

private:
    void onIntentUpdated(const SplitIntent &intent);
    QCoro::Task<> completeSplitOrder();
    bool open() const { return *m_alive && !m_left; }

    qint64 m_intentId;
    ShopFlowContextPtr m_context;
    SplitOrderServices &m_services;
    std::optional<SplitIntent> m_intent;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_completionHandled = false;
    bool m_left = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
