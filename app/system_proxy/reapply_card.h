#pragma once

// The card on the network diagnosis page through which the user re-applies
// the system proxy, with administrator rights when the plain write was
// refused. The gate is evaluated again at the press, because the state can
// change between display and press.

#include "models/records/page_states.h"
#include "platform/state/provider_container.h"
#include "system_proxy/system_proxy_plugin.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace bw {

bool reapplyGate(const ProxyState &state, bool tun, bool managed, bool needsElevation);

// The two writes the card chooses between.
struct ReapplyWrites
{
    std::function<QCoro::Task<ProxyWriteOutcome>(QStringList bypass, int port)> elevated;
    std::function<QCoro::Task<ProxyWriteOutcome>(QStringList bypass, int port)> plain;
    static ReapplyWrites real();
};

class ReapplySystemProxyCard final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool emphasised READ emphasised NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString exhaustedText READ exhaustedText CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool exhausted READ exhausted NOTIFY changed)

public:
    static constexpr int kGateClosedNoticeMs = 4000;
    static constexpr int kOkNoticeMs = 3000;
    static constexpr int kOtherNoticeMs = 6000;

    explicit ReapplySystemProxyCard(ProviderContainer &container, ReapplyWrites writes = ReapplyWrites::real(),
                                    QObject *parent = nullptr);
    ~ReapplySystemProxyCard() override;

    // Inputs of the diagnosis page and of the conflict detector.
    void setSystemProxyProblem(bool problem);
    void setShadowedByAutoConfig(bool shadowed);
    void setManaged(bool managed);

    bool shown() const;
    bool emphasised() const { return m_problem && !m_lastOk; }
    QString title() const;
    QString text() const;
    QString buttonText() const;
    static QString exhaustedText();
    bool busy() const { return m_busy; }
    bool exhausted() const { return m_exhausted; }
    bool lastOk() const { return m_lastOk; }

    // The button press; ignored while busy or exhausted.
    QCoro::Task<void> press();
    Q_INVOKABLE void activate();

signals:
    void changed();
    void notice(const QString &text, int durationMs);

private:
    ProviderContainer &m_container;
    ReapplyWrites m_writes;
    Subscription m_state;
    Subscription m_flags[3];
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_problem = false;
    bool m_shadowedInput = false;
    bool m_managed = false;
    bool m_busy = false;
    bool m_exhausted = false;
    bool m_lastOk = false;
};

} // namespace bw
