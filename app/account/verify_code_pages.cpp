#include "account/verify_code_pages.h"

#include "account/auth_service.h"
#include "account/login_page_model.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "shell/start_gate.h"

namespace bw {

namespace {

const QString kCodeNetworkFailedText = QStringLiteral("网络连接失败，请检查网络");

} // namespace

QString newPasswordError(const QString &text, const QString &emptyText)
{
    if (text.isEmpty())
        return emptyText;
    if (text.size() < 8)
        return QStringLiteral("密码至少 8 位");
    return {};
}

QString confirmPasswordError(const QString &confirm, const QString &password)
{
    return confirm == password ? QString() : QStringLiteral("两次密码不一致");
}

QString verifyCodeError(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("请输入验证码") : QString();
}

QString inviteCodeError(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("请输入邀请码") : QString();
}

VerifyCodePageModel::VerifyCodePageModel(QString codeType, QObject *parent)
    : QObject(parent), m_codeType(std::move(codeType))
{
}

VerifyCodePageModel::~VerifyCodePageModel() = default;

void VerifyCodePageModel::setEmail(const QString &text)
{
    if (text == m_email)
        return;
    m_email = text;
    m_emailError.clear();
    emit changed();
}

void VerifyCodePageModel::setCode(const QString &text)
{
    if (text == m_code)
        return;
    m_code = text;
    m_codeError.clear();
    emit changed();
}

void VerifyCodePageModel::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    m_passwordError.clear();
    emit changed();
}

void VerifyCodePageModel::setConfirm(const QString &text)
{
    if (text == m_confirm)
        return;
    m_confirm = text;
    m_confirmError.clear();
    emit changed();
}

void VerifyCodePageModel::setPasswordHidden(bool hidden)
{
    if (hidden == m_passwordHidden)
        return;
    m_passwordHidden = hidden;
    emit changed();
}

void VerifyCodePageModel::setConfirmHidden(bool hidden)
{
    if (hidden == m_confirmHidden)
        return;
    m_confirmHidden = hidden;
    emit changed();
}

QString VerifyCodePageModel::sendButtonText() const
{
    return m_codeCountdown < 1 ? QStringLiteral("发送验证码") : QString::number(m_codeCountdown) + u's';
}

void VerifyCodePageModel::dispose()
{
    m_disposed = true;
    m_countdownTimer.reset();
}

void VerifyCodePageModel::setError(std::optional<QString> text)
{
    m_errorText = std::move(text);
    emit changed();
}

void VerifyCodePageModel::setLoading(bool loading)
{
    m_loading = loading;
    emit changed();
}

bool VerifyCodePageModel::validateCommon(const QString &emptyPasswordText)
{
    m_emailError = signInEmailError(m_email);
    m_codeError = verifyCodeError(m_code);
    m_passwordError = newPasswordError(m_password, emptyPasswordText);
    m_confirmError = confirmPasswordError(m_confirm, m_password);
    emit changed();
    return m_emailError.isEmpty() && m_codeError.isEmpty() && m_passwordError.isEmpty() && m_confirmError.isEmpty();
}

void VerifyCodePageModel::tick()
{
    if (m_disposed)
        return;
    if (m_codeCountdown <= 1) {
        m_countdownTimer.reset();
        m_codeCountdown = 0;
    } else {
        --m_codeCountdown;
    }
    emit changed();
}

void VerifyCodePageModel::checkForUpdate() { signInPageHooks().startManualUpdateCheck(); }

void VerifyCodePageModel::sendCode() { (void)runSendCode(); }

QCoro::Task<> VerifyCodePageModel::runSendCode()
{
    if (m_disposed || ignoresSend() || !canSendCode())
        co_return;
    const QString email = m_email.trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        setError(QStringLiteral("请先输入正确的邮箱地址"));
        co_return;
    }
    m_sendingCode = true;
    m_errorText.reset();
    emit changed();
    const QPointer<VerifyCodePageModel> self(this);
    std::optional<ApiEnvelope<Json>> reply;
    try {
        reply = co_await AuthService::instance().sendVerifyCode(email, m_codeType);
    } catch (...) {
        reply.reset();
    }
    if (!self || self->m_disposed)
        co_return;
    if (!reply) {
        m_errorText = QStringLiteral("发送失败，请检查网络");
    } else if (reply->code != 0) {
        m_errorText = reply->message;
    } else {
        m_codeCountdown = kVerifyCodeCountdownS;
        m_countdownTimer.reset();
        m_countdownTimer = clock().periodic(1000, [self] {
            if (self)
                self->tick();
        });
    }
    m_sendingCode = false;
    emit changed();
}

RegisterPageModel::RegisterPageModel(QObject *parent) : VerifyCodePageModel(QStringLiteral("register"), parent) {}

void RegisterPageModel::setInvite(const QString &text)
{
    if (text == m_invite)
        return;
    m_invite = text;
    m_inviteError.clear();
    emit changed();
}

void RegisterPageModel::submit() { (void)runSubmit(); }

QCoro::Task<> RegisterPageModel::runSubmit()
{
    if (loading() || m_disposed)
        co_return;
    const bool commonValid = validateCommon(QStringLiteral("请输入密码"));
    m_inviteError = inviteCodeError(m_invite);
    emit changed();
    if (!commonValid || !m_inviteError.isEmpty())
        co_return;
    m_errorText.reset();
    setLoading(true);
    const QPointer<RegisterPageModel> self(this);
    std::optional<ApiEnvelope<Json>> reply;
    try {
        reply = co_await AuthService::instance().registerAccount(email().trimmed(), code().trimmed(),
                                                                 m_invite.trimmed(), password());
    } catch (...) {
        reply.reset();
    }
    if (!self || self->m_disposed)
        co_return;
    if (!reply) {
        m_errorText = kCodeNetworkFailedText;
    } else if (reply->code != 0) {
        m_errorText = reply->message;
    } else {
        if (!preferences().setBool(QString::fromLatin1(kJustRegisteredKey), true))
            appLog(QStringLiteral("[RegisterPage] could not store the just-registered flag"), LogLevel::warning);
    }
    setLoading(false);
    if (reply && reply->code == 0) {
        if (onSignedIn)
            onSignedIn();
        emit signedIn();
    }
}

ResetPasswordPageModel::ResetPasswordPageModel(QObject *parent) : VerifyCodePageModel(QStringLiteral("reset"), parent)
{
}

void ResetPasswordPageModel::submit() { (void)runSubmit(); }

QCoro::Task<> ResetPasswordPageModel::runSubmit()
{
    if (loading() || sendingCode() || m_disposed)
        co_return;
    if (!validateCommon(QStringLiteral("请输入新密码")))
        co_return;
    const QString mail = email().trimmed();
    m_errorText.reset();
    setLoading(true);
    const QPointer<ResetPasswordPageModel> self(this);
    std::optional<ApiEnvelope<Json>> reply;
    try {
        reply = co_await AuthService::instance().resetPassword(mail, code().trimmed(), password());
    } catch (...) {
        reply.reset();
    }
    if (!self || self->m_disposed)
        co_return;
    if (!reply)
        m_errorText = kCodeNetworkFailedText;
    else if (reply->code != 0)
        m_errorText = reply->message;
    setLoading(false);
    if (reply && reply->code == 0) {
        signInPageHooks().showNotice(QStringLiteral("密码已重置，请重新登录"));
        emit finished(mail);
    }
}

} // namespace bw
