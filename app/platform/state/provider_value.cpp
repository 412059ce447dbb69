#include "platform/state/provider_value.h"

namespace bw {

ProviderValue::ProviderValue(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

void ProviderValue::setValue(QVariant value)
{
    // The provider already decided that this is a change; the first value
    // (from fireImmediately) only initialises.
    m_value = std::move(value);
    if (m_hasValue)
        emit valueChanged();
    m_hasValue = true;
}

} // namespace bw
