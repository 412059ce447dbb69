#pragma once

// The banner at the top of the dashboard's column when the conflict detector
// found something the user can act on: a leftover proxy of another program,
// a system proxy someone else rewrote, or our port held by another process.
// It follows the published verdict; its buttons call the detector.

#include "platform/state/provider_container.h"
#include "system_proxy/proxy_conflict_detector.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

// Runs the conflict re-check for the banner or the guide page (who names it
// in the log). The detector reports its own failures; one that still escapes
// is logged and reads as a write that did not take, so the caller's busy state
// always ends.
QCoro::Task<ResolveOutcome> recheckConflict(std::function<QCoro::Task<ResolveOutcome>()> resolve, QString who);

struct ConflictBannerHooks
{
    std::function<QCoro::Task<ResidualCleanOutcome>()> cleanResidual;
    std::function<QCoro::Task<ResolveOutcome>()> resolve;
    std::function<void()> dismiss;
    // Opens the guide page with the rival apps known now.
    std::function<void(QStringList apps)> openGuide;
    // A floating notice for durationMs.
    std::function<void(const QString &text, int durationMs)> notice;
    static ConflictBannerHooks real();
};

struct ConflictBannerText
{
    QString title;
    QString body;
};

bool conflictBannerShown(const std::optional<ProxyConflictVerdict> &verdict);
// Names are shown as given; the view draws them as plain text.
ConflictBannerText conflictBannerText(const ProxyConflictVerdict &verdict, bool tunActive);
// The action buttons before "暂不处理": "clean", "guide", "resolved".
QStringList conflictBannerButtons(ConflictState state);

class ProxyConflictBannerModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QStringList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit ProxyConflictBannerModel(ProviderContainer &container, ConflictBannerHooks hooks = ConflictBannerHooks::real(),
                                      QObject *parent = nullptr);
    ~ProxyConflictBannerModel() override;

    bool shown() const;
    QString title() const;
    QString body() const;
    QStringList buttons() const;
    bool busy() const { return m_busy; }

    QCoro::Task<void> cleanUp();
    QCoro::Task<void> recheck();

    Q_INVOKABLE void clean();
    Q_INVOKABLE void resolved();
    Q_INVOKABLE void guide();
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    std::optional<ProxyConflictVerdict> verdict() const;
    void notice(const QString &text, int ms) const;

    ProviderContainer &m_container;
    ConflictBannerHooks m_hooks;
    Subscription m_subscriptions[2];
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_busy = false;
};

} // namespace bw
