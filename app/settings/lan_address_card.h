#pragma once

// The card under the allow-LAN switch: the address other devices on the same
// network enter as their proxy, copied on a tap.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bw {

// "<ip>:<port>", an IPv6 address in square brackets; none without an address.
std::optional<QString> lanAddressText(const std::optional<QString> &localIp, qint64 mixedPort);

class LanAddressCardModel : public QObject
{
    Q_OBJECT
    // The address line: the address itself, or why there is none.
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(bool copyable READ copyable NOTIFY changed)

public:
    using Notice = std::function<void(const QString &text, int durationMs)>;
    // Over the app's root container; without one there is no address.
    explicit LanAddressCardModel(QObject *parent = nullptr);
    LanAddressCardModel(ProviderContainer &container, Notice notice, QObject *parent = nullptr);

    QString line() const;
    bool copyable() const { return address().has_value(); }
    std::optional<QString> address() const;

    // The notice follows only a copy the clipboard took; the model lives and
    // goes with its card, so a gone card tells nothing.
    Q_INVOKABLE void copyLanAddress(const QString &text);
    Q_INVOKABLE void copy();

signals:
    void changed();

private:
    void follow();

    ProviderContainer *m_container = nullptr;
    Notice m_notice;
    Subscription m_subscriptions[2];
};

} // namespace bw
