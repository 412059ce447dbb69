// A profile's switched-off rules on the app database: the list shows each
// change at once, the rows follow without being waited for, and what the
// query delivers afterwards replaces the shown list.

#include "storage/db/app_database.h"
#include "storage/db/database_providers.h"
#include "storage/db/disabled_rule_ids.h"
#include "storage/db/profile_store.h"
#include "storage/db/sqlite_connection.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

constexpr qint64 P = 7;

class DisabledRuleIdsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile p;
        p.id = P;
        p.label = QStringLiteral("p");
        p.url = QStringLiteral("https://example.invalid/p");
        ASSERT_TRUE(runTask(storeProfile(db, p)).hasValue());
        for (qint64 id : {1, 2, 3})
            ASSERT_TRUE(runTask(putRule(db, Rule{id, QStringLiteral("DOMAIN,r%1.test,DIRECT").arg(id)})).hasValue());
    }

    // The stored "disabled" rows of the profile, by rule id in row order.
    QList<qint64> storedRows()
    {
        auto c = SqliteConnection::open(db.path());
        QList<qint64> ids;
        for (const SqlRow &row : c->query(QStringLiteral(
                 "SELECT rule_id FROM profile_rule_mapping WHERE profile_id = 7 AND scene = 'disabled' ORDER BY rowid")))
            ids.append(std::get<qint64>(row.first()));
        return ids;
    }
    AsyncValue<QList<qint64>> shown() { return container.read(profileDisabledRuleIdsProvider(P)); }
    bool delivered(const QList<qint64> &ids)
    {
        return waitUntil([&] { return shown().hasData() && shown().value() == ids && storedRows().size() == ids.size(); });
    }

    test::TempAppRoot root;
    AppDatabase db;
    const ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
    ProviderContainer container;
    DisabledRuleIdsNotifier notifier{container, db, P};
};

TEST_F(DisabledRuleIdsTest, ADisableShowsAtOnceAndItsRowFollows)
{
    EXPECT_EQ(notifier.currentDisabledRuleIds(), QList<qint64>()) << "nothing delivered yet";
    notifier.disableRule(2);
    EXPECT_EQ(notifier.currentDisabledRuleIds(), QList<qint64>{2});
    ASSERT_TRUE(delivered({2}));
    EXPECT_EQ(storedRows(), QList<qint64>{2});

    notifier.disableRule(2);
    EXPECT_EQ(notifier.currentDisabledRuleIds(), QList<qint64>{2});
    auto barrier = runTask(db.profileAccessor().watchProfilesQuery().get());
    ASSERT_TRUE(barrier.hasValue());
    EXPECT_EQ(storedRows(), QList<qint64>{2}) << "a second disable writes no second row";
}

TEST_F(DisabledRuleIdsTest, NewIdsGoFirstUntilTheStreamsOrderReplacesThem)
{
    notifier.disableRule(3);
    ASSERT_TRUE(delivered({3}));
    notifier.disableRule(1);
    EXPECT_EQ(notifier.currentDisabledRuleIds(), (QList<qint64>{1, 3}));
    // The query lists the links by key, highest first.
    ASSERT_TRUE(delivered({3, 1})) << "the stored order wins";

    // An id already listed keeps its place.
    notifier.setDisabledRuleIds({3, 2, 1});
    notifier.addDisabledRuleId(2);
    EXPECT_EQ(notifier.currentDisabledRuleIds(), (QList<qint64>{3, 2, 1}));
}

TEST_F(DisabledRuleIdsTest, EnablingRemovesTheIdAndDeletesTheRowEvenWhenUnlisted)
{
    ASSERT_TRUE(runTask(disableRuleForProfile(db, P, 1)).hasValue());
    ASSERT_TRUE(runTask(disableRuleForProfile(db, P, 2)).hasValue());
    ASSERT_TRUE(delivered({2, 1}));

    notifier.enableRule(1);
    EXPECT_EQ(notifier.currentDisabledRuleIds(), QList<qint64>{2});
    ASSERT_TRUE(delivered({2}));

    // A list that lacks the id (set by hand here) still has its row deleted.
    notifier.setDisabledRuleIds({});
    notifier.enableRule(2);
    EXPECT_EQ(notifier.currentDisabledRuleIds(), QList<qint64>());
    ASSERT_TRUE(delivered({}));
    EXPECT_EQ(storedRows(), QList<qint64>());
}

} // namespace
} // namespace bw
