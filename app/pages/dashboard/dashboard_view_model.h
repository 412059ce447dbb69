#pragma once

// The dashboard's view model for QML: the title, the connect block over its
// hero, the line row with its feed to the latency monitor, the run time, the
// text metrics of the current text scale, and the start-up run.

#include "pages/dashboard/connect_hero.h"
#include "pages/dashboard/dashboard_cards_model.h"
#include "pages/dashboard/dashboard_look.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace bw {

class DashboardViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool hasProfiles READ hasProfiles NOTIFY hasProfilesChanged)
    // The connect block: the state's member name, its label and its look.
    Q_PROPERTY(QString state READ state NOTIFY heroChanged)
    Q_PROPERTY(QString label READ label NOTIFY heroChanged)
    Q_PROPERTY(QString background READ background NOTIFY heroChanged)
    Q_PROPERTY(QString foreground READ foreground NOTIFY heroChanged)
    Q_PROPERTY(QString pillBackground READ pillBackground NOTIFY heroChanged)
    Q_PROPERTY(QString pillText READ pillText NOTIFY heroChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY heroChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY heroChanged)
    Q_PROPERTY(bool glow READ glow NOTIFY heroChanged)
    Q_PROPERTY(bool dot READ dot NOTIFY heroChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY heroChanged)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY heroChanged)
    Q_PROPERTY(QString runTime READ runTime NOTIFY runTimeChanged)
    // The line row: empty in direct mode or without a name.
    Q_PROPERTY(bool lineShown READ lineShown NOTIFY lineChanged)
    Q_PROPERTY(QString lineName READ lineName NOTIFY lineChanged)
    Q_PROPERTY(bool onBackupLine READ onBackupLine NOTIFY lineChanged)
    Q_PROPERTY(QString latencyKind READ latencyKind NOTIFY lineChanged)
    Q_PROPERTY(QString latencyText READ latencyText NOTIFY lineChanged)
    Q_PROPERTY(QString latencyColor READ latencyColor NOTIFY lineChanged)
    Q_PROPERTY(double latencyOpacity READ latencyOpacity NOTIFY lineChanged)
    // The mode, TUN, switch and status cards.
    Q_PROPERTY(bw::DashboardCardsModel *cards READ cards CONSTANT)

public:
    // Without a hero the block works over the providers.
    explicit DashboardViewModel(ProviderContainer &container, ConnectHero *hero = nullptr, QObject *parent = nullptr);
    ~DashboardViewModel() override;

    QString title() const { return m_title; }
    bool hasProfiles() const { return m_hasProfiles; }
    QString state() const;
    QString label() const { return m_status.label; }
    QString background() const { return m_look.background; }
    QString foreground() const { return m_look.foreground; }
    QString pillBackground() const { return m_look.pillBackground; }
    QString pillText() const { return m_look.pillText; }
    bool busy() const { return m_look.busy; }
    bool connected() const { return m_look.connected; }
    bool glow() const { return m_look.glow; }
    bool dot() const { return m_look.dot; }
    QString icon() const;
    bool pulsing() const { return m_hero->pulsing(); }
    QString runTime() const { return m_runTime; }
    bool lineShown() const;
    QString lineName() const { return m_latency.proxyName; }
    bool onBackupLine() const { return m_latency.onBackupLine; }
    QString latencyKind() const;
    QString latencyText() const { return m_latencyLook.text; }
    QString latencyColor() const { return m_latencyLook.color; }
    double latencyOpacity() const { return m_latencyLook.opacity; }
    DashboardCardsModel *cards() const { return m_cards.get(); }

    Q_INVOKABLE void tap() { m_hero->tap(); }
    // After a frame of the block: the groups, the mode and the selections go
    // to the latency monitor.
    Q_INVOKABLE void feedLatencyMonitor();
    // Once per page, after its first frame; the run ends when page goes.
    Q_INVOKABLE void startUp(QObject *page);
    Q_INVOKABLE void registerAnchor(const QString &name, QObject *item);

    Q_INVOKABLE double textScale() const;
    Q_INVOKABLE double scaledTextFactor(double n) const;
    Q_INVOKABLE double textScaleFactor(double n) const;
    Q_INVOKABLE double cardWidthForColumns(int n) const;
    Q_INVOKABLE double defaultCardPadding() const;
    // "bodyMediumHeight", "bodySmallHeight", "labelSmallHeight" or
    // "titleMediumHeight", measured once per root build.
    Q_INVOKABLE double measureLineHeight(const QString &name) const;

signals:
    void titleChanged();
    void hasProfilesChanged();
    void heroChanged();
    void runTimeChanged();
    void lineChanged();

private:
    void retitle();
    void restate();
    void reline();

    ProviderContainer &m_container;
    std::unique_ptr<ConnectHero> m_ownHero;
    QPointer<ConnectHero> m_hero;
    QString m_title;
    bool m_hasProfiles = false;
    ConnectButtonStatus m_status;
    ConnectLook m_look;
    QString m_runTime;
    bool m_direct = false;
    CurrentProxyLatency m_latency;
    LatencyLook m_latencyLook;
    std::vector<Subscription> m_subscriptions;
    std::unique_ptr<DashboardCardsModel> m_cards;
};

void registerDashboardQmlTypes();

} // namespace bw
