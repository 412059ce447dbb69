/*
 * Holds the working copy of a list or a key-value map while a page edits it. Both kinds are stored
 * as pairs; a plain list uses the first half and leaves the second empty. Entry changes go through
 * setCurrent(), while the selection lives in the container under a key of this editor, and both
 * report through changed(). A page checks input with checkKey() or checkValue(), stores it with
 * commit(), and gets the result from finished() when back() is called with nothing selected.
 */
#include "controls/collection_editor.h"

#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "platform/unique_id.h"

#include <QPointer>

namespace bw {
namespace {

// The label is translated first and then placed into the message, both in the language current at
// the call.
QString existsMessage(const char *labelKey)
{
    const LocalizedTexts l10n = currentLocalizedTexts();
    return l10n.text(QStringLiteral("existsTip"), l10n.text(QString::fromLatin1(labelKey)));
}

} // namespace

// The unique key keeps the selections of two open editors apart. The starting entries are kept as
// m_initial for reset().
CollectionEditor::CollectionEditor(ProviderContainer &container, const QStringList &items, QObject *parent)
    : QObject(parent), m_container(container), m_selectionKey(uniqueId())
{
    for (const QString &item : items)
        m_current.append({item, QString()});
    m_initial = m_current;
    m_selectionWatch = m_container.listen(selectedItemsProvider(m_selectionKey),
                                          [this](const QSet<QString> &, const QSet<QString> &) { emit changed(); });
}

CollectionEditor::CollectionEditor(ProviderContainer &container, const OrderedMap<QString, QString> &entries,
                                   QObject *parent)
    : QObject(parent), m_container(container), m_keyValue(true), m_selectionKey(uniqueId())
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_current.append({it.key(), it.value()});
    m_initial = m_current;
    m_selectionWatch = m_container.listen(selectedItemsProvider(m_selectionKey),
                                          [this](const QSet<QString> &, const QSet<QString> &) { emit changed(); });
}

// Unsubscribes before clearing, or the clearing could emit changed() from an editor half
// destroyed. The container is still written to here, so it has to be alive.
CollectionEditor::~CollectionEditor()
{
    // The selection goes with the page.
    m_selectionWatch = Subscription();
    m_container.set(selectedItemsProvider(m_selectionKey), QSet<QString>());
}

QSet<QString> CollectionEditor::selection() const
{
    return m_container.read(selectedItemsProvider(m_selectionKey));
}

// Emits nothing itself; changed() comes from the listener set up in the constructor.
void CollectionEditor::setSelection(const QSet<QString> &selection)
{
    m_container.set(selectedItemsProvider(m_selectionKey), selection);
}

void CollectionEditor::setCurrent(QList<Entry> next)
{
    m_current = std::move(next);
    emit changed();
}

QVariantList CollectionEditor::rows() const
{
    const QSet<QString> selected = selection();
    QVariantList out;
    for (qsizetype i = 0; i < m_current.size(); ++i) {
        const Entry &e = m_current[i];
        // A plain list shows its text as both key and value, so one row delegate can serve both
        // kinds.
        out.append(QVariantMap{{QStringLiteral("key"), e.first},
                               {QStringLiteral("value"), m_keyValue ? e.second : e.first},
                               {QStringLiteral("selected"), selected.contains(idOf(e))},
                               {QStringLiteral("first"), i == 0},
                               {QStringLiteral("last"), i == m_current.size() - 1}});
    }
    return out;
}

// A selection takes precedence over unsaved changes; an empty string means there is no action to
// offer.
QString CollectionEditor::iconAction() const
{
    if (hasSelection())
        return QStringLiteral("delete");
    return modified() ? QStringLiteral("reset") : QString();
}

QString CollectionEditor::textAction() const
{
    return hasSelection() ? QStringLiteral("selectAll") : QStringLiteral("add");
}

// The target is a position in the list before the move, so the list's size is a valid target and
// means the end.
void CollectionEditor::reorder(int from, int to)
{
    if (from < 0 || from >= m_current.size() || to < 0 || to > m_current.size())
        return;
    // Taking the entry out shifts the later ones down by one. Moving 0 to 3 in [a, b, c, d]
    // inserts at 2 and gives [b, c, a, d].
    if (from < to)
        --to;
    QList<Entry> next = m_current;
    const Entry moved = next.takeAt(from);
    next.insert(to, moved);
    setCurrent(std::move(next));
}

