#pragma once

// The page that walks the user through a conflict the banner could not fix by
// itself: why the system proxy did not take, and what to switch off in the
// other program. It follows the published verdict; without names it looks for
// rival programs once when it opens.

#include "platform/state/provider_container.h"
#include "system_proxy/proxy_conflict_detector.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

struct ConflictGuideHooks
{
    std::function<QCoro::Task<ResolveOutcome>()> resolve;
    // Names of rival programs running now; none when there are none or the
    // listing failed.
    std::function<QCoro::Task<std::optional<QStringList>>()> rescan;
    std::function<void(const QString &text, int durationMs)> notice;
    static ConflictGuideHooks real();
};

// One switch to turn off in the other program.
struct ProxySwitchStep
{
    QString number;
    QString title;
    QString englishName;
    QString note;
    bool mustClose = false;
};
// The three switches, in the order the user should turn them off.
const QList<ProxySwitchStep> &proxySwitchSteps();

// The verdict's names first, then the names the page was opened with, then
// those its own rescan found.
QStringList conflictGuideNames(const std::optional<ProxyConflictVerdict> &verdict, const QStringList &apps,
                               const QStringList &rememberedApps);
// Without a culprit only when our port is taken and nobody is named.
bool conflictGuideHasCulprit(const std::optional<ProxyConflictVerdict> &verdict, const QStringList &names);
// With a culprit, a re-check helps unless our port is held: then only a
// restart of the app gets it back.
bool conflictGuideOffersRecheck(const std::optional<ProxyConflictVerdict> &verdict, const QStringList &names);
// Why the rival form shows, by the verdict: a port held before our core bound
// it kept the system proxy from being written; a system proxy that is not
// ours; or, with the system proxy in order, only the rivals running.
QString conflictGuideRivalWhy(const std::optional<ProxyConflictVerdict> &verdict);

class PortConflictGuideModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList apps READ apps WRITE setApps NOTIFY changed)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)
    Q_PROPERTY(bool hasCulprit READ hasCulprit NOTIFY changed)
    Q_PROPERTY(bool recheckOffered READ recheckOffered NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString rivalWhy READ rivalWhy NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QVariantList steps READ steps CONSTANT)

public:
    // Over the app's root container with the process-wide detector.
    explicit PortConflictGuideModel(QObject *parent = nullptr);
    PortConflictGuideModel(ProviderContainer &container, ConflictGuideHooks hooks, QObject *parent = nullptr);
    ~PortConflictGuideModel() override;

    QStringList apps() const { return m_apps; }
    void setApps(const QStringList &apps);
    QStringList rememberedApps() const { return m_remembered; }
    QStringList names() const;
    bool hasCulprit() const;
    bool recheckOffered() const;
    QString title() const;
    QString rivalWhy() const { return conflictGuideRivalWhy(verdict()); }
    bool busy() const { return m_busy; }
    QVariantList steps() const;

    // The page's opening: a rescan when it was opened without names, at
    // most once.
    QCoro::Task<void> opened();
    QCoro::Task<void> recheck();

    Q_INVOKABLE void start();
    Q_INVOKABLE void recheckNow();

signals:
    void changed();
    // The page should close itself.
    void closeRequested();

private:
    std::optional<ProxyConflictVerdict> verdict() const;
    void notice(const QString &text, int ms) const;

    ProviderContainer *m_container = nullptr;
    ConflictGuideHooks m_hooks;
    Subscription m_subscription;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QStringList m_apps;
    QStringList m_remembered;
    bool m_started = false;
    bool m_busy = false;
};

// Pushes the guide page on the navigator of context (the app's when context
// has none) and waits until the page is gone. Nothing is shown, and the wait
// ends at once, when there is no navigator to push on.
QCoro::Task<void> openConflictGuide(QObject *context, QStringList apps);

} // namespace bw
