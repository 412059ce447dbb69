#pragma once

// The registration and password-reset pages' state and steps. Both ask the
// service for an e-mail code themselves and then hold the send button for a
// minute, counted on the clock seam. Every step that waits checks on its
// return that the page is still shown.

#include "platform/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr int kVerifyCodeCountdownS = 60;

// The password checks of both pages: the text to show, or the empty text.
// emptyText differs between them ("请输入密码", "请输入新密码").
QString newPasswordError(const QString &text, const QString &emptyText);
QString confirmPasswordError(const QString &confirm, const QString &password);
QString verifyCodeError(const QString &text);
QString inviteCodeError(const QString &text);

// What both pages share: the e-mail and code fields, the two password
// fields, the send button and its count-down, and the error box.
class VerifyCodePageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString confirm READ confirm WRITE setConfirm NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY changed)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY changed)
    Q_PROPERTY(bool confirmHidden READ confirmHidden WRITE setConfirmHidden NOTIFY changed)
    Q_PROPERTY(int codeCountdown READ codeCountdown NOTIFY changed)
    Q_PROPERTY(QString sendButtonText READ sendButtonText NOTIFY changed)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)

public:
    explicit VerifyCodePageModel(QString codeType, QObject *parent = nullptr);
    ~VerifyCodePageModel() override;

    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString code() const { return m_code; }
    void setCode(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString confirm() const { return m_confirm; }
    void setConfirm(const QString &text);
    bool loading() const { return m_loading; }
    bool sendingCode() const { return m_sendingCode; }
    bool passwordHidden() const { return m_passwordHidden; }
    void setPasswordHidden(bool hidden);
    bool confirmHidden() const { return m_confirmHidden; }
    void setConfirmHidden(bool hidden);
    int codeCountdown() const { return m_codeCountdown; }
    QString sendButtonText() const;
    virtual bool canSendCode() const { return m_codeCountdown < 1 && !m_sendingCode; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString emailError() const { return m_emailError; }
    QString codeError() const { return m_codeError; }
    QString passwordError() const { return m_passwordError; }
    QString confirmError() const { return m_confirmError; }
    bool isShown() const { return !m_disposed; }

    // The page went away: the count-down stops, late results are dropped.
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void sendCode();
    // The title bar's "检查更新".
    Q_INVOKABLE void checkForUpdate();
    QCoro::Task<> runSendCode();

signals:
    void changed();

protected:
    // The checks of the fields both pages have; true when all pass.
    bool validateCommon(const QString &emptyPasswordText);
    void setError(std::optional<QString> text);
    void setLoading(bool loading);
    virtual bool ignoresSend() const { return false; }
    void tick();

    bool m_disposed = false;
    std::optional<QString> m_errorText;

private:
    QString m_codeType;
    QString m_email;
    QString m_code;
    QString m_password;
    QString m_confirm;
    bool m_loading = false;
    bool m_sendingCode = false;
    bool m_passwordHidden = true;
    bool m_confirmHidden = true;
    int m_codeCountdown = 0;
    QString m_emailError;
    QString m_codeError;
    QString m_passwordError;
    QString m_confirmError;
    std::unique_ptr<Timer> m_countdownTimer;
};

class RegisterPageModel : public VerifyCodePageModel
{
    Q_OBJECT
    Q_PROPERTY(QString invite READ invite WRITE setInvite NOTIFY changed)
    Q_PROPERTY(QString inviteError READ inviteError NOTIFY changed)

public:
    explicit RegisterPageModel(QObject *parent = nullptr);

    // Run after a successful registration, besides the signedIn signal.
    std::function<void()> onSignedIn;

    QString invite() const { return m_invite; }
    void setInvite(const QString &text);
    QString inviteError() const { return m_inviteError; }

    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();

signals:
    void signedIn();

private:
    QString m_invite;
    QString m_inviteError;
};

class ResetPasswordPageModel : public VerifyCodePageModel
{
    Q_OBJECT
    Q_PROPERTY(QString initialEmail READ email WRITE setInitialEmail NOTIFY changed)
    Q_PROPERTY(bool canLeave READ canLeave NOTIFY changed)

public:
    explicit ResetPasswordPageModel(QObject *parent = nullptr);

    // The e-mail the page starts from (trimmed).
    void setInitialEmail(const QString &email) { setEmail(email.trimmed()); }
    bool canSendCode() const override { return VerifyCodePageModel::canSendCode() && !loading(); }
    // The back action may leave the page.
    bool canLeave() const { return !loading(); }

    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();

signals:
    // The reset succeeded: the page closes and hands the e-mail back.
    void finished(const QString &email);

protected:
    bool ignoresSend() const override { return loading() || sendingCode(); }
};

} // namespace bw
