#pragma once

// The system-DNS rescue for networks that block public DNS (campus, company,
// hotel): the core then resolves through the operating system instead of the
// public DNS-over-HTTPS servers. The stored preference is the truth; the card
// on the diagnosis page only mirrors it, and a failed re-apply puts the
// preference back so what is stored is what the core runs.

#include "config/subscription_fetch_result.h"
#include "config/subscription_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kDnsRescueNoticeMs = 4000;

// Writes the preference the subscription transform reads; false when the
// store refused it.
[[nodiscard]] bool setDnsRescueEnabled(bool enabled);

// The host named in the confirmation as the public resolver that is given
// up: the host of the default primary DNS-over-HTTPS server.
QString dnsRescueExampleHost();

// The confirmation before the rescue is switched on: true to enable, false
// for cancel, none when dismissed or when no window shows dialogs.
QCoro::Task<std::optional<bool>> confirmEnableDnsRescue();

// What the rescue asks of the configuration pipeline; real() goes through
// the installed subscription service.
struct DnsRescueSteps
{
    std::function<QCoro::Task<std::optional<bool>>()> confirm;
    // None on success, else the failure text; "__NO_RAW_CACHE__" when there
    // is no stored raw subscription to transform again.
    std::function<QCoro::Task<std::optional<QString>>(ApplyObserver observer)> reapply;
    std::function<QCoro::Task<SubscriptionFetchResult>()> fetch;
    static DnsRescueSteps real();
};

// The state of the system DNS card: the stored choice (none until read) and
// whether a switch action runs. The card's page owns it; the switch action
// holds it only weakly, so leaving the page never stops a rollback.
class SystemDnsCardState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabledOrFalse NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString exampleHost READ exampleHost CONSTANT)

public:
    explicit SystemDnsCardState(DnsRescueSteps steps = DnsRescueSteps::real(), QObject *parent = nullptr);

    std::optional<bool> enabled() const { return m_enabled; }
    bool enabledOrFalse() const { return m_enabled.value_or(false); }
    bool loaded() const { return m_enabled.has_value(); }
    bool busy() const { return m_busy; }
    QString exampleHost() const { return dnsRescueExampleHost(); }
    void setEnabled(std::optional<bool> enabled);
    void setBusy(bool busy);
    const DnsRescueSteps &steps() const { return m_steps; }

    // Reads the stored choice; an unreadable one shows as off.
    Q_INVOKABLE void load();
    // The switch's change handler.
    Q_INVOKABLE void toggle(bool value);

signals:
    void changed();

private:
    DnsRescueSteps m_steps;
    std::optional<bool> m_enabled;
    bool m_busy = false;
};

// The switch action: confirmation when switching on, the preference, the
// re-apply (a full fetch when there is no raw copy), the outcome's notice and
// the rollback on failure. Logging and the rollback never depend on the card
// still being there; only the switch and the notices do.
QCoro::Task<void> applySystemDnsRescue(QPointer<SystemDnsCardState> card, bool value);

} // namespace bw
