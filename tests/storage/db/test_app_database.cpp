/*
 * Runs the app database on a temporary root and checks what its writes leave behind, both through
 * the typed queries and through raw SQL on a second connection. Writes and reads are coroutine
 * tasks, which runTask drives to their end, while watches and providers deliver later through the
 * event loop and are awaited with waitUntil. The first tests cover schema, ordering, conversion
 * and refused rows; the later ones cover watches, batches, nested transactions and the providers
 * that show stored lists. Several checks depend on statements running in the order they were
 * queued, so a read placed last serves as a barrier behind earlier reruns.
 */
#include "storage/db/app_database.h"
#include "models/state/app_state_providers.h"
#include "storage/db/database_providers.h"

#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

namespace {

class AppDatabaseTest : public ::testing::Test
{
protected:
    // Members are built in order and destroyed in reverse. The path that db picks lies under this
    // root, so the root has to be declared first and outlive the database.
    bw::test::TempAppRoot root;
    AppDatabase db;

    // A second connection straight to the file, for what the queries do not show.
    QList<SqlRow> raw(const QString &sql)
    {
        auto c = SqliteConnection::open(db.path());
        return c->query(sql);
    }

    // The id goes into label and url, so rows differ visibly. Without an order the profile sorts
    // behind the ordered ones.
    static Profile profile(qint64 id, std::optional<qint64> order = std::nullopt)
    {
        Profile p;
        p.id = id;
        p.label = QStringLiteral("p%1").arg(id);
        p.url = QStringLiteral("https://example.invalid/%1").arg(id);
        p.order = order;
        return p;
    }

    // Reports a failed write and then returns T{}, so a caller that expects a count of 1 fails as
    // well. EXPECT is used because the ASSERT macros return without a value and do not compile in
    // a function that returns one.
    template <class T>
    T ok(QCoro::Task<StoreResult<T>> task)
    {
        auto result = runTask(std::move(task));
        EXPECT_TRUE(result.hasValue()) << (result.hasValue() ? "" : result.error().toStdString());
        return result.hasValue() ? *result : T{};
    }

    // The counterpart of ok() for reads, whose error is a struct with a message rather than a
    // plain string. A failed read returns an empty list, but the EXPECT here has already marked
    // the test failed, so a check for isEmpty() cannot hide it.
    template <class T>
    QList<T> rows(const DbQuery<T> &query)
    {
        auto result = runTask(query.get());
        EXPECT_TRUE(result.hasValue()) << (result.hasValue() ? "" : result.error().message.toStdString());
        return result.hasValue() ? *result : QList<T>{};
    }

    static QList<qint64> ids(const QList<Profile> &profiles)
    {
        QList<qint64> out;
        for (const auto &p : profiles)
            out << p.id;
        return out;
    }

    static QList<qint64> ids(const QList<Rule> &rules)
    {
        QList<qint64> out;
        for (const auto &r : rules)
            out << r.id;
        return out;
    }
};

} // namespace

