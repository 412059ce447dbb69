#pragma once

// The dashboard's cards as QML sees them: the proxy mode card, the TUN card,
// the three switch cards and the status cards of the catalogue, each over the
// providers it watches. A mode change goes to the app controller; a switch
// writes its one field.

#include "pages/dashboard/dashboard_cards.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariantList>

#include <vector>

namespace bw {

class DashboardCardsModel final : public QObject
{
    Q_OBJECT
    // The proxy mode card: "rule" or "global" (a stored direct reads as rule).
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString modeDescription READ modeDescription NOTIFY modeChanged)
    Q_PROPERTY(QString modeDescriptionColor READ modeDescriptionColor NOTIFY modeChanged)
    // A stored direct mode waits for the next frame to be corrected to rule.
    Q_PROPERTY(bool modeCorrectionPending READ modeCorrectionPending NOTIFY modeChanged)
    // The TUN card.
    Q_PROPERTY(bool tunSetting READ tunSetting NOTIFY tunChanged)
    Q_PROPERTY(QString tunState READ tunState NOTIFY tunChanged)
    Q_PROPERTY(QString tunStatusText READ tunStatusText NOTIFY tunChanged)
    Q_PROPERTY(QString tunStateColor READ tunStateColor NOTIFY tunChanged)
    Q_PROPERTY(QString tunShortDescription READ tunShortDescription NOTIFY tunChanged)
    Q_PROPERTY(QString tunDescription READ tunDescription NOTIFY tunChanged)
    // The switch cards and their sheets' rows.
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY switchesChanged)
    Q_PROPERTY(bool autoSetSystemDns READ autoSetSystemDns NOTIFY switchesChanged)
    Q_PROPERTY(bool vpnEnable READ vpnEnable NOTIFY switchesChanged)
    Q_PROPERTY(bool vpnSystemProxy READ vpnSystemProxy NOTIFY switchesChanged)
    Q_PROPERTY(QString tunStack READ tunStack NOTIFY tunChanged)
    // The status cards.
    Q_PROPERTY(QString speedText READ speedText NOTIFY trafficChanged)
    Q_PROPERTY(QVariantList speedPoints READ speedPoints NOTIFY trafficChanged)
    Q_PROPERTY(double uploadTotal READ uploadTotal NOTIFY totalChanged)
    Q_PROPERTY(double downloadTotal READ downloadTotal NOTIFY totalChanged)
    Q_PROPERTY(bool detectionLoading READ detectionLoading NOTIFY detectionChanged)
    Q_PROPERTY(bool detectionHasInfo READ detectionHasInfo NOTIFY detectionChanged)
    Q_PROPERTY(QString detectionIp READ detectionIp NOTIFY detectionChanged)
    Q_PROPERTY(QString detectionFlag READ detectionFlag NOTIFY detectionChanged)
    // "loading" while it is read, "none" without a network, else "ip".
    Q_PROPERTY(QString localIpState READ localIpState NOTIFY localIpChanged)
    Q_PROPERTY(QString localIp READ localIp NOTIFY localIpChanged)

public:
    explicit DashboardCardsModel(ProviderContainer &container, QObject *parent = nullptr);

    // The settings the cards' sheets edit through their rows.
    ProviderContainer &container() const { return m_container; }
    ~DashboardCardsModel() override;

    QString mode() const;
    QString modeDescription() const { return proxyModeDescription(m_shownMode); }
    QString modeDescriptionColor() const { return proxyModeDescriptionColor(m_shownMode); }
    bool modeCorrectionPending() const { return m_correctionPending; }
    bool tunSetting() const { return m_tunSetting; }
    QString tunState() const;
    QString tunStatusText() const { return bw::tunStatusText(m_tunState); }
    QString tunStateColor() const { return bw::tunStateColor(m_tunState); }
    QString tunShortDescription() const { return bw::tunShortDescription(m_metered); }
    QString tunDescription() const { return bw::tunDescription(m_metered); }
    bool systemProxy() const;
    bool autoSetSystemDns() const;
    bool vpnEnable() const;
    bool vpnSystemProxy() const;
    QString tunStack() const;
    QString speedText() const;
    QVariantList speedPoints() const;
    double uploadTotal() const;
    double downloadTotal() const;
    bool detectionLoading() const;
    bool detectionHasInfo() const;
    QString detectionIp() const;
    QString detectionFlag() const;
    QString localIpState() const;
    QString localIp() const;

    // A chosen segment or radio row: the app controller changes the mode,
    // unless it is the one shown or not offered.
    Q_INVOKABLE void chooseMode(const QString &mode);
    // After a drawn frame of the mode card: a pending correction runs once.
    Q_INVOKABLE void frameDrawn();
    // "tun", "systemProxy", "autoSetSystemDns", "vpnEnable", "vpnSystemProxy".
    Q_INVOKABLE void setSwitch(const QString &name, bool value);
    // "gvisor", "system" or "mixed".
    Q_INVOKABLE void setTunStack(const QString &stack);
    // modeAccentColour for QML: colours as "#RRGGBB" or "#AARRGGBB", the
    // answer as "#AARRGGBB".
    Q_INVOKABLE QString accentColour(const QString &name, const QString &primaryContainer,
                                     const QString &secondaryContainer, bool dark) const;

signals:
    void modeChanged();
    void tunChanged();
    void switchesChanged();
    void trafficChanged();
    void totalChanged();
    void detectionChanged();
    void localIpChanged();

private:
    void remode(Mode stored);
    void retun();

    ProviderContainer &m_container;
    Mode m_shownMode = Mode::rule;
    bool m_correctionPending = false;
    bool m_tunSetting = false;
    TunCardState m_tunState = TunCardState::off;
    bool m_metered = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace bw
