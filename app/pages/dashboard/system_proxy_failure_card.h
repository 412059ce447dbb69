#pragma once

// The card under the connect button when our system proxy did not read back
// as in effect: why, in the user's words, and the fix that fits (retry the
// write, an administrator write, how to switch off the automatic proxy, the
// network diagnosis, or TUN for this run only). It reads the settlement's
// flags and its fixes write them.

#include "models/records/page_states.h"
#include "platform/state/provider_container.h"
#include "system_proxy/system_proxy_plugin.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

// What the card's fixes reach outside itself; the defaults are the real ones.
struct FailureCardHooks
{
    std::function<QCoro::Task<ProxyWriteOutcome>(QStringList bypass, int port)> retryWrite;
    std::function<QCoro::Task<ProxyWriteOutcome>(QStringList bypass, int port)> elevatedWrite;
    // The network is run by an organisation's policy; without one, what the
    // conflict detector's verdict says.
    std::function<bool()> managed;
    // Asks "临时使用虚拟网卡"; true when confirmed.
    std::function<QCoro::Task<bool>()> confirmTunOneTime;
    std::function<QCoro::Task<void>()> markTunOneTime;
    std::function<void()> openDiagnosis;
    // A floating notice for durationMs.
    std::function<void(const QString &text, int durationMs)> notice;
    static FailureCardHooks real();
};

// The causes the card tells apart, first match wins.
enum class FailureCardCause { autoProxy, managed, authorisedButIneffective, needsAuthorisation, tunUnconfirmed, other };

// What the first button slot holds.
enum class FailureCardPrimary { none, busy, noResponse, authorise, diagnosis, retry };

class SystemProxyFailureCard final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString primary READ primaryName NOTIFY changed)
    Q_PROPERTY(bool howToButton READ howToButton NOTIFY changed)
    Q_PROPERTY(bool diagnosisButton READ diagnosisButton NOTIFY changed)
    Q_PROPERTY(bool tunButton READ tunButton NOTIFY changed)
    Q_PROPERTY(QString tunHint READ tunHint NOTIFY changed)
    Q_PROPERTY(bool warning READ warning NOTIFY changed)

public:
    static constexpr int kIneffectiveNoticeMs = 6000;

    explicit SystemProxyFailureCard(ProviderContainer &container, FailureCardHooks hooks = FailureCardHooks::real(),
                                    QObject *parent = nullptr);
    ~SystemProxyFailureCard() override;

    bool shown() const;
    FailureCardCause cause() const;
    QString message() const;
    FailureCardPrimary primary() const;
    QString primaryName() const;
    bool howToButton() const { return cause() == FailureCardCause::autoProxy; }
    bool diagnosisButton() const { return cause() != FailureCardCause::tunUnconfirmed; }
    bool tunButton() const;
    QString tunHint() const;
    // The general failure is drawn in warning colours, a known cause plainly.
    bool warning() const { return cause() == FailureCardCause::other; }
    bool busy() const { return m_busy; }
    bool noResponse() const { return m_noResponse; }

    QCoro::Task<void> retrySystemProxyFromCard();
    QCoro::Task<void> elevatedReapplyFromCard();
    QCoro::Task<void> enableTunOneTime();

    // The buttons; each task runs on by itself and announces its end
    // through changed().
    Q_INVOKABLE void retry();
    Q_INVOKABLE void authorise();
    Q_INVOKABLE void diagnosis();
    Q_INVOKABLE void tunOneTime();

signals:
    void changed();

private:
    // What a fix checks again at the moment of the click.
    struct FixGate
    {
        ProxyState state;
        bool tun = false;
        bool managed = false;
        bool notOurs = false;
        bool stillNeedsPriv = false;
    };
    FixGate readGate() const;
    static void logClosedGate(const QString &fix, const FixGate &gate, bool withPriv);
    bool tunActive() const;
    bool managed() const;

    ProviderContainer &m_container;
    FailureCardHooks m_hooks;
    Subscription m_subscriptions[7];
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_busy = false;
    bool m_noResponse = false;
};

} // namespace bw
