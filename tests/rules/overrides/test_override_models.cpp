// The added-rules lists, the scripts list and the override page's model over
// a database in a temporary root: what the lists show at once, what reaches
// the store, and what a refused write leaves.
#include "config/override_script.h"
#include "config/setup_state_check.h"
#include "config/scripts_page_model.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/state/provider_container.h"
#include "rules/overrides/added_rules_model.h"
#include "rules/overrides/override_page_model.h"
#include "storage/db/app_database.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Reduces rules to their text, so that a list can be compared by what it shows and in which order,
// apart from ids and keys.
QStringList values(const QList<Rule> &rules)
{
    QStringList out;
    for (const Rule &r : rules)
        out.append(r.value);
    return out;
}

// Runs the models on a real database and plays the user who answers their questions. Members are
// built in the order they are declared: the root before the database, the database before it is
// installed, and all of these before the container. They are destroyed in reverse, so the order of
// the declarations matters.
class OverrideModelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globalState().setNavigator(&navigator);
        // Every question is answered with `answer`; every notice is kept.
        connections.append(QObject::connect(&globalState(), &GlobalState::messageRequested, &navigator,
                                            [this](int id, const QString &, const QString &message) {
                                                // The answer is given while the signal is still
                                                // being delivered, so a call that asks has its
                                                // answer before it returns. Tests can therefore
                                                // check the list directly after deleteSelected.
                                                asked.append(message);
                                                globalState().answerMessage(id, answer);
                                            }));
        connections.append(QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                                            [this](const QString &, const QString &text) { notices.append(text); }));
    }
    void TearDown() override
    {
        // The lambdas write to members of this fixture while globalState() lives on, so they are
        // disconnected before those members are destroyed.
        for (const auto &c : connections)
            QObject::disconnect(c);
        globalState().setNavigator(nullptr);
    }

    // Without a profile the link is global and has no scene; with one it is an added rule of that
    // profile. The rule gets no order key, so tests start with lists sorted by newest link.
    Rule storedRule(qint64 id, const QString &value, std::optional<qint64> profileId = std::nullopt)
    {
        const Rule rule{id, value, std::nullopt};
        const auto scene = profileId ? std::optional<RuleScene>(RuleScene::added) : std::nullopt;
        EXPECT_TRUE(runTask(putRule(db, rule, profileId, scene)).hasValue());
        return rule;
    }
    // Waits until the container knows the profile as well, because the models read through the
    // container and a finished write does not prove that it has caught up.
    qint64 storedProfile(const QString &label, OverwriteType type = OverwriteType::standard)
    {
        Profile profile = *newProfile(label);
        profile.overwriteType = type;
        EXPECT_TRUE(runTask(storeProfile(db, profile)).hasValue());
        EXPECT_TRUE(waitUntil([&] { return container.read(profileProvider(profile.id)).has_value(); }));
        return profile.id;
    }
    // Asks the database directly and not a model, which separates what was stored from what a list
    // merely shows. A failed read gives an empty list.
    QList<Rule> storedLinks(std::optional<qint64> profileId, std::optional<RuleScene> scene)
    {
        const auto rows = runTask(db.ruleLinkAccessor().selectLinkedRules(profileId, scene).get());
        return rows ? *rows : QList<Rule>{};
    }

    bw::test::TempAppRoot root;
    AppDatabase db;
    // Puts this database in the installed slot for the life of the fixture and restores the former
    // one afterwards.
    const ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
    ProviderContainer container;
    QObject navigator;
    QList<QMetaObject::Connection> connections;
    // Read at the moment a question arrives, so a test can change it between two calls.
    bool answer = true;
    QStringList asked;
    QStringList notices;
};

// ---------------------------------------------------------------------------
// Added rules.

