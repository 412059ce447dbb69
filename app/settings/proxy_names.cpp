/*
 * Reads a group's proxy name on request and keeps one listener per watched group, which turns each
 * change of that name into groupChanged.
 */
#include "settings/proxy_names.h"

#include "models/state/derived_providers.h"

namespace bw {

ProxyNames::ProxyNames(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

QVariant ProxyNames::selectedName(const QString &group) const
{
    const std::optional<QString> name = m_container.read(getProxyNameProvider(group));
    // A missing name becomes a QVariant holding nullptr, which QML sees as null; an invalid
    // QVariant would arrive as undefined.
    return name ? QVariant(*name) : QVariant::fromValue(nullptr);
}

void ProxyNames::watch(const QString &group)
{
    if (m_watches.contains(group))
        return;
    m_watches.emplace(group, m_container.listen(getProxyNameProvider(group),
                                                [this, group](const std::optional<QString> &, const std::optional<QString> &) {
                                                    emit groupChanged(group);
                                                }));
}

} // namespace bw
