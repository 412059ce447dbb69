#pragma once

// The sign-in page's state and steps, apart from how the page draws them:
// the three fields with their checks, the sign-in call and what each of its
// outcomes shows, the recovery tools offered when the network fails, and
// the hand-offs to the registration and password-reset pages. Every step
// that waits checks on its return that the page is still shown; a result
// that comes after the page closed is dropped.

#include "api/api_http_client.h"
#include "models/records/common_message.h"
#include "models/records/service_start_states.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr auto kDefaultBundlePath = "/Applications/Brindlewave.app";
inline constexpr qint64 kProxyStopRetryMs = 300;

// The address as sign-in compares it: trimmed, in lower case.
QString normalizeEmail(const QString &text);

// The checks of the sign-in pages' fields: the text to show, or the empty
// text when the value passes.
QString signInEmailError(const QString &text);
QString signInPasswordError(const QString &text);
QString twoStepCodeError(const QString &text);

// The submit button's text while a sign-in runs, from the request
// pipeline's published status.
QString loginProgressText(const ApiConnectionStatus &status);

// Four characters of an alphabet without look-alikes, drawn anew each time.
QString diagnosticCode();

// The bundle around an executable: the path up to and including the first
// ".app" followed by "/"; none without one.
std::optional<QString> appBundlePathOf(const QString &executablePath);
// The running executable's bundle, else the own-bundle setting of a build
// that runs outside one; none when neither names one.
std::optional<QString> appBundlePath();

// text as one word for a POSIX shell: inside single quotes, every quote of
// its own written '\''.
QString shellSingleQuoted(const QString &text);
// The command the user pastes into a terminal to clear the quarantine and
// re-sign the bundle (kDefaultBundlePath when there is none). The path is
// quoted so that nothing in it can change the command.
QString macosRepairCommand(const std::optional<QString> &bundlePath);

// What the sign-in pages reach outside the account room. Every default is
// the honest answer of a neighbour that is not attached.
class SignInPageHooks
{
public:
    virtual ~SignInPageHooks() = default;

    // The proxy runs (the app state's isStart).
    virtual bool isProxyRunning();
    // Stops the proxy through the app controller; throws when that fails.
    virtual QCoro::Task<> stopProxy();
    virtual std::optional<QString> readLastLoginEmail();
    // The manual update check and the network diagnosis page belong to
    // their own rooms; until those attach, a press is only logged.
    virtual void startManualUpdateCheck();
    virtual void openNetworkDiagnosis();
    // True when the browser took the address.
    virtual QCoro::Task<bool> launchUrl(QString url);
    virtual bool copyToClipboard(const QString &text);
    virtual void showNotice(const QString &text, std::optional<MessageActionState> action = std::nullopt);
};
inline Replaceable<SignInPageHooks *> &installedSignInPageHooks() { return processWideSlot<SignInPageHooks *>(); }
SignInPageHooks &signInPageHooks();

class LoginPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY changed)
    Q_PROPERTY(bool needsTwoStepCode READ needsTwoStepCode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString diagCode READ diagCode NOTIFY changed)
    Q_PROPERTY(QString statusNote READ statusNote NOTIFY changed)
    Q_PROPERTY(int errorCode READ errorCode NOTIFY changed)
    Q_PROPERTY(bool showTroubleshooting READ showTroubleshooting NOTIFY changed)
    Q_PROPERTY(bool showWebsite READ showWebsite NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed)

public:
    explicit LoginPageModel(QObject *parent = nullptr);
    ~LoginPageModel() override;

    // Run after a successful sign-in, besides the signedIn signal.
    std::function<void()> onSignedIn;

    QString email() const { return m_email; }
    // Every change goes through the address guard.
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString code() const { return m_code; }
    void setCode(const QString &text);
    bool loading() const { return m_loading; }
    bool passwordHidden() const { return m_passwordHidden; }
    void setPasswordHidden(bool hidden);
    bool needsTwoStepCode() const { return m_needsTwoStepCode; }
    const std::optional<QString> &twoStepEmail() const { return m_twoStepEmail; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString diagCode() const { return m_diagCode.value_or(QString()); }
    QString statusNote() const { return m_statusNote.value_or(QString()); }
    // 0 when absent.
    int errorCode() const { return m_errorCode.value_or(0); }
    bool showTroubleshooting() const { return m_showTroubleshooting; }
    bool showWebsite() const { return m_diagCode && m_errorCode == 1005; }
    QString progressText() const { return m_progressText; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString codeError() const { return m_codeError; }
    bool isShown() const { return !m_disposed; }

    // The address guard: a code asked for one address is dropped when the
    // field names another.
    void onSignInEmailChanged(const QString &text);

    // Once, when the page is first shown: the last address, and the proxy
    // stopped so the sign-in goes direct.
    Q_INVOKABLE void start();
    // The page went away: nothing of a late result is applied.
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void togglePasswordHidden() { setPasswordHidden(!m_passwordHidden); }
    // The trimmed address the password-reset page starts from.
    Q_INVOKABLE QString resetHandoffEmail() const { return m_email.trimmed(); }
    // The address the password-reset page returned.
    Q_INVOKABLE void takeResetEmail(const QString &returned);
    Q_INVOKABLE void copyDiagCode();
    Q_INVOKABLE void copyRepairCommand();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openNetworkDiagnosis();
    Q_INVOKABLE void checkForUpdate();
    // The device-limit dialog's "前往设备管理".
    Q_INVOKABLE void openDeviceManagement();

    // The awaitable forms, for tests and the callers above.
    QCoro::Task<> startPage();
    QCoro::Task<> runSubmit();
    QCoro::Task<> runDeviceManagement();

signals:
    void changed();
    void signedIn();
    void deviceLimitDialogRequested();

private:
    QCoro::Task<> stopProxyBeforeLogin();
    bool validate();
    void setNote(const QString &note);
    void showFailure(const QString &text, bool withDiagnostic, bool tools, std::optional<int> code = std::nullopt);
    void followStatus(const ApiConnectionStatus &status);

    QString m_email;
    QString m_password;
    QString m_code;
    bool m_loading = false;
    bool m_passwordHidden = true;
    bool m_needsTwoStepCode = false;
    std::optional<QString> m_twoStepEmail;
    std::optional<QString> m_errorText;
    std::optional<QString> m_diagCode;
    std::optional<QString> m_statusNote;
    std::optional<int> m_errorCode;
    bool m_showTroubleshooting = false;
    std::shared_ptr<ApiCancelToken> m_cancelToken;
    QString m_progressText;
    QString m_emailError;
    QString m_passwordError;
    QString m_codeError;
    bool m_started = false;
    bool m_disposed = false;
    std::optional<int> m_statusListener;
};

} // namespace bw