TEST_F(OverrideModelsTest, DraggingTheLastRuleBetweenTheFirstTwoStoresTheFirstKey)
{
    // No keys: the newest link first.
    storedRule(1, QStringLiteral("R3"));
    // Stored oldest first, so the list shows them the other way round: R1 has id 3 and R3 has id
    // 1.
    storedRule(2, QStringLiteral("R2"));
    storedRule(3, QStringLiteral("R1"));
    AddedRulesListModel list(container, db, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return list.count() == 3; }));
    ASSERT_EQ(values(list.list()), (QStringList{"R1", "R2", "R3"}));

    QSignalSpy settled(&list, &AddedRulesListModel::writeSettled);
    // R3 goes from row 2 to row 1, between R1 and R2. Neither has a key, so both bounds are open
    // and the new key is the first one, a0.
    list.reorderRule(2, 1);
    // At once, with the new key held for the next drag.
    EXPECT_EQ(values(list.list()), (QStringList{"R1", "R3", "R2"}));
    EXPECT_EQ(list.list()[1].order, QStringLiteral("a0"));
    // The write settling and the list taking over the stored order are two events, so each has its
    // own wait.
    ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; }));
    EXPECT_TRUE(settled.at(0).at(0).toBool());
    // The store then sorts the keyed rule above every unkeyed one.
    ASSERT_TRUE(waitUntil([&] { return values(list.list()) == QStringList({"R3", "R1", "R2"}); }));
    EXPECT_EQ(storedLinks(std::nullopt, std::nullopt)[0].order, QStringLiteral("a0"));

    // Editing the moved rule writes its link again without a key.
    list.acceptEditorResult(QVariantMap{{"id", "1"}, {"value", "R3 edited"}, {"order", "a0"}});
    // The edit keeps its row at first. The a0 passed in is not stored, so when the store answers
    // the rule loses its place above the unkeyed ones and ends up last.
    EXPECT_EQ(values(list.list()), (QStringList{"R3 edited", "R1", "R2"}));
    ASSERT_TRUE(waitUntil([&] { return values(list.list()) == QStringList({"R1", "R2", "R3 edited"}); }));
    EXPECT_FALSE(storedLinks(std::nullopt, std::nullopt)[2].order.has_value());
}

TEST_F(OverrideModelsTest, ASecondDragReadsTheKeyOfTheFirst)
{
    storedRule(1, QStringLiteral("C"));
    storedRule(2, QStringLiteral("B"));
    storedRule(3, QStringLiteral("A"));
    AddedRulesListModel list(container, db, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return list.count() == 3; }));
    // Both drags before the store answers: C to the top, then B above it.
    list.reorderRule(2, 0);
    // After the first drag the rows are C, A, B, so row 2 is now B. It lands above C, whose a0 is
    // so far only certain to be in the list. Reading the key from the store instead could find
    // none and hand out a0 a second time.
    list.reorderRule(2, 0);
    EXPECT_EQ(values(list.list()), (QStringList{"B", "C", "A"}));
    // The shown order is right already, so it is the stored rows that this waits for. The size is
    // tested before row 0 is read, because the list may still be short or empty.
    ASSERT_TRUE(waitUntil([&] { return values(list.list()) == QStringList({"B", "C", "A"}) &&
                                       storedLinks(std::nullopt, std::nullopt).size() == 3 &&
                                       storedLinks(std::nullopt, std::nullopt)[0].value == "B"; }));
    const QList<Rule> links = storedLinks(std::nullopt, std::nullopt);
    // Both keys must be there before they are dereferenced below.
    ASSERT_TRUE(links[0].order && links[1].order);
    // Larger keys come first in the list, so B above C means that B has the larger key.
    EXPECT_GT(*links[0].order, *links[1].order);
}

TEST_F(OverrideModelsTest, ANewRuleShowsFirstAtOnceAndIsStoredWithoutAKey)
{
    const qint64 profile = storedProfile(QStringLiteral("p"));
    storedRule(1, QStringLiteral("DOMAIN,old.example,DIRECT"), profile);
    AddedRulesListModel list(container, db, profile);
    ASSERT_TRUE(waitUntil([&] { return list.count() == 1; }));

    // An empty id stands for a new rule. It belongs to the profile the list was opened for.
    list.acceptEditorResult(QVariantMap{{"id", ""}, {"value", "DOMAIN,new.example,DIRECT"}});
    EXPECT_EQ(values(list.list()), (QStringList{"DOMAIN,new.example,DIRECT", "DOMAIN,old.example,DIRECT"}));
    // The row is shown before it is written, so the count in the list would prove nothing about
    // the store.
    ASSERT_TRUE(waitUntil([&] { return storedLinks(profile, RuleScene::added).size() == 2; }));
    for (const Rule &r : storedLinks(profile, RuleScene::added))
        EXPECT_FALSE(r.order.has_value());
    // The global list does not see it.
    EXPECT_TRUE(storedLinks(std::nullopt, std::nullopt).isEmpty());
    // A dialog answer without a line changes nothing.
    list.acceptEditorResult(QVariantMap{{"id", ""}, {"value", ""}});
    // No wait is needed: a new rule would show at once, as the one above did.
    EXPECT_EQ(list.count(), 2);
}

