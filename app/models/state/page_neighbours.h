#pragma once

// The session and the environment checks as the pages read them: the auth
// state, the signed-in user and its plan summary, sign-out, and the current
// environment blockers with their dismissal. Both live above the pages, so
// they install themselves here; until then nobody is signed in and nothing
// blocks.

#include "models/records/account_records.h"
#include "models/records/enums_account.h"

#include <QList>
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

class EnvBlockers : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // The current findings, the dismissed ones left out.
    virtual QList<DiagnosticFinding> blockers() const = 0;
    virtual void dismiss(const QString &id) = 0;

signals:
    void changed();
};

EnvBlockers &envBlockers();
void setEnvBlockers(EnvBlockers *blockers);

} // namespace bw
