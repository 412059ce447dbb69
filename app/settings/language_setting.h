#pragma once

// The language row's model: the stored `locale` of the app settings, the
// options the row offers, which of them the stored text reads as, and the
// change, which touches `locale` alone.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace bw {

class LanguageSetting final : public QObject
{
    Q_OBJECT
    // The stored text, or null for none (the system's language).
    Q_PROPERTY(QVariant locale READ locale NOTIFY localeChanged)
    // null, "en", "ja", "ru", "zh_CN", in the order the row offers them.
    Q_PROPERTY(QVariantList options READ options CONSTANT)

public:
    explicit LanguageSetting(ProviderContainer &container, QObject *parent = nullptr);

    QVariant locale() const;
    QVariantList options() const;

    // The option the stored text reads as: none gives the first option (null);
    // a text that reads as no option gives itself, which marks nothing.
    Q_INVOKABLE QVariant currentOption() const;
    // Stores the option's text, or none for the first option.
    Q_INVOKABLE void choose(const QVariant &option);

signals:
    void localeChanged();

private:
    ProviderContainer &m_container;
    std::optional<QString> m_locale;
    Subscription m_subscription;
};

} // namespace bw