TEST_F(OverrideModelsTest, SelectAllTogglesAndBackClearsFirst)
{
    storedRule(1, QStringLiteral("a"));
    storedRule(2, QStringLiteral("b"));
    AddedRulesListModel list(container, db, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return list.count() == 2; }));

    struct Step
    {
        const char *action;
        QSet<qint64> after;
    };
    // The steps build on each other: each starts from the selection the one before it left.
    const Step steps[] = {
        {"all", {1, 2}},    // none selected: all
        {"all", {}},        // all selected: none
        {"toggle 1", {1}},  // one of two
        {"all", {1, 2}},    // one unselected: all
        {"toggle 2", {1}},
        {"toggle 1", {}},
    };
    for (const Step &step : steps) {
        // Ids go in as text, as in "toggle 1", and come back from selection() as numbers.
        const QString action = QString::fromLatin1(step.action);
        if (action == QLatin1String("all"))
            list.toggleAllSelected();
        else
            list.toggleSelected(action.section(QLatin1Char(' '), 1));
        EXPECT_EQ(list.selection(), step.after) << step.action;
    }
    list.toggleSelected(QStringLiteral("2"));
    // The result says whether back was used up. The first call clears the selection and returns
    // true; the second finds nothing to clear and leaves back to the caller.
    EXPECT_TRUE(list.handleBack());
    EXPECT_TRUE(list.selection().isEmpty());
    EXPECT_FALSE(list.handleBack());
}

TEST_F(OverrideModelsTest, DeletingAGlobalRuleRemovesItsLinksOfEveryScene)
{
    const qint64 profile = storedProfile(QStringLiteral("p"));
    storedRule(1, QStringLiteral("keep"));
    storedRule(2, QStringLiteral("gone"));
    // Rule 2 now has two links, the global one and one that disables it for this profile. Deleting
    // the rule has to remove both.
    ASSERT_TRUE(runTask(disableRuleForProfile(db, profile, 2)).hasValue());
    ASSERT_EQ(storedLinks(profile, RuleScene::disabled).size(), 1);
    AddedRulesListModel list(container, db, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return list.count() == 2; }));
    list.toggleSelected(QStringLiteral("2"));

    // Cancel keeps everything.
    answer = false;
    list.deleteSelected();
    EXPECT_EQ(list.count(), 2);
    // The selection also survives a cancel, so the user can try again without picking the rule
    // anew.
    EXPECT_EQ(list.selection(), QSet<qint64>{2});

    answer = true;
    list.deleteSelected();
    // One question for each call, the cancelled one included.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to delete the selected Rule?"));
    EXPECT_EQ(values(list.list()), QStringList{"keep"});
    EXPECT_TRUE(list.selection().isEmpty());
    // The global list cannot show this link, so the store is asked for it.
    ASSERT_TRUE(waitUntil([&] { return storedLinks(profile, RuleScene::disabled).isEmpty(); }));
    EXPECT_EQ(values(storedLinks(std::nullopt, std::nullopt)), QStringList{"keep"});
}

TEST_F(OverrideModelsTest, ARefusedWriteTellsTheUserAndShowsTheStoredListAgain)
{
    storedRule(1, QStringLiteral("b"));
    storedRule(2, QStringLiteral("a"));
    // The list reads through the container, which is on the real database, but writes to this
    // other store. A refused write thus leaves the real rows alone, and the list has to find its
    // way back to them.
    bw::test::MemoryProfileStore refusing;
    AddedRulesListModel list(container, refusing, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return list.count() == 2; }));
    QSignalSpy settled(&list, &AddedRulesListModel::writeSettled);

    // One add, one move and one delete: each changes the shown list before the store has answered,
    // so each has something to take back.
    const std::function<void()> actions[] = {
        [&] { list.acceptEditorResult(QVariantMap{{"value", "c"}}); },
        [&] { list.reorderRule(1, 0); },
        [&] {
            list.toggleSelected(QStringLiteral("1"));
            list.deleteSelected();
        },
    };
    for (const auto &act : actions) {
        // Armed again for each action, since it covers the next write only.
        refusing.failNext(QStringLiteral("disk full"));
        notices.clear();
        // The spy keeps counting across the actions, so the wait is relative to the count before
        // this one.
        const qsizetype before = settled.count();
        act();
        ASSERT_TRUE(waitUntil([&] { return settled.count() == before + 1; }));
        EXPECT_FALSE(settled.last().at(0).toBool());
        EXPECT_EQ(notices, QStringList{"disk full"});
        // No further wait: once writeSettled arrives with false, the stored order must already be
        // showing again.
        EXPECT_EQ(values(list.list()), (QStringList{"a", "b"}));
    }
}

