#pragma once

// The DNS page's rows over the user's own core settings and the override
// switch. Each row is named by its field ("overrideDns", "enable", "listen",
// ..., "fallbackFilter.geoip", ...); a write applies a change to the value the
// provider holds at that moment, so rows never overwrite each other with a
// stale copy. Nothing here talks to the core: the next apply picks it up.

#include "models/records/clash_config.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace bw {

// How a DNS row is edited.
enum class DnsRowKind { toggle, text, options, list, map };

struct DnsRowField
{
    QString name;
    DnsRowKind kind;
};

// The page's rows below the override switch, in page order.
const QList<DnsRowField> &dnsRowFields();

// The DNS record with one field replaced by `value` (as the page hands it:
// bool, text, mode name, list of texts, or list of {key, value}). None for an
// unknown field or a value of the wrong form. Texts are stored as typed.
std::optional<Dns> withDnsField(const Dns &dns, const QString &field, const QVariant &value);
// The field as the page shows it, in the same forms; a null value for an
// unknown field.
QVariant dnsFieldValue(const Dns &dns, const QString &field);

class DnsSettingsModel final : public QObject
{
    Q_OBJECT

public:
    explicit DnsSettingsModel(ProviderContainer &container, QObject *parent = nullptr);

    // "switch", "text", "options", "list" or "map"; "" for no such row.
    Q_INVOKABLE QString kindOf(const QString &field) const;
    Q_INVOKABLE QVariant value(const QString &field) const;
    // An unknown field or a value of the wrong form writes nothing.
    Q_INVOKABLE void write(const QString &field, const QVariant &value);
    // The text rows' validator: only an empty text is refused.
    Q_INVOKABLE QString checkText(const QString &title, const QString &text) const;
    Q_INVOKABLE QStringList modes() const;

signals:
    // Raised for each field whose shown value changed, so only its row redraws.
    void fieldChanged(const QString &field);

private:
    ProviderContainer &m_container;
    Subscription m_dnsWatch;
    Subscription m_overrideWatch;
};

} // namespace bw
