#include "account/login_page_model.h"

#include "platform/clipboard.h"

#include "account/auth_service.h"
#include "account/manual_update_check.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/named_page_push.h"
#include "platform/state/provider_container.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/install_roots.h"
#include "platform/preferences.h"
#include "shell/app_shell_host.h"
#include "shell/open_external_url.h"
#include "shell/service_page_opener.h"
#include "shell/startup_failure_report.h"

#include <QCoreApplication>

namespace bw {

namespace {

const QString kCancelledText = QStringLiteral("已取消登录");
const QString kNetworkFailedText = QStringLiteral("网络连接失败，请检查网络后重试");
const QString kUnexpectedText = QStringLiteral("登录异常，请稍后再试");
const QString kProbeNote = QStringLiteral("正在尝试备用线路...");
const QString kProxyStoppedNote = QStringLiteral("为确保登录稳定，已暂时关闭 VPN 与系统代理。");
const QString kProxyNotStoppedNote =
    QStringLiteral("无法关闭 VPN/系统代理，登录已强制走直连仍可继续。若多次失败请手动断开代理后再试。");
const QString kBrowserFailedText = QStringLiteral("无法打开浏览器，已复制网址到剪贴板：\n");

} // namespace

QString normalizeEmail(const QString &text) { return text.trimmed().toLower(); }

QString signInEmailError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("请输入邮箱");
    if (!text.contains(QLatin1Char('@')))
        return QStringLiteral("邮箱格式不正确");
    return {};
}

QString signInPasswordError(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("请输入密码") : QString();
}

QString twoStepCodeError(const QString &text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return QStringLiteral("请输入验证码");
    if (code.size() != 6)
        return QStringLiteral("验证码为 6 位数字");
    return {};
}

QString loginProgressText(const ApiConnectionStatus &status)
{
    if (status.priority != QLatin1String("user") || status.total <= 0)
        return QStringLiteral("正在登录…");
    if (status.phase == QLatin1String("working_domain"))
        return QStringLiteral("正在连接服务器…");
    if (status.phase == QLatin1String("scanning"))
        return QStringLiteral("尝试备用线路 ") + QString::number(status.index) + u'/' + QString::number(status.total)
               + QStringLiteral("…");
    if (status.phase == QLatin1String("confirmed"))
        return QStringLiteral("已选择最佳线路…");
    return QStringLiteral("正在登录…");
}

QString diagnosticCode()
{
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
    const auto size = static_cast<unsigned>(alphabet.size());
    // Bytes at or above the largest multiple of the size are drawn again, so
    // every character is equally likely.
    const unsigned limit = 256 - 256 % size;
    QString out;
    while (out.size() < 4) {
        for (const char byte : crypto::randomBytes(8)) {
            const auto value = static_cast<unsigned char>(byte);
            if (value < limit && out.size() < 4)
                out.append(alphabet.at(static_cast<qsizetype>(value % size)));
        }
    }
    return out;
}

std::optional<QString> appBundlePathOf(const QString &executablePath)
{
    const qsizetype at = executablePath.indexOf(QStringLiteral(".app/"));
    if (at < 0)
        return std::nullopt;
    return executablePath.left(at + 4);
}