TEST_F(OverrideModelsTest, AStoredKeyThatBreaksTheRulesRefusesTheMove)
{
    storedRule(1, QStringLiteral("b"));
    storedRule(2, QStringLiteral("a"));
    // The fraction of a00 ends in 0, which the key rules forbid. The store takes it as it is, so
    // the check falls to the move.
    ASSERT_TRUE(runTask(updateRuleOrder(db, QStringLiteral("a00"), 2)).hasValue());
    AddedRulesListModel list(container, db, std::nullopt);
    // Waits for the key too; a move made before it arrived would see an unkeyed neighbour and
    // succeed.
    ASSERT_TRUE(waitUntil([&] { return list.count() == 2 && list.list()[0].order; }));
    // Moving b above a needs a key greater than a00, and that bound is refused. The notice is
    // there when the call returns, and neither the list nor the store has changed.
    list.reorderRule(1, 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(values(list.list()), (QStringList{"a", "b"}));
    EXPECT_FALSE(storedLinks(std::nullopt, std::nullopt)[1].order.has_value());
}

// ---------------------------------------------------------------------------
// Scripts.

class ScriptsModelTest : public OverrideModelsTest
{
protected:
    // The path comes from the id alone, so a new label does not move the file.
    QString fileOf(qint64 id) { return runTask(scriptFilePath(id)); }
    QString read(const QString &path)
    {
        QFile f(path);
        // The marker tells a file that is missing or unreadable from one that is empty.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    }
    // Stores the row and the file separately, without the model, so a test can start from scripts
    // that exist already. The file is closed, and so flushed, when the function returns.
    Script storedScript(const QString &label, const QString &text)
    {
        Script script{*nextProfileId(), label, QDateTime::fromSecsSinceEpoch(1700000000)};
        EXPECT_TRUE(runTask(putScript(db, script)).hasValue());
        QFile f(fileOf(script.id));
        // Opening a file for writing does not create its directory, and the first script of a test
        // may find none.
        QDir().mkpath(QFileInfo(f).path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return script;
    }
    QStringList scriptFiles() { return QDir(runTask(scriptsDirPath())).entryList(QDir::Files); }
    QStringList labels(const ScriptsPageModel &m)
    {
        QStringList out;
        for (const Script &s : m.list())
            out.append(s.label);
        return out;
    }
};

TEST_F(ScriptsModelTest, ANewScriptStartsWithTheDefaultTextAndAsksForAName)
{
    ScriptsPageModel scripts(container, db);
    QSignalSpy editor(&scripts, &ScriptsPageModel::editorRequested);
    QSignalSpy name(&scripts, &ScriptsPageModel::nameRequested);
    QSignalSpy saved(&scripts, &ScriptsPageModel::saved);
    scripts.openEditor(false);
    ASSERT_TRUE(waitUntil([&] { return editor.count() == 1; }));
    // The first argument is the label, empty for a new script; the second is the text to edit.
    EXPECT_EQ(editor.at(0).at(0).toString(), QString());
    EXPECT_EQ(editor.at(0).at(1).toString(), QStringLiteral("const main = (config) => {\n  return config;\n}"));

    const QString text = QStringLiteral("const main = (c) => c;");
    // With no label the save stops at asking for one and keeps the text until nameGiven delivers
    // the name.
    scripts.save(QString(), text);
    EXPECT_EQ(name.count(), 1);
    // Dismissed: nothing written.
    scripts.nameGiven(QVariant());
    // Lets queued work run first, so that a write started by mistake would show in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(scriptFiles().isEmpty());
    EXPECT_EQ(scripts.count(), 0);

    scripts.save(QString(), text);
    scripts.nameGiven(QStringLiteral("mine"));
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    ASSERT_EQ(labels(scripts), QStringList{"mine"});
    const QString path = fileOf(scripts.list()[0].id);
    EXPECT_EQ(read(path), text);
    // The masked bits must all be clear: no reading by the group or others, and no writing by
    // others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // The list and the file are ready before the row is certain to be in the database, so the row
    // gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return runTask(db.scriptAccessor().selectScripts().get())->size() == 1; }));
}

TEST_F(ScriptsModelTest, ALabelInUseIsRefusedAndLeavesEveryFileAsItWas)
{
    const Script a = storedScript(QStringLiteral("a"), QStringLiteral("old a"));
    const Script b = storedScript(QStringLiteral("b"), QStringLiteral("old b"));
    ScriptsPageModel scripts(container, db);
    ASSERT_TRUE(waitUntil([&] { return scripts.count() == 2; }));
    QSignalSpy editor(&scripts, &ScriptsPageModel::editorRequested);
    QSignalSpy saved(&scripts, &ScriptsPageModel::saved);

    // Renaming b to a.
    scripts.select(QString::number(b.id));
    // True edits the selected script, false starts a new one. Selecting b first is what makes b
    // the script being renamed.
    scripts.openEditor(true);
    ASSERT_TRUE(waitUntil([&] { return editor.count() == 1; }));
    EXPECT_EQ(editor.at(0).at(1).toString(), QStringLiteral("old b"));
    scripts.save(QStringLiteral("a"), QStringLiteral("new b"));
    // The refusal is shown before save returns and before anything is written.
    ASSERT_EQ(asked, QStringList{"Current Name already exists"});
    // A new script named a.
    scripts.openEditor(false);
    ASSERT_TRUE(waitUntil([&] { return editor.count() == 2; }));
    scripts.save(QStringLiteral("a"), QStringLiteral("new"));
    EXPECT_EQ(asked.size(), 2);
    // A save that went through by mistake would finish later, so pending events run before the
    // files are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(read(fileOf(a.id)), QStringLiteral("old a"));
    EXPECT_EQ(read(fileOf(b.id)), QStringLiteral("old b"));
    EXPECT_EQ(scriptFiles().size(), 2);
    EXPECT_EQ(labels(scripts), (QStringList{"a", "b"}));

    // Keeping its own label saves in place: same id, same place, new text.
    scripts.openEditor(true);
    // Still b: neither the refused saves nor opening the new script cleared the selection.
    ASSERT_TRUE(waitUntil([&] { return editor.count() == 3; }));
    scripts.save(QStringLiteral("b"), QStringLiteral("new b"));
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(read(fileOf(b.id)), QStringLiteral("new b"));
    EXPECT_EQ(labels(scripts), (QStringList{"a", "b"}));
    // The same id in the same row shows that the script was updated and not removed and added
    // again.
    EXPECT_EQ(scripts.list()[1].id, b.id);
}

TEST_F(ScriptsModelTest, ValidateScriptName)
{
    storedScript(QStringLiteral("a"), QStringLiteral("x"));
    const Script b = storedScript(QStringLiteral("b"), QStringLiteral("y"));
    ScriptsPageModel scripts(container, db);
    ASSERT_TRUE(waitUntil([&] { return scripts.count() == 2; }));
    QSignalSpy editor(&scripts, &ScriptsPageModel::editorRequested);

    struct Case
    {
        bool editingB;
        const char *name;
        const char *message;
    };
    const Case cases[] = {
        {false, "", "Name cannot be empty"},
        {false, "a", "Current Name already exists"},
        {false, "c", ""},
        {true, "b", ""},  // its own label
        {true, "a", "Current Name already exists"},
        {true, "", "Name cannot be empty"},
    };
    for (const Case &c : cases) {
        // The selection has to match the case before the editor opens. handleBack clears what the
        // previous case selected.
        if (c.editingB)
            scripts.select(QString::number(b.id));
        else
            scripts.handleBack();
        const qsizetype before = editor.count();
        scripts.openEditor(c.editingB);
        // The name is judged against the script that is open, and opening finishes later, so
        // validating sooner could use the previous case's script.
        ASSERT_TRUE(waitUntil([&] { return editor.count() == before + 1; }));
        // An empty message means that the name is accepted.
        EXPECT_EQ(scripts.validateScriptName(QString::fromUtf8(c.name)), QString::fromUtf8(c.message)) << c.name;
    }
}

TEST_F(ScriptsModelTest, LeavingAsksOnlyWhenTheTextChanged)
{
    const Script a = storedScript(QStringLiteral("a"), QStringLiteral("text"));
    ScriptsPageModel scripts(container, db);
    ASSERT_TRUE(waitUntil([&] { return scripts.count() == 1; }));
    QSignalSpy editor(&scripts, &ScriptsPageModel::editorRequested);
    QSignalSpy saved(&scripts, &ScriptsPageModel::saved);
    scripts.select(QString::number(a.id));
    scripts.openEditor(true);
    ASSERT_TRUE(waitUntil([&] { return editor.count() == 1; }));

    // A changed label alone does not count as a change; only the text is compared.
    EXPECT_TRUE(scripts.mayLeave(QStringLiteral("renamed"), QStringLiteral("text")));
    EXPECT_TRUE(asked.isEmpty());
    answer = false;
    // Answering no saves nothing, yet the result is still false, so false does not mean that a
    // save is under way.
    EXPECT_FALSE(scripts.mayLeave(QStringLiteral("a"), QStringLiteral("changed")));
    QCoreApplication::processEvents();
    EXPECT_EQ(saved.count(), 0);
    answer = true;
    // Answering yes starts the save and returns false at once. The file is written only later,
    // which the wait for saved allows for.
    EXPECT_FALSE(scripts.mayLeave(QStringLiteral("a"), QStringLiteral("changed")));
    EXPECT_EQ(asked, (QStringList{"Do you want to save the changes?", "Do you want to save the changes?"}));
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(read(fileOf(a.id)), QStringLiteral("changed"));
}

TEST_F(ScriptsModelTest, DeletingRemovesTheRowTheFileAndTheSelection)
{
    const Script a = storedScript(QStringLiteral("a"), QStringLiteral("x"));
    const Script b = storedScript(QStringLiteral("b"), QStringLiteral("y"));
    ScriptsPageModel scripts(container, db);
    ASSERT_TRUE(waitUntil([&] { return scripts.count() == 2; }));
    QSignalSpy settled(&scripts, &ScriptsPageModel::writeSettled);

    scripts.select(QString::number(a.id));
    scripts.select(QString::number(a.id));
    // Scripts are selected one at a time and stay selected, unlike added rules, where a second tap
    // takes the rule out.
    EXPECT_EQ(scripts.selected(), a.id);  // a second tap keeps it
    scripts.deleteSelected();
    EXPECT_EQ(asked, QStringList{"Are you sure you want to delete the current Script?"});
    EXPECT_FALSE(scripts.hasSelection());
    EXPECT_EQ(labels(scripts), QStringList{"b"});
    // The row leaves the list at once, but the file is certain to be gone only after the write has
    // settled.
    ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; }));
    EXPECT_TRUE(settled.at(0).at(0).toBool());
    EXPECT_FALSE(QFile::exists(fileOf(a.id)));
    EXPECT_TRUE(QFile::exists(fileOf(b.id)));

    // A script whose file is already gone goes quietly.
    QFile::remove(fileOf(b.id));
    // The file was removed behind the model's back, so the delete has only the row left to take
    // away. That still counts as success and raises no notice.
    scripts.select(QString::number(b.id));
    scripts.deleteSelected();
    ASSERT_TRUE(waitUntil([&] { return settled.count() == 2; }));
    EXPECT_TRUE(settled.at(1).at(0).toBool());
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return runTask(db.scriptAccessor().selectScripts().get())->isEmpty(); }));
}

