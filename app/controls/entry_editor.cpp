#include "controls/entry_editor.h"

#include "models/state/page_feedback.h"
#include "l10n/localized_texts.h"
#include "l10n/message_lookup.h"

#include <QPointer>

namespace bw {
namespace {

QString existsTip(const char *wordKey)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    return texts.text(QStringLiteral("existsTip"), texts.text(QString::fromLatin1(wordKey)));
}

QString keyOf(const QVariant &entry)
{
    const QVariantList pair = entry.toList();
    return pair.isEmpty() ? QString() : pair.first().toString();
}

} // namespace

void EntryEditorModel::open(const QVariantList &items)
{
    m_opened = items;
    m_items = items;
    emit itemsChanged();
}

void EntryEditorModel::setItems(QVariantList items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    emit itemsChanged();
}

QString EntryEditorModel::itemConflict(const QString &text, int editing) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (i != editing && m_items.at(i).toString() == text)
            return existsTip("value");
    return {};
}

void EntryEditorModel::putItem(int editing, const QString &text)
{
    QVariantList next = m_items;
    if (editing >= 0 && editing < next.size())
        next[editing] = text;
    else
        next.append(text);
    setItems(std::move(next));
}

QString EntryEditorModel::keyConflict(const QString &key, const QVariant &editingKey) const
{
    const bool editing = editingKey.isValid() && !editingKey.isNull();
    for (const QVariant &entry : m_items)
        if (keyOf(entry) == key && !(editing && keyOf(entry) == editingKey.toString()))
            return existsTip("key");
    return {};
}

void EntryEditorModel::putEntry(const QVariant &editingKey, const QString &key, const QString &value)
{
    QVariantList next = m_items;
    const QVariantList entry{key, value};
    const bool editing = editingKey.isValid() && !editingKey.isNull();
    for (QVariant &existing : next) {
        if (editing && keyOf(existing) == editingKey.toString()) {
            existing = entry;
            setItems(std::move(next));
            return;
        }
    }
    next.append(QVariant(entry));
    setItems(std::move(next));
}

void EntryEditorModel::confirmReset()
{
    const QPointer<EntryEditorModel> self(this);
    pageFeedback().showMessage(currentLocalizedTexts().text(QStringLiteral("resetPageChangesTip")), QString(), true,
                               [self](std::optional<bool> consent) {
                                   if (self && consent == true)
                                       self->setItems(self->m_opened);
                               });
}

} // namespace bw
