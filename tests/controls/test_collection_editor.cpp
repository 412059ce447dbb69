// The list and key/value editors' working state over a real state container.

#include "controls/collection_editor.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Runs the editor through reorder, toggle, commit, delete, reset and back, and reads the outcome
// from its rows, its action names and its signals. Each row is a map, from which two helpers pull
// the keys and the ticks. The selection lives in the provider container under the editor's own
// key, so editors sharing a container do not disturb one another. Signal spies are attached before
// the call they watch, as they record only later emissions.
QStringList keys(const CollectionEditor &e)
{
    QStringList out;
    for (const QVariant &row : e.rows())
        out.append(row.toMap().value(QStringLiteral("key")).toString());
    return out;
}

QList<bool> ticks(const CollectionEditor &e)
{
    QList<bool> out;
    for (const QVariant &row : e.rows())
        out.append(row.toMap().value(QStringLiteral("selected")).toBool());
    return out;
}

TEST(CollectionEditorTest, ActionTable)
{
    ProviderContainer c;
    CollectionEditor empty(c, QStringList{});
    CollectionEditor two(c, QStringList{QStringLiteral("a"), QStringLiteral("b")});
    CollectionEditor moved(c, QStringList{QStringLiteral("a"), QStringLiteral("b")});
    // The target is an insertion slot counted before the item is taken out, so moving 0 to 2 in a
    // list of two puts "a" last. Moving 1 to 0 later restores the start.
    moved.reorder(0, 2);
    CollectionEditor selected(c, QStringList{QStringLiteral("a")});
    selected.toggle(0);
    const struct
    {
        const CollectionEditor *editor;
        const char *icon;
        const char *text;
    } rows[] = {
        {&empty, "", "add"},
        {&two, "", "add"},
        {&moved, "reset", "add"},
        {&selected, "delete", "selectAll"},
    };
    for (const auto &r : rows) {
        // An empty and a null QString compare equal, so "" here and QString() below both mean no
        // action.
        EXPECT_EQ(r.editor->iconAction(), QString::fromLatin1(r.icon)) << r.icon;
        EXPECT_EQ(r.editor->textAction(), QString::fromLatin1(r.text)) << r.icon;
    }
    EXPECT_EQ(keys(moved), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    moved.reorder(1, 0);
    EXPECT_EQ(moved.iconAction(), QString()) << "there and back is no change";
    EXPECT_NE(empty.selectionKey(), two.selectionKey()) << "every editor has a selection of its own";
}

TEST(CollectionEditorTest, EqualItemsSelectDeleteAndEditTogether)
{
    ProviderContainer c;
    const QStringList start{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")};
    CollectionEditor editor(c, start);
    // The selection is a set of values, not of positions. Ticking row 2 therefore ticks row 0 as
    // well, and deleting removes both.
    editor.toggle(2);
    EXPECT_EQ(ticks(editor), (QList<bool>{true, false, true}));
    EXPECT_EQ(c.read(selectedItemsProvider(editor.selectionKey())), QSet<QString>{QStringLiteral("x")});
    editor.deleteSelected();
    EXPECT_EQ(keys(editor), QStringList{QStringLiteral("y")});
    EXPECT_FALSE(editor.hasSelection());

    CollectionEditor edited(c, start);
    QSignalSpy asked(&edited, &CollectionEditor::editRequested);
    edited.tap(2);
    ASSERT_EQ(asked.count(), 1);
    // The index names the row being edited, whose own value is no duplicate; -1 means a new item,
    // so every existing value counts.
    EXPECT_EQ(edited.checkValue(QStringLiteral("x"), 2), QString()) << "unchanged is accepted";
    EXPECT_EQ(edited.checkValue(QStringLiteral("y"), 2), QStringLiteral("Current Value already exists"));
    EXPECT_EQ(edited.checkValue(QStringLiteral("y"), -1), QStringLiteral("Current Value already exists"));
    // The commit finds its target by value: row 2 holds "x", the first "x" is row 0, so z, y, x
    // results. An index of -1 appends instead.
    edited.commit(2, QString(), QStringLiteral("z"));
    EXPECT_EQ(keys(edited), (QStringList{QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x")}))
        << "the first equal item is replaced";
    edited.commit(-1, QString(), QStringLiteral("w"));
    EXPECT_EQ(keys(edited).last(), QStringLiteral("w"));
}

TEST(CollectionEditorTest, KeysStayUniqueAndBackClearsThenReturnsRowOrder)
{
    ProviderContainer c;
    OrderedMap<QString, QString> hosts{{QStringLiteral("b.test"), QStringLiteral("1.1.1.1")},
                                       {QStringLiteral("a.test"), QStringLiteral("2.2.2.2")}};
    CollectionEditor editor(c, hosts);
    EXPECT_EQ(editor.checkKey(QStringLiteral("a.test"), 0), QStringLiteral("Current Key already exists"));
    EXPECT_EQ(editor.checkKey(QStringLiteral("b.test"), 0), QString());
    EXPECT_EQ(editor.checkValue(QStringLiteral("2.2.2.2"), 0), QString()) << "values may repeat";
    editor.commit(0, QStringLiteral("b.test"), QStringLiteral("2.2.2.2"));
    editor.reorder(1, 0);

    QSignalSpy done(&editor, &CollectionEditor::finished);
    editor.toggle(0);
    EXPECT_TRUE(editor.back());
    EXPECT_EQ(done.count(), 0) << "a first back only clears the selection";
    EXPECT_FALSE(editor.hasSelection());
    EXPECT_TRUE(editor.back());
    ASSERT_EQ(done.count(), 1);
    const QVariantList result = done.at(0).at(0).toList();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].toMap().value(QStringLiteral("key")).toString(), QStringLiteral("a.test"));
    EXPECT_EQ(result[1].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("2.2.2.2"));
    EXPECT_EQ(editor.resultMap().begin().key(), QStringLiteral("a.test"));

    CollectionEditor untouched(c, QStringList{QStringLiteral("only")});
    QSignalSpy same(&untouched, &CollectionEditor::finished);
    untouched.back();
    ASSERT_EQ(same.count(), 1);
    EXPECT_EQ(same.at(0).at(0).toStringList(), QStringList{QStringLiteral("only")}) << "unchanged is returned too";
}

TEST(CollectionEditorTest, ResetAsksFirst)
{
    QObject navigator;
    // The navigator is a local object, so the global pointer to it is cleared before the test
    // ends.
    globalState().setNavigator(&navigator);
    ProviderContainer c;
    CollectionEditor editor(c, QStringList{QStringLiteral("a"), QStringLiteral("b")});
    editor.reorder(0, 2);
    // The refusal has to come first, because an accepted reset drops the change that both rounds
    // need. The single-shot connection removes itself after one message; otherwise the first
    // round's "no" would also answer the second. The answer is given inside the signal, so the
    // result can be read right after reset().
    for (bool yes : {false, true}) {
        QObject::connect(&globalState(), &GlobalState::messageRequested, &editor,
                         [yes](int id) { globalState().answerMessage(id, yes); }, Qt::SingleShotConnection);
        editor.reset();
        EXPECT_EQ(editor.modified(), !yes);
    }
    globalState().setNavigator(nullptr);
}

} // namespace
} // namespace bw