// ---------------------------------------------------------------------------
// The override page.

// Gives what the preview's setup state holds, as a document: the mode and
// the added rules (the assembly drops them in script mode).
class SetupStateSource final : public ProfileConfigSource
{
public:
    explicit SetupStateSource(ProviderContainer &c) : m_container(c) {}
    // Builds its document from the setup state at the time of the call, so a preview shows what a
    // mode switch or an edit has changed since the last one.
    QCoro::Task<Json> profileConfig(qint64 profileId) override
    {
        // Thrown inside the coroutine, so it reaches the page when the page awaits the result, as
        // a real failure would.
        if (fail)
            throw std::runtime_error("core unreachable");
        const SetupState state = co_await awaitSetupState(m_container, profileId);
        Json rules = Json::array();
        for (const Rule &r : state.addedRules)
            rules.push_back(r.value.toStdString());
        co_return Json{{"mode", state.overwriteType == OverwriteType::script ? "script" : "standard"},
                       {"rules", rules}};
    }
    // Looked at on every call, so a test can switch failures on and off between previews.
    bool fail = false;

private:
    ProviderContainer &m_container;
};

TEST_F(OverrideModelsTest, SwitchingTheModeKeepsTheAddedRulesAndThePreviewFollowsIt)
{
    // The spaces around the label are there for the title check below, which expects them trimmed
    // to "p".
    const qint64 profile = storedProfile(QStringLiteral("  p  "));
    storedRule(1, QStringLiteral("DOMAIN,a.example,DIRECT"), profile);
    SetupStateSource source(container);
    const ScopedOverride<ProfileConfigSource *> useSource(installedProfileConfigSource(), &source);
    OverridePageModel page(container, db, profile);
    QSignalSpy preview(&page, &OverridePageModel::previewReady);
    ASSERT_TRUE(waitUntil([&] { return page.addedRulesModel().count() == 1; }));

    // The result comes through previewReady, with the title first and the document text second.
    page.preview();
    ASSERT_TRUE(waitUntil([&] { return preview.count() == 1; }));
    EXPECT_EQ(preview.at(0).at(0).toString(), QStringLiteral("p"));
    EXPECT_TRUE(preview.at(0).at(1).toString().contains(QStringLiteral("DOMAIN,a.example,DIRECT")));

    page.setMode(QStringLiteral("script"));
    // Waits for the new mode before asking for a preview, which would otherwise risk reading the
    // old state.
    ASSERT_TRUE(waitUntil([&] { return page.mode() == QLatin1String("script"); }));
    // The preview reads what is stored when it is asked for.
    page.preview();
    ASSERT_TRUE(waitUntil([&] { return preview.count() == 2; }));
    EXPECT_TRUE(preview.at(1).at(1).toString().contains(QStringLiteral("script")));

    page.setMode(QStringLiteral("standard"));
    ASSERT_TRUE(waitUntil([&] { return page.mode() == QLatin1String("standard"); }));
    EXPECT_EQ(values(page.addedRulesModel().list()), QStringList{"DOMAIN,a.example,DIRECT"});
    // Switching to script mode and back only hid the rules from the document; their links stayed
    // in the store.
    EXPECT_EQ(storedLinks(profile, RuleScene::added).size(), 1);
}

