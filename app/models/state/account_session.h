#pragma once

// The session as the pages read it: the auth state, the signed-in user and its
// plan summary, and sign-out. The session lives above the pages, so it
// installs itself here; until then nobody is signed in.

#include "models/records/account_records.h"
#include "models/records/enums_account.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class AccountSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual AuthState authState() const = 0;
    virtual std::optional<UserInfo> currentUser() const = 0;
    virtual PlanSummary planSummaryOf(const std::optional<UserInfo> &user) const = 0;
    // The ordered sign-out; the text of a failure, nothing on success.
    virtual QCoro::Task<std::optional<QString>> logout() = 0;

signals:
    // After every change of authState() or currentUser().
    void changed();
};

AccountSession &accountSession();
void setAccountSession(AccountSession *session);

// The plan codes of the enterprise plans.
bool isEnterprisePlanType(const QString &planType);

} // namespace bw