void CollectionEditor::toggle(int index)
{
    if (index < 0 || index >= m_current.size())
        return;
    QSet<QString> next = selection();
    const QString id = idOf(m_current[index]);
    // remove() returns false when the id was not selected, which makes this the branch that
    // selects it.
    if (!next.remove(id))
        next.insert(id);
    setSelection(next);
}

void CollectionEditor::selectAll()
{
    QSet<QString> all;
    for (const Entry &e : m_current)
        all.insert(idOf(e));
    setSelection(all);
}

void CollectionEditor::deleteSelected()
{
    const QSet<QString> selected = selection();
    QList<Entry> next;
    for (const Entry &e : m_current)
        if (!selected.contains(idOf(e)))
            next.append(e);
    // Cleared before the entries change, so the changed() from setCurrent() finds no selection
    // that points at removed rows.
    setSelection({});
    setCurrent(std::move(next));
}

void CollectionEditor::reset()
{
    // The answer may come after the page has closed; the guarded pointer is then null. No answer
    // counts as no.
    QPointer<CollectionEditor> self(this);
    globalState().showMessage(currentLocalizedTexts().text(QStringLiteral("resetPageChangesTip")),
                              [self](std::optional<bool> yes) {
                                  if (self && yes.value_or(false))
                                      self->setCurrent(self->m_initial);
                              });
}

// While something is selected a tap extends or reduces the selection; otherwise it asks the page
// to edit the row.
void CollectionEditor::tap(int index)
{
    if (index < 0 || index >= m_current.size())
        return;
    if (hasSelection())
        toggle(index);
    else
        emit editRequested(index);
}

// Returns an empty string when the value is acceptable. Values of a key-value map may repeat, so
// only plain lists are checked.
QString CollectionEditor::checkValue(const QString &value, int editing) const
{
    if (m_keyValue)
        return QString();
    // Leaving an entry unchanged is no duplicate. In [a, b] with entry 0 being edited, "a" passes
    // and "b" is refused; with editing -1, a new entry, both are refused.
    const bool isEdited = editing >= 0 && editing < m_current.size() && m_current[editing].first == value;
    if (isEdited)
        return QString();
    for (const Entry &e : m_current)
        if (e.first == value)
            return existsMessage("value");
    return QString();
}

QString CollectionEditor::checkKey(const QString &key, int editing) const
{
    const bool isEdited = editing >= 0 && editing < m_current.size() && m_current[editing].first == key;
    if (isEdited)
        return QString();
    for (const Entry &e : m_current)
        if (e.first == key)
            return existsMessage("key");
    return QString();
}

// An index outside the list appends. Duplicates are not looked for here, so run checkKey() or
// checkValue() first. For a plain list the key is ignored.
void CollectionEditor::commit(int editing, const QString &key, const QString &value)
{
    const Entry entry = m_keyValue ? Entry{key, value} : Entry{value, QString()};
    QList<Entry> next = m_current;
    if (editing >= 0 && editing < m_current.size()) {
        // Found by id rather than by index; the first entry with that id is replaced, and its
        // place in the order stays.
        const QString id = idOf(m_current[editing]);
        for (Entry &e : next)
            if (idOf(e) == id) {
                e = entry;
                break;
            }
    } else {
        next.append(entry);
    }
    setCurrent(std::move(next));
}

// The first call with a selection only clears it and keeps the page open; the next one delivers
// the result. Both count as handled, hence true each time.
bool CollectionEditor::back()
{
    if (hasSelection()) {
        setSelection({});
        return true;
    }
    if (m_keyValue) {
        // Row order is the map's order, so the result is a list of pairs.
        QVariantList entries;
        for (const Entry &e : m_current)
            entries.append(QVariantMap{{QStringLiteral("key"), e.first}, {QStringLiteral("value"), e.second}});
        emit finished(entries);
    } else {
        emit finished(resultList());
    }
    return true;
}

// For a key-value editor this gives the keys alone; resultMap() has the full pairs.
QStringList CollectionEditor::resultList() const
{
    QStringList out;
    for (const Entry &e : m_current)
        out.append(e.first);
    return out;
}

OrderedMap<QString, QString> CollectionEditor::resultMap() const
{
    OrderedMap<QString, QString> out;
    for (const Entry &e : m_current)
        out.insert(e.first, e.second);
    return out;
}

} // namespace bw
