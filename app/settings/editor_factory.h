#pragma once

// Makes the view models of the editor pages and the port dialog for QML
// openers; each belongs to the page or dialog it is made for.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace bw {

class EditorFactory final : public QObject
{
    Q_OBJECT

public:
    explicit EditorFactory(ProviderContainer &container, QObject *parent = nullptr)
        : QObject(parent), m_container(container)
    {
    }

    Q_INVOKABLE QObject *listEditor(const QStringList &items) const;
    // entries: [{ key, value }] in the map's order.
    Q_INVOKABLE QObject *keyValueEditor(const QVariantList &entries) const;
    Q_INVOKABLE QObject *portSettingsForm() const;

private:
    ProviderContainer &m_container;
};

} // namespace bw
