#pragma once

// The working copy of a list or key/value editor page. It is opened with the
// page's items and keeps them twice: the working items, which the add and
// edit actions change, and the items it was opened with, which a reset
// restores. A list item is a text; a key/value entry is a [key, value] pair.

#include <QObject>
#include <QVariantList>

namespace bw {

class EntryEditorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool changed READ changed NOTIFY itemsChanged)

public:
    using QObject::QObject;

    QVariantList items() const { return m_items; }
    bool changed() const { return m_items != m_opened; }

    Q_INVOKABLE void open(const QVariantList &items);

    // "Current Value already exists" when another item than the one at
    // `editing` (-1 when adding) equals the text; empty otherwise.
    Q_INVOKABLE QString itemConflict(const QString &text, int editing) const;
    // Replaces the item at `editing` in place, or appends when it is -1 or
    // out of range.
    Q_INVOKABLE void putItem(int editing, const QString &text);

    // "Current Key already exists" when another entry than the one keyed
    // `editingKey` (none when adding) has the key; empty otherwise.
    Q_INVOKABLE QString keyConflict(const QString &key, const QVariant &editingKey) const;
    // Replaces the entry found by `editingKey` in place, or appends.
    Q_INVOKABLE void putEntry(const QVariant &editingKey, const QString &key, const QString &value);

    // Asks "The current page has changes. Are you sure you want to reset?"
    // and, on consent, brings back the items the editor was opened with.
    Q_INVOKABLE void confirmReset();

signals:
    void itemsChanged();

private:
    void setItems(QVariantList items);

    QVariantList m_items;
    QVariantList m_opened;
};

} // namespace bw