TEST_F(AppDatabaseTest, FreshDirectoryGetsVersionOneWithTheFourTablesAndTheIndex)
{
    // The first statement opens the file and creates the schema, so this read has to come before
    // the raw checks below.
    EXPECT_TRUE(rows(db.profileAccessor().watchProfilesQuery()).isEmpty());
    EXPECT_EQ(QFileInfo(db.path()).fileName(), "database.sqlite");
    EXPECT_TRUE(db.path().startsWith(root.path()));
    EXPECT_EQ(raw("PRAGMA user_version").first().first(), SqlValue(qint64(1)));
    QStringList entities;
    // The rowid order is the order of creation, so the comparison pins that too. The name filter
    // drops the objects SQLite makes for itself, such as automatic indexes.
    for (const auto &row : raw("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                               "ORDER BY rowid"))
        entities << std::get<QString>(row.first());
    EXPECT_EQ(entities, (QStringList{"table:profiles", "table:scripts", "table:rules", "table:profile_rule_mapping",
                                     "index:idx_profile_scene_order"}));
}

TEST_F(AppDatabaseTest, ProfilesReadInOrderWithUnorderedLastThenById)
{
    // The insertion order 5, 3, 9, 1 differs from the expected result. Orders 0 and 2 put 9 before
    // 5, and then 1 and 3, which have no order, follow by id.
    for (auto [id, order] : QList<std::pair<qint64, std::optional<qint64>>>{
             {5, 2}, {3, std::nullopt}, {9, 0}, {1, std::nullopt}})
        ok(storeProfile(db, profile(id, order)));
    EXPECT_EQ(ids(rows(db.profileAccessor().watchProfilesQuery())), (QList<qint64>{9, 5, 1, 3}));
}

TEST_F(AppDatabaseTest, ProfileRoundTripsWithWholeSecondsInLocalTime)
{
    Profile p = profile(7, 0);
    p.currentGroupName = "Proxy";
    // The 789 ms past the second are there to be lost: the column holds 1767225600, cut off and
    // not rounded up to 1767225601.
    p.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1767225600789, Qt::UTC);
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    p.selectedMap.insert("Proxy", "HK");
    p.unfoldSet.insert("Proxy");
    p.overwriteType = OverwriteType::script;
    p.scriptId = 11;
    ok(storeProfile(db, p));
    const auto read = rows(db.profileAccessor().watchProfilesQuery());
    // Stops the test on any other count, because first() below needs a row.
    ASSERT_EQ(read.size(), 1);
    Profile expected = p;
    expected.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1767225600);
    EXPECT_EQ(read.first(), expected);
    EXPECT_EQ(raw("SELECT last_update_date FROM profiles").first().first(), SqlValue(qint64(1767225600)));
}

TEST_F(AppDatabaseTest, StoredValuesOfTheWrongShapeFailTheRead)
{
    ok(storeProfile(db, profile(1, 0)));
    // Stored JSON that is only sparse still reads.
    {
        auto c = SqliteConnection::open(db.path());
        c->exec("UPDATE profiles SET subscription_info = '{}'");
    }
    // An object without any of its keys reads as a default SubscriptionInfo. Absent keys are
    // tolerated, while the wrong kinds of value below are not.
    EXPECT_EQ(rows(db.profileAccessor().watchProfilesQuery()).first().subscriptionInfo, SubscriptionInfo{});
    // The first four have the wrong content: an unknown name, a list for an object, an object for
    // a list and a number for an object. The last two are integers out of range: the largest
    // qint64, and 2^62 seconds, which no longer fits a qint64 once turned into milliseconds.
    const QStringList corruptions{"UPDATE profiles SET overwrite_type = 'remote'",
                                  "UPDATE profiles SET selected_map = '[]'", "UPDATE profiles SET unfold_set = '{}'",
                                  "UPDATE profiles SET subscription_info = '3'",
                                  "UPDATE profiles SET auto_update_duration_millis = 9223372036854775807",
                                  "UPDATE profiles SET last_update_date = 4611686018427387904"};
    for (const QString &corruption : corruptions) {
        SCOPED_TRACE(corruption.toStdString());
        // Stores a sound row over the one damaged in the round before, so that the failure below
        // comes from this round's statement.
        ok(storeProfile(db, profile(1, 0)));
        auto c = SqliteConnection::open(db.path());
        c->exec(corruption);
        // Runs the task directly, since rows() would count the expected error as a test failure.
        auto result = runTask(db.profileAccessor().watchProfilesQuery().get());
        EXPECT_FALSE(result.hasValue());
    }
}

TEST_F(AppDatabaseTest, IncompleteRowsAreRefused)
{
    // Each companion starts complete and loses one field, so the refusal can be put down to that
    // field.
    ProfilesCompanion noLabel = profileToCompanion(profile(1));
    noLabel.label = {};
    ProfilesCompanion noOverwrite = profileToCompanion(profile(2));
    noOverwrite.overwriteType = {};
    ProfileRuleLinksCompanion noRule;
    noRule.id = QString("x");
    // Holds functions instead of tasks: a QCoro task starts running as soon as it is created, and
    // it cannot be copied into an initializer list. This way each write starts when the loop calls
    // it.
    const QList<std::function<QCoro::Task<StoreResult<qint64>>()>> writes{
        [&] { return db.upsertProfile(noLabel); },
        [&] { return db.upsertProfile(noOverwrite); },
        [&] { return db.upsertRuleLink(noRule); },
        [&] { return db.upsertScript(ScriptsCompanion{}); },
    };
    for (const auto &write : writes)
        EXPECT_FALSE(runTask(write()).hasValue());
    auto c = SqliteConnection::open(db.path());
    // Goes past the companions straight to the table, so this refusal is the schema's own.
    EXPECT_THROW(c->exec("INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
                         "auto_update, selected_map, unfold_set) VALUES (1, 'a', 'u', 'standard', 0, 2, '{}', '[]')"),
                 SqlError);
    EXPECT_TRUE(rows(db.profileAccessor().watchProfilesQuery()).isEmpty());
}

