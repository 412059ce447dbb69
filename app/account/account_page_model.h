#pragma once

// The account page: plan and expiry, traffic, e-mail and version, the manual
// update check, two diagnostic pages behind a hidden developer mode, and
// sign-out. It reads the session each time it is built; the developer mode
// and its tap series live only as long as the page.

#include "models/records/account_records.h"
#include "models/state/global_state.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace bw {

inline constexpr int kDeveloperTaps = 7;
inline constexpr qint64 kDeveloperTapWindowMs = 5000;
inline constexpr qint64 kDeveloperOnHintMs = 2000;
inline constexpr qint64 kDeveloperCountHintMs = 800;

// The page as built from the session at one moment.
struct AccountPageView
{
    bool signedIn = false;
    bool hasIssue = false;
    QString planLabel;
    // The lines under the plan label, in order.
    QStringList planLines;
    bool showTraffic = false;
    qint64 used = 0;
    qint64 total = 0;
    QString usedText;
    QString totalText;
    QString remainingText;
    QString email;
    QString versionText;
    bool operator==(const AccountPageView &) const = default;
};

// An expiry in Unix seconds as the local date "yyyy-MM-dd".
QString localExpiryDate(qint64 seconds);
AccountPageView buildAccountPageView(const std::optional<UserInfo> &user, const PlanSummary &summary,
                                     const std::optional<PackageInfo> &package);

// Taps on the version row toward developer mode; a series lasts 5 s from its
// first tap.
class DeveloperTapSeries
{
public:
    struct Hint
    {
        QString text;
        qint64 durationMs = 0;
        bool operator==(const Hint &) const = default;
    };
    // The hint a tap at nowMs shows, if any.
    std::optional<Hint> tap(qint64 nowMs);
    bool developerMode() const { return m_developerMode; }
    int count() const { return m_count; }

private:
    int m_count = 0;
    std::optional<qint64> m_seriesStart;
    bool m_developerMode = false;
};

// The pages and flows the account page opens, owned by other rooms.
class AccountPageHooks
{
public:
    virtual ~AccountPageHooks() = default;
    // Until those pages exist, a press is only logged.
    virtual void openLineDiagnosticsPage(QObject *context);
    // The account sign-out flow with the page's confirmation dialog; context
    // is the page's AccountPageModel, which shows the dialog and overlay.
    virtual void signOutFromAccountPage(QObject *context);
};
inline Replaceable<AccountPageHooks *> &installedAccountPageHooks() { return processWideSlot<AccountPageHooks *>(); }
AccountPageHooks &accountPageHooks();

class AccountPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool hasIssue READ hasIssue NOTIFY changed)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed)
    Q_PROPERTY(QStringList planLines READ planLines NOTIFY changed)
    Q_PROPERTY(bool showTraffic READ showTraffic NOTIFY changed)
    Q_PROPERTY(double used READ used NOTIFY changed)
    Q_PROPERTY(double total READ total NOTIFY changed)
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(bool developerMode READ developerMode NOTIFY changed)
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(bool signOutOverlayVisible READ signOutOverlayVisible NOTIFY signOutOverlayVisibleChanged)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)

public:
    explicit AccountPageModel(QObject *parent = nullptr);
    ~AccountPageModel() override;

    const AccountPageView &view() const { return m_view; }
    bool signedIn() const { return m_view.signedIn; }
    bool hasIssue() const { return m_view.hasIssue; }
    QString planLabel() const { return m_view.planLabel; }
    QStringList planLines() const { return m_view.planLines; }
    bool showTraffic() const { return m_view.showTraffic; }
    double used() const { return double(m_view.used); }
    double total() const { return double(m_view.total); }
    QString usedText() const { return m_view.usedText; }
    QString totalText() const { return m_view.totalText; }
    QString remainingText() const { return m_view.remainingText; }
    QString email() const { return m_view.email; }
    QString versionText() const { return m_view.versionText; }
    bool developerMode() const { return m_taps.developerMode(); }

    // Reads the session again.
    Q_INVOKABLE void rebuild();
    Q_INVOKABLE void tapVersion();
    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void openLineDiagnostics(QObject *context);
    Q_INVOKABLE void signOut(QObject *context);
    // The sign-out confirmation's answer; a dismissal is not confirmed.
    Q_INVOKABLE void answerSignOut(bool confirmed, bool wipeChain);

    // Runs the page's sign-out flow; a second start while one runs is ignored.
    void runSignOut();
    bool mounted() const;
    void setMounted(bool mounted);
    bool signOutOverlayVisible() const;
    bool signingOut() const { return m_signingOut; }

    // The run's side; it outlives the model when the page goes mid-run.
    struct SignOutSurface;

signals:
    void changed();
    void mountedChanged();
    void signOutOverlayVisibleChanged();
    void signingOutChanged();
    // Asks the page to show the sign-out confirmation.
    void signOutConfirmRequested(bool offerChainWipe);
    // A short hint for the page's snack bar.
    void hintRequested(const QString &text, int durationMs);

private:
    AccountPageView m_view;
    DeveloperTapSeries m_taps;
    std::shared_ptr<SignOutSurface> m_signOut;
    bool m_signingOut = false;
};

} // namespace bw
