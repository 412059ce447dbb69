#pragma once

// The working state of the list and key/value editor pages. The page edits a
// copy and stores nothing: it hands the edited collection back when it closes.
// A list is identified by its texts, a map by its keys, so equal list items
// are selected, shown and deleted together.

#include "models/values/ordered_map.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

namespace bw {

class CollectionEditor final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool keyValue READ keyValue CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool modified READ modified NOTIFY changed)
    // The title bar's actions: the icon action ("delete", "reset" or "") and
    // the text action ("selectAll" or "add").
    Q_PROPERTY(QString iconAction READ iconAction NOTIFY changed)
    Q_PROPERTY(QString textAction READ textAction NOTIFY changed)
    Q_PROPERTY(QString selectionKey READ selectionKey CONSTANT)

public:
    using Entry = std::pair<QString, QString>;

    CollectionEditor(ProviderContainer &container, const QStringList &items, QObject *parent = nullptr);
    CollectionEditor(ProviderContainer &container, const OrderedMap<QString, QString> &entries,
                     QObject *parent = nullptr);
    ~CollectionEditor() override;

    bool keyValue() const { return m_keyValue; }
    QVariantList rows() const;
    int count() const { return int(m_current.size()); }
    bool hasSelection() const { return !selection().isEmpty(); }
    bool modified() const { return m_current != m_initial; }
    QString iconAction() const;
    QString textAction() const;
    QString selectionKey() const { return m_selectionKey; }
    QSet<QString> selection() const;

    // The new index counts places before the removal.
    Q_INVOKABLE void reorder(int from, int to);
    Q_INVOKABLE void toggle(int index);
    Q_INVOKABLE void selectAll();
    // No confirmation: the selected elements go, the selection empties.
    Q_INVOKABLE void deleteSelected();
    // Back to the starting collection after a yes in the common confirm dialog.
    Q_INVOKABLE void reset();
    // A row tap: toggles while something is selected, else asks for the edit
    // dialog (editRequested).
    Q_INVOKABLE void tap(int index);

    // The dialog's validators: the message, or the empty text to accept.
    // `editing` is the edited row, -1 for an add.
    Q_INVOKABLE QString checkValue(const QString &value, int editing) const;
    Q_INVOKABLE QString checkKey(const QString &key, int editing) const;
    // The dialog's answer. An edit replaces the first element equal to (or
    // with the key of) the edited one; an add appends.
    Q_INVOKABLE void commit(int editing, const QString &key, const QString &value);

    // Back: clears a selection first, else closes with the result. Always
    // handled, so the route never closes a second time.
    Q_INVOKABLE bool back();

    QStringList resultList() const;
    OrderedMap<QString, QString> resultMap() const;

signals:
    void changed();
    void editRequested(int index);
    // The page closes with a list of texts, or a list of {key, value} in row order.
    void finished(const QVariant &result);

private:
    QString idOf(const Entry &e) const { return e.first; }
    void setSelection(const QSet<QString> &selection);
    void setCurrent(QList<Entry> next);

    ProviderContainer &m_container;
    bool m_keyValue = false;
    QList<Entry> m_current;
    QList<Entry> m_initial;
    QString m_selectionKey;
    Subscription m_selectionWatch;
};

} // namespace bw
