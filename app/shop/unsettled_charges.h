#pragma once

// Balance charges whose reply did not say whether they were made
// ("[Charge]"). Every balance charge of a listed plan or of seats carries an
// idempotency key, so a service that keeps keys charges a resend once; a key
// goes out again only for the very same request, after the shop saw no
// charge of it. While an outcome is open the shop re-reads the catalogue, whose
// account summary holds the plan and the balance, and holds every purchase of
// the same target: a second charge is never invited by a page that still
// shows the account as it was. The hold ends when a reading shows the charge,
// when the readings over kChargeSettleWindowMs show none, or when the session
// it was made in ends.

#include "models/records/shop_records.h"
#include "platform/one_shot.h"

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kChargeSettleWindowMs = 60 * 1000;
inline constexpr qint64 kChargeFirstRereadMs = 3 * 1000;
inline constexpr qint64 kChargeRereadMs = 5 * 1000;

inline const QString kBalanceOutcomeUnknownText = QStringLiteral("支付结果未知，请稍后刷新查看，请勿重复购买");
inline const QString kChargeHeldText = QStringLiteral("上一笔购买的结果尚未确认，请稍后再试");
inline const QString kNoChargeSeenText = QStringLiteral("上一笔购买未扣款，可以重新购买");

// What a purchase holds: one listed plan, or the seats of the account.
QString planChargeTarget(qint64 planId);
inline const QString kSeatChargeTarget = QStringLiteral("seats");

enum class ChargeSettlement {
    charged,    // a reading shows the plan or the balance moved
    notCharged, // the readings of the whole window show the account as it was
    abandoned,  // the session ended first
};

struct OpenCharge
{
    QString target;
    // What was asked, in full: only the same request may reuse the key.
    QString request;
    QString key;
    // The account as the user saw it when paying; without it no reading can
    // tell, and the window decides.
    std::optional<ShopUserSummary> before;
    Fen amount = 0;
    qint64 authGeneration = 0;
};

// Whether after shows a charge of amount made on the account before showed:
// another plan, class or expiry, or the balance down by the amount.
bool chargeShows(const ShopUserSummary &before, const ShopUserSummary &after, Fen amount);

// The account as the shop shows it, to tell a charge by: the summary of the
// catalogue on screen, else of one loaded now. Nothing when none loads.
QCoro::Task<std::optional<ShopUserSummary>> accountBeforeCharge();

class UnsettledCharges final
{
public:
    static UnsettledCharges &instance();

    // The key for an attempt at request on target: the previous attempt's when
    // it was the same request and no charge of it was seen, else a new one.
    QString keyFor(const QString &target, const QString &request);
    // An earlier charge of target in this session still awaits its outcome.
    bool holds(const QString &target) const;
    // The attempt on target had a definite answer: its key is spent.
    void forget(const QString &target);
    // Re-reads until the outcome shows; a settlement of the same target that
    // is running already is joined.
    QCoro::Task<ChargeSettlement> settle(OpenCharge charge);
    // The settlement running for target; nothing when none runs.
    std::optional<OneShot<ChargeSettlement>> running(const QString &target) const;

    void resetForTesting() { m_entries.clear(); }

private:
    struct Entry
    {
        OpenCharge charge;
        // Set while re-reading; empty once settled with no charge seen.
        std::optional<OneShot<ChargeSettlement>> done;
    };
    QCoro::Task<> reread(QString target, OneShot<ChargeSettlement> done);
    bool sameAttempt(const QString &target, const OneShot<ChargeSettlement> &done) const;

    QHash<QString, Entry> m_entries;
};

// Settles a charge no page waits for any more; the account is refreshed when
// the charge shows, so the plan it bought reaches the rest of the app.
QCoro::Task<> settleUnattended(OpenCharge charge);

} // namespace bw