std::optional<QString> appBundlePath()
{
    try {
        if (const std::optional<QString> own = appBundlePathOf(QCoreApplication::applicationFilePath()))
            return own;
        // A build that does not run from inside a bundle may name its own.
        const QString setting = qEnvironmentVariable(kOwnBundleEnvironmentVariable);
        if (setting.endsWith(QLatin1String(".app")))
            return setting;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QString shellSingleQuoted(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return u'\'' + out + u'\'';
}

QString macosRepairCommand(const std::optional<QString> &bundlePath)
{
    const QString path = shellSingleQuoted(bundlePath.value_or(QString::fromLatin1(kDefaultBundlePath)));
    return QStringLiteral("xattr -cr ") + path + QStringLiteral(" && codesign --force --deep --sign - ") + path;
}

bool SignInPageHooks::isProxyRunning()
{
    ProviderContainer *container = installedRootContainer().current();
    return container != nullptr && container->read(isStartProvider);
}

QCoro::Task<> SignInPageHooks::stopProxy()
{
    warn(QStringLiteral("[LoginPage] no app controller attached to stop the proxy"));
    co_return;
}

std::optional<QString> SignInPageHooks::readLastLoginEmail()
{
    return preferences().getString(QString::fromLatin1(kLastLoginEmailKey));
}

void SignInPageHooks::startManualUpdateCheck()
{
    (void)bw::startManualUpdateCheck();
}

void SignInPageHooks::openNetworkDiagnosis()
{
    if (!pushNamedPageFrom(nullptr, QStringLiteral("NetworkDiagnosisPage"), QVariantMap()))
        appLog(QStringLiteral("[LoginPage] network diagnosis not opened: no navigator"), LogLevel::warning);
}

QCoro::Task<bool> SignInPageHooks::launchUrl(QString url)
{
    co_return co_await bw::launchUrl(std::move(url));
}

bool SignInPageHooks::copyToClipboard(const QString &text)
{
    return clipboard().setText(text);
}

void SignInPageHooks::showNotice(const QString &text, std::optional<MessageActionState> action)
{
    globalState().showNotifier(text, std::move(action));
}

SignInPageHooks &signInPageHooks()
{
    static SignInPageHooks fallback;
    return installedSignInPageHooks().currentOr(fallback);
}

LoginPageModel::LoginPageModel(QObject *parent) : QObject(parent), m_progressText(loginProgressText({}))
{
    m_statusListener = apiClient().statusNotifier().listen([this](const ApiConnectionStatus &s) { followStatus(s); });
}

LoginPageModel::~LoginPageModel()
{
    if (m_statusListener)
        apiClient().statusNotifier().unlisten(*m_statusListener);
}

void LoginPageModel::followStatus(const ApiConnectionStatus &status)
{
    if (!m_loading)
        return;
    const QString text = loginProgressText(status);
    if (text == m_progressText)
        return;
    m_progressText = text;
    emit changed();
}

void LoginPageModel::setEmail(const QString &text)
{
    if (text == m_email)
        return;
    m_email = text;
    m_emailError.clear();
    onSignInEmailChanged(text);
    emit changed();
}

void LoginPageModel::onSignInEmailChanged(const QString &text)
{
    if (!m_needsTwoStepCode || !m_twoStepEmail || normalizeEmail(text) == *m_twoStepEmail)
        return;
    m_code.clear();
    m_codeError.clear();
    m_needsTwoStepCode = false;
    m_twoStepEmail.reset();
    emit changed();
}

void LoginPageModel::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    m_passwordError.clear();
    emit changed();
}

void LoginPageModel::setCode(const QString &text)
{
    const QString limited = text.left(6);
    if (limited == m_code)
        return;
    m_code = limited;
    m_codeError.clear();
    emit changed();
}

void LoginPageModel::setPasswordHidden(bool hidden)
{
    if (hidden == m_passwordHidden)
        return;
    m_passwordHidden = hidden;
    emit changed();
}

void LoginPageModel::setNote(const QString &note)
{
    m_statusNote = note;
    emit changed();
}

void LoginPageModel::start() { (void)startPage(); }

void LoginPageModel::dispose()
{
    m_disposed = true;
}

QCoro::Task<> LoginPageModel::startPage()
{
    if (m_started)
        co_return;
    m_started = true;
    const std::optional<QString> last = signInPageHooks().readLastLoginEmail();
    if (last && !last->isEmpty() && !m_disposed && m_email.isEmpty())
        setEmail(*last);
    co_await stopProxyBeforeLogin();
}

QCoro::Task<> LoginPageModel::stopProxyBeforeLogin()
{
    SignInPageHooks &hooks = signInPageHooks();
    if (!hooks.isProxyRunning())
        co_return;
    const QPointer<LoginPageModel> self(this);
    bool stopped = false;
    for (int attempt = 1; attempt <= 2 && !stopped; ++attempt) {
        std::optional<QString> failure;
        try {
            co_await hooks.stopProxy();
        } catch (...) {
            failure = exceptionText(std::current_exception());
        }
        if (failure)
            warn(QStringLiteral("[LoginPage] pre-login VPN/proxy teardown attempt ") + QString::number(attempt)
                 + QStringLiteral(" failed (continuing to verify isStart): ") + *failure + u'\n');
        if (!hooks.isProxyRunning()) {
            stopped = true;
            break;
        }
        if (attempt < 2)
            co_await clock().sleep(kProxyStopRetryMs);
    }
    if (!self || self->m_disposed)
        co_return;
    self->setNote(stopped ? kProxyStoppedNote : kProxyNotStoppedNote);
}

bool LoginPageModel::validate()
{
    m_emailError = signInEmailError(m_email);
    m_passwordError = signInPasswordError(m_password);
    m_codeError = m_needsTwoStepCode ? twoStepCodeError(m_code) : QString();
    emit changed();
    return m_emailError.isEmpty() && m_passwordError.isEmpty() && m_codeError.isEmpty();
}

void LoginPageModel::showFailure(const QString &text, bool withDiagnostic, bool tools, std::optional<int> code)
{
    m_errorText = text;
    m_diagCode = withDiagnostic ? std::optional<QString>(QStringLiteral("DIAG-") + diagnosticCode()) : std::nullopt;
    m_showTroubleshooting = tools;
    m_errorCode = code;
}

void LoginPageModel::submit() { (void)runSubmit(); }

QCoro::Task<> LoginPageModel::runSubmit()
{
    if (m_loading || m_disposed || !validate())
        co_return;
    const QString email = m_email.trimmed();
    const QString password = m_password;
    const QString code = m_needsTwoStepCode ? m_code.trimmed() : QString();
    auto token = std::make_shared<ApiCancelToken>();
    m_cancelToken = token;
    m_loading = true;
    m_progressText = loginProgressText({});
    m_errorText.reset();
    m_diagCode.reset();
    m_errorCode.reset();
    m_showTroubleshooting = false;
    emit changed();

    const QPointer<LoginPageModel> self(this);
    ApiClient &api = apiClient();
    AuthService &auth = AuthService::instance();
    if (api.loginNetworkFailureCount >= 2) {
        setNote(kProbeNote);
        std::optional<QString> failure;
        try {
            (void)co_await auth.preLoginWideProbe();
        } catch (...) {
            failure = exceptionText(std::current_exception());
        }
        if (failure)
            warn(QStringLiteral("[LoginPage] pre-login extended probe failed; continuing normal login: ") + *failure
                 + u'\n');
        if (!self || self->m_disposed)
            co_return;
    }

    std::optional<ApiEnvelope<Json>> reply;
    enum class Thrown { none, cancelled, transport, other } thrown = Thrown::none;
    QString thrownText;
    try {
        reply = co_await auth.login(email, password, token, code);
    } catch (const ApiTransportError &error) {
        thrown = error.kind == TransportErrorKind::cancelled ? Thrown::cancelled : Thrown::transport;
    } catch (...) {
        thrown = Thrown::other;
        thrownText = exceptionText(std::current_exception());
    }
    if (!self || self->m_disposed)
        co_return;

    bool handOver = false;
    bool deviceLimit = false;
    if (reply) {
        const int c = reply->code;
        if (c == 0) {
            api.loginNetworkFailureCount = 0;
            handOver = true;
        } else if (c == 1004) {
            api.loginNetworkFailureCount = 0;
            showFailure(reply->message, false, false);
            deviceLimit = true;
        } else if (c == 1011) {
            api.loginNetworkFailureCount = 0;
            m_needsTwoStepCode = true;
            m_twoStepEmail = normalizeEmail(email);
        } else if (c == -2 || c == -3 || c == -4) {
            showFailure(reply->message, false, false);
        } else if (c < 0) {
            ++api.loginNetworkFailureCount;
            showFailure(reply->message, true, true);
        } else {
            api.loginNetworkFailureCount = 0;
            showFailure(reply->message, true, false, c);
        }
    } else if (thrown == Thrown::cancelled) {
        showFailure(kCancelledText, false, false);
    } else if (thrown == Thrown::transport) {
        ++api.loginNetworkFailureCount;
        showFailure(kNetworkFailedText, true, true);
    } else {
        warn(QStringLiteral("[LoginPage] login submit unexpected error: ") + thrownText + u'\n');
        ++api.loginNetworkFailureCount;
        showFailure(kUnexpectedText, true, true);
    }
    m_loading = false;
    m_cancelToken.reset();
    emit changed();
    if (deviceLimit)
        emit deviceLimitDialogRequested();
    if (handOver) {
        if (onSignedIn)
            onSignedIn();
        emit signedIn();
    }
}

void LoginPageModel::cancelSignIn()
{
    if (m_cancelToken)
        m_cancelToken->cancel();
}

void LoginPageModel::takeResetEmail(const QString &returned)
{
    if (m_disposed || returned.isEmpty())
        return;
    const QString normalised = normalizeEmail(returned);
    const bool keep = normalizeEmail(m_email) == normalised && m_needsTwoStepCode && m_twoStepEmail == normalised;
    m_email = returned;
    m_password.clear();
    m_code.clear();
    if (!keep) {
        m_needsTwoStepCode = false;
        m_twoStepEmail.reset();
    }
    m_errorText.reset();
    m_diagCode.reset();
    m_errorCode.reset();
    m_showTroubleshooting = false;
    m_passwordHidden = true;
    m_emailError.clear();
    m_passwordError.clear();
    m_codeError.clear();
    emit changed();
}

void LoginPageModel::copyDiagCode()
{
    if (!m_diagCode)
        return;
    SignInPageHooks &hooks = signInPageHooks();
    if (hooks.copyToClipboard(*m_diagCode))
        hooks.showNotice(QStringLiteral("已复制 ") + *m_diagCode);
}

void LoginPageModel::copyRepairCommand()
{
    SignInPageHooks &hooks = signInPageHooks();
    if (hooks.copyToClipboard(macosRepairCommand(appBundlePath())))
        hooks.showNotice(QStringLiteral("已复制修复命令。请打开\"终端\"粘贴回车，完成后重新打开 App 再登录。"));
}

void LoginPageModel::openWebsite() { (void)openExternalUrlOrCopy(accountPageUrl()); }

void LoginPageModel::openNetworkDiagnosis() { signInPageHooks().openNetworkDiagnosis(); }

void LoginPageModel::checkForUpdate() { signInPageHooks().startManualUpdateCheck(); }

void LoginPageModel::openDeviceManagement() { (void)runDeviceManagement(); }

QCoro::Task<> LoginPageModel::runDeviceManagement()
{
    const QPointer<LoginPageModel> self(this);
    const QString url = accountPageUrl();
    SignInPageHooks &hooks = signInPageHooks();
    bool opened = false;
    try {
        opened = co_await hooks.launchUrl(url);
    } catch (...) {
        opened = false;
    }
    if (opened || !self || self->m_disposed)
        co_return;
    (void)hooks.copyToClipboard(url);
    MessageActionState retry;
    retry.actionText = QStringLiteral("重试");
    retry.action = Callback<void()>([url] { (void)signInPageHooks().launchUrl(url); });
    hooks.showNotice(kBrowserFailedText + url, retry);
}

} // namespace bw
