#pragma once

// What the welcome page shows of the new account's plan: a card with the
// plan, how long it runs and how much traffic it holds (only with a user),
// and one note on which lines are ready for it.

#include "models/records/account_records.h"

#include <QObject>
#include <QString>

#include <optional>

namespace bw {

// The note below the card: which lines are open, or that they are still
// being prepared while nobody is signed in yet.
QString lineReadyText(const std::optional<UserInfo> &user);

// The card's traffic value: the quota when the plan meters traffic and has
// one, else the plan's description stands for it.
QString welcomeTrafficText(const UserInfo &user, const PlanSummary &summary);

// The welcome page's plan card and line note over the session's user.
class WelcomePlanModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY changed)
    Q_PROPERTY(QString lineReadyText READ lineReadyText NOTIFY changed)

public:
    explicit WelcomePlanModel(QObject *parent = nullptr);

    bool hasUser() const { return m_hasUser; }
    QString planLabel() const { return m_planLabel; }
    QString expiryText() const { return m_expiryText; }
    QString trafficText() const { return m_trafficText; }
    QString lineReadyText() const { return m_lineReadyText; }

signals:
    void changed();

private:
    void read();

    bool m_hasUser = false;
    QString m_planLabel;
    QString m_expiryText;
    QString m_trafficText;
    QString m_lineReadyText;
};

} // namespace bw
