#pragma once

#include "service_db.h"
#include "service_options.h"

#include "platform/json.h"

#include <QHash>
#include <QString>

namespace bw::service {

// What a plan grants when it is bought.
struct PlanGrant
{
    QString name;
    QString planType;
    int userClass = 0;
    int durationDays = 0;
    qint64 transferGb = 0;
    int seats = 0;
};

struct AccessCheck
{
    int code = 0; // 0, or 1001 / 1002 / 1003
    Json account; // the account row when code is 0
    QString verdict; // ok, missing, invalid, expired
};

// The accounts, tokens and steering values of the stand-in, kept in its
// SQLite file so a restart keeps them.
class ServiceState final
{
public:
    ServiceState(ServiceDb &db, const ServiceOptions &options) : m_db(db), m_options(options) {}

    ServiceDb &db() { return m_db; }
    const ServiceOptions &options() const { return m_options; }

    // Server clock (the process clock moved by the control offset).
    qint64 nowMs() const;
    qint64 nowS() const { return nowMs() / 1000; }
    void setClockOffsetMs(qint64 offset) { m_clockOffsetMs = offset; }
    qint64 clockOffsetMs() const { return m_clockOffsetMs; }

    void seed();

    // Accounts.
    Json accountById(qint64 id);
    Json accountByEmail(const QString &email);
    qint64 createAccount(const QString &email, const QString &password, qint64 invitedBy = 0);
    void setPassword(qint64 id, const QString &password);
    bool checkPassword(const Json &account, const QString &password) const;
    // Updates the listed columns only; unknown keys are refused with error set.
    bool patchAccount(qint64 id, const Json &fields, QString *error);
    QString accountStatus(const Json &account) const;
    Json userInfo(const Json &account);
    qint64 deviceCount(qint64 accountId);
    // Records the device; false when it is new and the limit is reached.
    bool admitDevice(const Json &account, const QString &fingerprint);
    void applyPlan(qint64 accountId, const PlanGrant &grant);
    void bumpSubscriptionRevision(qint64 accountId);

    // Tokens: only their hashes are stored.
    Json issueTokens(qint64 accountId, const QString &family = {});
    AccessCheck checkAccess(const QByteArray &authorization);
    // Renews the pair; a code (1002) when the refresh token is unknown, used or expired.
    int refresh(const QString &refreshToken, Json *tokens);
    void expireAccessToken(const QString &tokenHash);
    static QString tokenHash(const QString &token);

    // Verification codes sent by "e-mail" (kept for the control API).
    QString issueVerifyCode(const QString &email, const QString &type, int *code);
    bool consumeVerifyCode(const QString &email, const QString &type, const QString &code);
    QString lastVerifyCode(const QString &email, const QString &type);

    // Steering values.
    Json metaFor(const Json &account);           // heartbeat: every steering key
    Json appConfigMeta();                         // probe: server_time and the endpoint catalogue
    Json registerUrls();
    Json metaOverrides();
    void setMetaOverrides(const Json &overrides); // merged; a null value removes a key
    qint64 counter(const QString &name, qint64 fallback);
    qint64 bumpCounter(const QString &name, qint64 fallback);
    QString firstHost() const;

private:
    ServiceDb &m_db;
    const ServiceOptions &m_options;
    qint64 m_clockOffsetMs = 0;
};

} // namespace bw::service
