#pragma once

// The view models of the payment controls: the method selector's tiles for
// the ways a quote (or the catalogue) allows, and the plan sync dialog's
// progress, redrawn every 500 ms on the clock seam until its caller closes it.

#include "models/values/money.h"
#include "platform/clock.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace bw {

class PaymentControlsModel : public QObject
{
    Q_OBJECT
    // Without options the selector shows only its warning.
    Q_PROPERTY(bool hasOptions READ hasOptions WRITE setHasOptions NOTIFY changed)
    Q_PROPERTY(bool balanceAllowed READ balanceAllowed WRITE setBalanceAllowed NOTIFY changed)
    Q_PROPERTY(bool directAllowed READ directAllowed WRITE setDirectAllowed NOTIFY changed)
    Q_PROPERTY(bool splitAllowed READ splitAllowed WRITE setSplitAllowed NOTIFY changed)
    Q_PROPERTY(QString selectedWay READ selectedWay WRITE setSelectedWay NOTIFY changed)
    Q_PROPERTY(qint64 balanceFen READ balanceFen WRITE setBalanceFen NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QString warningText READ warningText CONSTANT)

public:
    explicit PaymentControlsModel(QObject *parent = nullptr) : QObject(parent) {}

    bool hasOptions() const { return m_hasOptions; }
    bool balanceAllowed() const { return m_balance; }
    bool directAllowed() const { return m_direct; }
    bool splitAllowed() const { return m_split; }
    QString selectedWay() const { return m_selected; }
    qint64 balanceFen() const { return m_balanceFen; }
    void setHasOptions(bool v) { set(m_hasOptions, v); }
    void setBalanceAllowed(bool v) { set(m_balance, v); }
    void setDirectAllowed(bool v) { set(m_direct, v); }
    void setSplitAllowed(bool v) { set(m_split, v); }
    void setSelectedWay(const QString &v) { set(m_selected, v); }
    void setBalanceFen(qint64 v) { set(m_balanceFen, v); }
    // Each {way, label, subtitle, enabled, selected}.
    QVariantList tiles() const;
    QString warningText() const;

    // A tap on a tile: an enabled one announces its way, also when it is
    // already selected; a disabled one does nothing.
    Q_INVOKABLE void choose(const QString &way);

signals:
    void changed();
    void wayChosen(const QString &way);

private:
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    bool m_hasOptions = false;
    bool m_balance = false;
    bool m_direct = false;
    bool m_split = false;
    QString m_selected;
    qint64 m_balanceFen = 0;
};

class PaymentPlanSyncModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY changed)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)

public:
    PaymentPlanSyncModel(qint64 startMonotonicMs, qint64 budgetMs, QObject *parent = nullptr);

    double value() const;
    bool indeterminate() const;
    QString label() const;
    bool finished() const { return m_finished; }

    // The caller's wait is over: no more redraws, and the dialog closes.
    void finish();

signals:
    void changed();
    void closeRequested();

private:
    qint64 elapsed() const;

    qint64 m_start;
    qint64 m_budget;
    bool m_finished = false;
    std::unique_ptr<Timer> m_ticker;
};

} // namespace bw
