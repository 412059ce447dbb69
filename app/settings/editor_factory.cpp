#include "settings/editor_factory.h"

#include "controls/collection_editor.h"
#include "settings/port_settings.h"

namespace bw {

// No parent: the engine owns what it is handed, and frees it with its page.
QObject *EditorFactory::listEditor(const QStringList &items) const
{
    return new CollectionEditor(m_container, items);
}

QObject *EditorFactory::keyValueEditor(const QVariantList &entries) const
{
    OrderedMap<QString, QString> map;
    for (const QVariant &e : entries) {
        const QVariantMap m = e.toMap();
        map.insert(m.value(QStringLiteral("key")).toString(), m.value(QStringLiteral("value")).toString());
    }
    return new CollectionEditor(m_container, map);
}

QObject *EditorFactory::portSettingsForm() const
{
    return new PortSettingsForm(m_container);
}

} // namespace bw