TEST_F(OverrideModelsTest, PreviewTitleAndFailures)
{
    const qint64 blank = storedProfile(QStringLiteral("   "));
    SetupStateSource source(container);
    // Built before any source is installed. The later preview works with the one installed below,
    // so the page looks the source up when asked and not when it is made.
    OverridePageModel page(container, db, blank);
    QSignalSpy preview(&page, &OverridePageModel::previewReady);

    // No controller yet: a notice and an empty document.
    page.preview();
    ASSERT_TRUE(waitUntil([&] { return preview.count() == 1; }));
    // A label of nothing but spaces trims to an empty title, so the id is used in its place.
    EXPECT_EQ(preview.at(0).at(0).toString(), QString::number(blank));
    EXPECT_EQ(preview.at(0).at(1).toString().trimmed(), QStringLiteral("{}"));
    EXPECT_EQ(notices.size(), 1);

    const ScopedOverride<ProfileConfigSource *> useSource(installedProfileConfigSource(), &source);
    source.fail = true;
    page.preview();
    ASSERT_TRUE(waitUntil([&] { return preview.count() == 2; }));
    // The text of the exception becomes the notice, and the preview still opens, with an empty
    // document.
    EXPECT_EQ(notices.last(), QStringLiteral("core unreachable"));
    EXPECT_EQ(preview.at(1).at(1).toString().trimmed(), QStringLiteral("{}"));

    // A closed page opens nothing; a profile that is gone previews nothing.
    source.fail = false;
    page.setShown(false);
    page.preview();
    // Only one profile is stored, so this id belongs to none.
    OverridePageModel gone(container, db, blank + 1000);
    QSignalSpy gonePreview(&gone, &OverridePageModel::previewReady);
    gone.preview();
    // Something that must not happen cannot be waited for, so the loop handles events for up to 20
    // rounds of 10 ms, giving a late preview the chance to arrive and fail the counts.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Still the two previews from before the page was closed.
    EXPECT_EQ(preview.count(), 2);
    EXPECT_EQ(gonePreview.count(), 0);
}

} // namespace
