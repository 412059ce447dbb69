#pragma once

#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <type_traits>

namespace bw {

namespace state_detail {

template <class T>
struct IsQList : std::false_type
{
};
template <class T>
struct IsQList<QList<T>> : std::true_type
{
};

template <class T>
QVariant toVariant(const T &value)
{
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
        return QVariant::fromValue(value);
    } else if constexpr (std::is_enum_v<T> && requires { memberName(value); }) {
        // QML compares enumeration members by their names.
        const auto name = memberName(value);
        return QString::fromLatin1(name.data(), qsizetype(name.size()));
    } else if constexpr (IsOptional<T>::value) {
        return value ? toVariant(*value) : QVariant();
    } else if constexpr (IsQList<T>::value) {
        QVariantList list;
        list.reserve(value.size());
        for (const auto &item : value)
            list.append(toVariant(item));
        return list;
    } else {
        static_assert(QMetaTypeId2<T>::Defined, "give ProviderValue::bind a converter for this value type");
        return QVariant::fromValue(value);
    }
}

} // namespace state_detail

// Lets QML bind to a provider: `value` is the provider's current value as a
// QVariant and valueChanged fires after every announced change. The binding
// watches the provider for as long as this object lives, which keeps a
// provider that is not lasting alive. Made by the view models that own it.
class ProviderValue final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    Q_PROPERTY(QString providerName READ providerName CONSTANT)

public:
    template <class T>
    static ProviderValue *bind(ProviderContainer &container, const Provider<T> &provider, QObject *parent = nullptr,
                               std::function<QVariant(const T &)> convert = &state_detail::toVariant<T>)
    {
        auto *binding = new ProviderValue(provider.toString(), parent);
        binding->m_subscription = container.listen(
            provider, [binding, convert](const T &, const T &next) { binding->setValue(convert(next)); },
            ListenOptions{true});
        return binding;
    }

    // The same for a selected part of a provider's value.
    template <class T, class S>
    static ProviderValue *bind(ProviderContainer &container, const Selection<T, S> &selection,
                               QObject *parent = nullptr,
                               std::function<QVariant(const S &)> convert = &state_detail::toVariant<S>)
    {
        auto *binding = new ProviderValue(selection.provider->toString(), parent);
        binding->m_subscription = container.listen(
            selection, [binding, convert](const S &, const S &next) { binding->setValue(convert(next)); },
            ListenOptions{true});
        return binding;
    }

    QVariant value() const { return m_value; }
    QString providerName() const { return m_name; }

signals:
    void valueChanged();

private:
    ProviderValue(QString name, QObject *parent);
    void setValue(QVariant value);

    QString m_name;
    QVariant m_value;
    bool m_hasValue = false;
    Subscription m_subscription;
};

} // namespace bw