TEST_F(AppDatabaseTest, EffectiveRulesPutGlobalsFirstAndLeaveOutTheDisabledOnes)
{
    // P gets an added rule and a disabled one. Q gets neither and shows that both stay with P.
    const qint64 P = 100, Q = 200;
    ok(storeProfile(db, profile(P)));
    ok(storeProfile(db, profile(Q)));
    // Without a profile the rule is linked globally and applies to P and Q alike. With a profile
    // and a scene, as for rule 4, the link belongs to that profile.
    ok(putRule(db, Rule{1, "DOMAIN,a.com,DIRECT"}));
    ok(putRule(db, Rule{2, "DOMAIN,b.com,DIRECT"}));
    ok(putRule(db, Rule{3, "DOMAIN,c.com,DIRECT"}));
    ok(putRule(db, Rule{4, "DOMAIN,d.com,REJECT"}, P, RuleScene::added));
    // Higher keys sort first and links without a key come last. Rule 1 has "b", rule 2 has "a" and
    // rule 3 has none, which gives 1, 2, 3.
    EXPECT_EQ(ok(updateRuleOrder(db, "b", 1)), 1);
    EXPECT_EQ(ok(updateRuleOrder(db, "a", 2)), 1);
    // The added rule's key would sort first among all keys.
    EXPECT_EQ(ok(updateRuleOrder(db, "z", 4, P, RuleScene::added)), 1);
    ok(disableRuleForProfile(db, P, 2));

    const auto &links = db.ruleLinkAccessor();
    // Rule 2 is missing because P disabled it. Rule 4 stays last although its "z" is above "b",
    // because keys are compared within the globals and within the added rules, not across them.
    EXPECT_EQ(ids(rows(links.selectEffectiveRules(P))), (QList<qint64>{1, 3, 4}));
    EXPECT_EQ(ids(rows(links.selectEffectiveRules(Q))), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(ids(rows(links.selectLinkedRules())), (QList<qint64>{1, 2, 3}));
    // Without a profile the scene makes no difference: the global links come back although they
    // carry none.
    EXPECT_EQ(ids(rows(links.selectLinkedRules(std::nullopt, RuleScene::added))), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(ids(rows(links.selectLinkedRules(P, RuleScene::disabled))), (QList<qint64>{2}));
    // The order key is kept on the link, and the query copies it into the rule it returns.
    EXPECT_EQ(rows(links.selectLinkedRules(P, RuleScene::added)).first().order, std::optional<QString>("z"));

    // The result tells whether a disabling link was there to remove, so the second call gives
    // false without being an error.
    EXPECT_TRUE(ok(enableRuleForProfile(db, P, 2)));
    EXPECT_FALSE(ok(enableRuleForProfile(db, P, 2)));
    EXPECT_EQ(ids(rows(links.selectEffectiveRules(P))), (QList<qint64>{1, 2, 3, 4}));

    // A global link has neither profile nor scene and the bare rule id as key;
    // a link whose rule row does not exist never shows.
    EXPECT_EQ(raw("SELECT id, profile_id, scene FROM profile_rule_mapping WHERE rule_id = 1").first(),
              (SqlRow{QString("1"), std::monostate{}, std::monostate{}}));
    // The key "zz" would put rule 77 at the head of the list, so its absence below is not a matter
    // of sorting.
    ok(db.upsertRuleLink(ruleLinkToCompanion(ProfileRuleLink{std::nullopt, 77, std::nullopt, QString("zz")})));
    EXPECT_EQ(ids(rows(links.selectLinkedRules())), (QList<qint64>{1, 2, 3}));

    // Putting a rule again rewrites its link and so clears its order key.
    ok(putRule(db, Rule{1, "DOMAIN,a.org,DIRECT"}));
    // Rule 1 drops from first to last: without its "b" it falls behind rule 2, which still has
    // "a", and also behind rule 3, which has no key either.
    EXPECT_EQ(rows(links.selectLinkedRules()).last(), (Rule{1, "DOMAIN,a.org,DIRECT", std::nullopt}));
}

TEST_F(AppDatabaseTest, WatchedQueriesEmitAgainAfterWritesAndDeletedRowsTakeTheirLinks)
{
    const qint64 P = 100;
    ok(storeProfile(db, profile(P)));
    ok(putRule(db, Rule{1, "DOMAIN,a.com,DIRECT"}));
    ok(putRule(db, Rule{2, "DOMAIN,b.com,DIRECT"}, P, RuleScene::added));

    // Each delivery is kept as a list of ids. An error is recorded as -1, an id no row here has,
    // so it cannot pass for an empty result.
    QList<QList<qint64>> profileEmissions;
    QList<QList<qint64>> addedEmissions;
    DbWatch profilesWatch = db.profileAccessor().watchProfilesQuery().watch(
        [&](DbResult<QList<Profile>> r) { profileEmissions << (r ? ids(*r) : QList<qint64>{-1}); });
    DbWatch addedWatch = db.ruleLinkAccessor().selectLinkedRules(P, RuleScene::added).watch(
        [&](DbResult<QList<Rule>> r) { addedEmissions << (r ? ids(*r) : QList<qint64>{-1}); });
    // Both initial deliveries have to be in before the next write, or the counts below could not
    // tell a first read from a rerun.
    ASSERT_TRUE(waitUntil([&] { return profileEmissions.size() == 1 && addedEmissions.size() == 1; }));

    EXPECT_EQ(addedEmissions.first(), QList<qint64>{2});

    ok(storeProfile(db, profile(101)));
    ASSERT_TRUE(waitUntil([&] { return profileEmissions.size() == 2; }));
    EXPECT_EQ(profileEmissions.last(), (QList<qint64>{100, 101}));
    // Putting a profile does not touch the links.
    EXPECT_EQ(addedEmissions.size(), 1);

    // A profile's deletion re-runs the queries over the links, which are gone.
    EXPECT_EQ(ok(db.deleteProfile(P)), 1);
    ASSERT_TRUE(waitUntil([&] { return addedEmissions.size() == 2; }));
    EXPECT_EQ(addedEmissions.last(), QList<qint64>{});
    // Counts in the table itself, because the queries can hide a link that still exists.
    EXPECT_EQ(raw("SELECT count(*) FROM profile_rule_mapping WHERE profile_id = 100").first().first(),
              SqlValue(qint64(0)));

    // Deleting a rule takes its global link along.
    EXPECT_EQ(ok(db.deleteRules({1})), 1);
    // The whole table is empty now: rule 2 had one link, which went with profile P, and rule 1 had
    // its global one.
    EXPECT_EQ(raw("SELECT count(*) FROM profile_rule_mapping").first().first(), SqlValue(qint64(0)));

    // A dropped watch hears nothing more.
    profilesWatch.cancel();
    const auto before = profileEmissions.size();
    // The second write queues behind any rerun the first could have caused, which gives a stray
    // delivery time to arrive before the count is compared.
    ok(storeProfile(db, profile(102)));
    ok(storeProfile(db, profile(103)));
    EXPECT_EQ(profileEmissions.size(), before);
}

TEST_F(AppDatabaseTest, ReplacingTheListIsOneBatchThatAlsoDeletesTheRest)
{
    // The position in the list becomes the stored order, although these profiles carry none. After
    // the second call 3 has order 0 and 1 has order 1, and 2 is deleted because it is not listed.
    ok(putAllProfiles(db, {profile(1), profile(2), profile(3)}));
    ok(putAllProfiles(db, {profile(3), profile(1)}));
    const auto read = rows(db.profileAccessor().watchProfilesQuery());
    EXPECT_EQ(ids(read), (QList<qint64>{3, 1}));
    EXPECT_EQ(read.first().order, std::optional<qint64>(0));

    // One bad row undoes the whole batch.
    ProfilesCompanion bad = profileToCompanion(profile(9));
    bad.url = {};
    // Row 8 is sound and comes before the bad one, so a batch that was not undone would leave it
    // in the table or lose 3 and 1.
    auto failed = runTask(db.replaceAllProfiles({profileToCompanion(profile(8), 0), bad}));
    EXPECT_FALSE(failed.hasValue());
    EXPECT_EQ(ids(rows(db.profileAccessor().watchProfilesQuery())), (QList<qint64>{3, 1}));

    ok(putAllProfiles(db, {}));
    EXPECT_TRUE(rows(db.profileAccessor().watchProfilesQuery()).isEmpty());
}

TEST_F(AppDatabaseTest, AFailedSavepointRollsBackAloneInsideItsTransaction)
{
    auto result = runTask(db.write(kProfilesTable | kScriptsTable, [](DbWriter &w) {
        w.upsert(profileToCompanion(profile(1)));
        try {
            // The inner unit undoes its own work and lets the exception through. It has to be
            // caught inside the outer function, so that the outer unit can go on and commit:
            // profile 1 stays and profile 2 is gone.
            w.transaction([&] {
                w.upsert(profileToCompanion(profile(2)));
                throw std::runtime_error("inner unit fails");
            });
        } catch (const std::runtime_error &) {
        }
        // Written after the inner rollback, to show that the writer is still usable. Its value
        // becomes the result of the whole write.
        return w.upsert(scriptToCompanion(Script{5, "s", QDateTime::fromSecsSinceEpoch(10)}));
    }));
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(ids(rows(db.profileAccessor().watchProfilesQuery())), (QList<qint64>{1}));
    EXPECT_EQ(rows(db.scriptAccessor().selectScripts()).size(), 1);
}

TEST_F(AppDatabaseTest, StreamProvidersFollowTheirQueries)
{
    const ScopedOverride useDb(installedAppDatabase(), &db);
    const qint64 P = 100;
    ok(storeProfile(db, profile(P)));
    ok(putRule(db, Rule{1, "DOMAIN,a.com,DIRECT"}));
    {
        // The inner block ends the subscriptions and the container before the override is undone,
        // while the database is still there.
        ProviderContainer container;
        int announced = 0;
        Subscription effective = container.listen(addedRuleStreamProvider(P), [&](const auto &, const auto &) {
            ++announced;
        });
        Subscription disabled = container.listen(profileDisabledRuleIdsProvider(P), [](const auto &, const auto &) {});
        EXPECT_EQ(addedRuleStreamProvider(P).name(), "addedRuleStreamProvider(100)");
        ASSERT_TRUE(waitUntil([&] { return !container.read(addedRuleStreamProvider(P)).isLoading(); }));
        // The list is the profile's effective rules, so the global rule 1 is in it before anything
        // was added to P. Adding rule 2 and disabling rule 1 turns it into 2 alone.
        EXPECT_EQ(ids(container.read(addedRuleStreamProvider(P)).value()), QList<qint64>{1});

        ok(putRule(db, Rule{2, "DOMAIN,b.com,DIRECT"}, P, RuleScene::added));
        ok(disableRuleForProfile(db, P, 1));
        ASSERT_TRUE(waitUntil([&] {
            const auto v = container.read(profileDisabledRuleIdsProvider(P));
            return !v.isLoading() && v.value() == QList<qint64>{1};
        }));
        ASSERT_TRUE(waitUntil([&] { return ids(container.read(addedRuleStreamProvider(P)).value()) == QList<qint64>{2}; }));

        // A write that leaves the list as it was announces nothing.
        const int before = announced;
        ok(putScript(db, Script{5, "s", QDateTime::fromSecsSinceEpoch(10)}));
        // Rule 9 has no link, so no row changes, and a rerun of the query would give the same list
        // again.
        ok(updateRuleOrder(db, "k", 9));
        // Statements run in order, so this read lands after the reruns.
        auto barrier = runTask(db.profileAccessor().watchProfilesQuery().get());
        EXPECT_TRUE(barrier.hasValue());
        EXPECT_EQ(announced, before);
    }
}

// The pages' profile list is the database's, also in a container made before
// any database opened; a list set by hand gives way to the next stored one.
TEST(ProfileList, FollowsTheDatabase)
{
    bw::test::TempAppRoot root;
    auto stored = [](qint64 id) {
        Profile p;
        p.id = id;
        p.label = QStringLiteral("p%1").arg(id);
        p.url = QStringLiteral("https://example.invalid/%1").arg(id);
        return p;
    };
    auto ids = [](const QList<Profile> &profiles) {
        QList<qint64> out;
        for (const auto &p : profiles)
            out << p.id;
        return out;
    };
    ProviderContainer container;
    container.set(profilesProvider, QList<Profile>{stored(8)});
    EXPECT_EQ(ids(container.read(profilesProvider)), QList<qint64>{8});
    {
        AppDatabase db;
        // Declared after db, so the override is undone before the database it points to is
        // destroyed. The container outlives both.
        const ScopedOverride useDb(installedAppDatabase(), &db);
        EXPECT_TRUE(runTask(storeProfile(db, stored(1))).hasValue());
        EXPECT_TRUE(waitUntil([&] { return ids(container.read(profilesProvider)) == QList<qint64>{1}; }));

        // Empties the shown list but not the table. The next delivery is therefore the full stored
        // list, 1 and 2, and not just the profile written last.
        container.set(profilesProvider, QList<Profile>{});
        EXPECT_TRUE(runTask(storeProfile(db, stored(2))).hasValue());
        EXPECT_TRUE(waitUntil([&] { return ids(container.read(profilesProvider)) == (QList<qint64>{1, 2}); }));

        EXPECT_TRUE(runTask(db.deleteProfile(1)).hasValue());
        EXPECT_TRUE(waitUntil([&] { return ids(container.read(profilesProvider)) == QList<qint64>{2}; }));
    }
}

// A change set ahead of the database and written is not undone by the list a
// read queued before that write delivers: with one change following the last
// write's return, the page showed the older list for a moment, and a tap in
// that moment acted on it.
TEST(ProfileList, AChangeSetAheadIsNotUndoneByAnOlderRead)
{
    bw::test::TempAppRoot root;
    auto stored = [](qint64 id, const QString &label) {
        Profile p;
        p.id = id;
        p.label = label;
        p.url = QStringLiteral("https://example.invalid/%1").arg(id);
        return p;
    };
    ProviderContainer container;
    AppDatabase db;
    const ScopedOverride useDb(installedAppDatabase(), &db);
    QStringList shown;
    // Records the first label at each announcement, so a brief return to an older list leaves a
    // trace that reading the final value would miss.
    Subscription listening = container.listen(profilesProvider, [&](const auto &, const QList<Profile> &now) {
        shown << (now.isEmpty() ? QString() : now.first().label);
    });
    ASSERT_TRUE(runTask(storeProfile(db, stored(1, QStringLiteral("first")))).hasValue());
    ASSERT_TRUE(waitUntil([&] { return shown.endsWith(QStringLiteral("first")); }));

    qsizetype setAt = -1;
    // Both changes are made in one coroutine, so the second follows the first write's return
    // without another wait in between. The captures live in the lambda object, which lasts until
    // runTask has finished.
    runTask([&]() -> QCoro::Task<void> {
        container.set(profilesProvider, QList<Profile>{stored(1, QStringLiteral("second"))});
        EXPECT_TRUE((co_await storeProfile(db, stored(1, QStringLiteral("second")))).hasValue());
        // The watch's read of "second" is queued now; the next change goes in
        // behind it, as a tap right after the first change's write does.
        container.set(profilesProvider, QList<Profile>{stored(1, QStringLiteral("third"))});
        // Taken right after the change to "third" was announced, so the entry at setAt - 1 is that
        // announcement.
        setAt = shown.size();
        EXPECT_TRUE((co_await storeProfile(db, stored(1, QStringLiteral("third")))).hasValue());
    }());
    // Statements run in order: this read lands after every rerun.
    ASSERT_TRUE(runTask(db.profileAccessor().watchProfilesQuery().get()).hasValue());
    ASSERT_TRUE(waitUntil([&] { return container.read(profilesProvider).first().label == QLatin1String("third"); }));
    // Lets deliveries that are already posted reach the listener before the record is compared.
    QCoreApplication::processEvents();
    // From the announcement of "third" on, nothing else may follow. A late delivery of the older
    // read would show here as third, second, third.
    EXPECT_EQ(shown.mid(setAt - 1), QStringList{QStringLiteral("third")}) << shown.join(u' ').toStdString();
}
