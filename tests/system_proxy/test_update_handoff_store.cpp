/*
 * Exercises the update handoff store against in-memory preferences and a fake clock, and then its
 * parser for the installer's result marker. Settlements recorded before an initialise call wait in
 * a small buffer; initialisation then attaches them to an attempt, files them as unassociated or
 * discards them. Writes are queued, so a test has to wait for the flush before it reads the stored
 * text back. The parser tests need no store: they pass a marker, a fixed time and a digest
 * function and compare the resulting attempt.
 */
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/update_handoff_store.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

QString key()
{
    return QString::fromLatin1(kHandoffRecordKey);
}

InstallAttempt attempt(const QString &id, const QDateTime &created)
{
    InstallAttempt a;
    a.attemptId = id;
    a.createdAt = created.toUTC();
    a.install.rawStatus = QStringLiteral("ok");
    a.install.evidence = MacosInstallEvidence::committed;
    a.install.authorizationCommandEvidence = MacosAuthorizationCommandEvidence::commandReportedOk;
    return a;
}

// A store whose reads fail, as a damaged or locked file would.
class UnreadablePreferences final : public Preferences
{
public:
    explicit UnreadablePreferences(Preferences &inner) : m_inner(inner) {}
    bool contains(const QString &key) const override { return m_inner.contains(key); }
    QStringList keys() const override { return m_inner.keys(); }
    // Just the text read throws. The other calls reach the inner store, so contains still reports
    // the key and an unwanted write would show in the inner store's write count.
    std::optional<QString> getString(const QString &) const override { throw std::runtime_error("disk gone"); }
    std::optional<qint64> getInt(const QString &key) const override { return m_inner.getInt(key); }
    std::optional<double> getDouble(const QString &key) const override { return m_inner.getDouble(key); }
    std::optional<bool> getBool(const QString &key) const override { return m_inner.getBool(key); }
    std::optional<QStringList> getStringList(const QString &key) const override { return m_inner.getStringList(key); }
    bool setString(const QString &key, const QString &value) override { return m_inner.setString(key, value); }
    bool setInt(const QString &key, qint64 value) override { return m_inner.setInt(key, value); }
    bool setDouble(const QString &key, double value) override { return m_inner.setDouble(key, value); }
    bool setBool(const QString &key, bool value) override { return m_inner.setBool(key, value); }
    bool setStringList(const QString &key, const QStringList &value) override
    {
        return m_inner.setStringList(key, value);
    }
    bool remove(const QString &key) override { return m_inner.remove(key); }

private:
    Preferences &m_inner;
};

QStringList ids(const QList<SystemProxySettlement> &list)
{
    QStringList out;
    for (const auto &s : list)
        out.append(s.settlementId);
    return out;
}

// The clock and preferences are declared before the overrides that install them, and the store
// comes last. So the store is built with both in place and destroyed while they are still
// installed.
class HandoffStoreTest : public ::testing::Test
{
protected:
    SystemProxySettlement skip(const QString &id)
    {
        return makeG1SkipSettlement(id, m_clock.localNow(), 7890, std::nullopt);
    }
    // Lets the queued writer run.
    void settle()
    {
        // Both flags are needed: a flush that has left the queue may still be writing.
        ASSERT_TRUE(waitUntil([&] { return !m_store.flushScheduled() && !m_store.flushInFlight(); }));
    }
    MacosUpdateHandoffRecord stored()
    {
        const auto text = m_prefs.getString(key());
        EXPECT_TRUE(text);
        const auto r = decodeHandoffRecord(text.value_or(QString()));
        // The streamed text is evaluated on failure alone, so error() is not read from a
        // successful result. An undecodable record fails the test here and the caller goes on with
        // a default one.
        EXPECT_TRUE(r) << r.error().toStdString();
        return r ? *r : MacosUpdateHandoffRecord();
    }
    QDateTime daysAgo(int days) { return m_clock.localNow().addDays(-days); }

    FakeClock m_clock;
    MemoryPreferences m_prefs;
    const ScopedOverride<Clock *> m_useClock{installedClock(), &m_clock};
    const ScopedOverride<Preferences *> m_usePrefs{installedPreferences(), &m_prefs};
    MacosUpdateHandoffStore m_store;
};

} // namespace

TEST_F(HandoffStoreTest, SettlementsBeforeInitialisationFollowTheAttempt)
{
    // The buffer holds three settlements, so the fourth costs one: 4 recorded, 3 kept, 1 counted
    // as dropped. Nothing may reach the preferences before the store knows whether an attempt
    // exists.
    for (const char *id : {"1", "2", "3", "4"})
        m_store.recordProxySettlement(skip(QString::fromLatin1(id)));
    EXPECT_EQ(m_store.bufferedSettlements().size(), 3);
    EXPECT_EQ(m_store.droppedBeforeInit(), 1);
    EXPECT_FALSE(m_prefs.contains(key()));

    m_store.initializeFromMarker(attempt(QStringLiteral("sha256:ab"), m_clock.localNow()));
    // A second initialisation must not undo the first: the attempt stays and noUpdatePending
    // remains false.
    m_store.initializeNoMarker(false);
    settle();
    const MacosUpdateHandoffRecord r = stored();
    ASSERT_EQ(r.attempts.size(), 1);
    EXPECT_EQ(r.attempts[0].settlements.size(), 3);
    EXPECT_EQ(r.attempts[0].droppedSettlementCount, 1);
    EXPECT_FALSE(m_store.noUpdatePending());

    // Later settlements join the same attempt.
    m_store.recordProxySettlement(skip(QStringLiteral("5")));
    settle();
    // The attempt already holds three settlements, so the fifth pushes one out and adds to the
    // count carried over from the buffer: 1 + 1 = 2.
    EXPECT_EQ(stored().attempts[0].droppedSettlementCount, 2);
    EXPECT_GT(stored().revision, r.revision);
}

TEST_F(HandoffStoreTest, WithoutAPendingUpdateNothingIsWritten)
{
    m_store.recordProxySettlement(skip(QStringLiteral("1")));
    m_store.initializeNoMarker(false);
    // Once the store knows that no update is pending, later settlements are discarded just like
    // the one buffered before.
    m_store.recordProxySettlement(skip(QStringLiteral("2")));
    settle();
    EXPECT_TRUE(m_store.noUpdatePending());
    EXPECT_EQ(m_prefs.writeCount(), 0);

    // The same call with true keeps the settlement, although there is no attempt to attach it to,
    // and writes it under unassociated. This takes a fresh store because the fixture's one is
    // already initialised.
    MacosUpdateHandoffStore unusable;
    unusable.recordProxySettlement(skip(QStringLiteral("3")));
    unusable.initializeNoMarker(true);
    ASSERT_TRUE(waitUntil([&] { return m_prefs.contains(key()); }));
    EXPECT_EQ(ids(stored().unassociated), QStringList{QStringLiteral("3")});
}

TEST_F(HandoffStoreTest, AStoredRecordThatCannotBeReadIsNeverOverwritten)
{
    // Three ways to be unreadable: broken syntax, another schema version, and well-formed JSON of
    // the known version whose updated_at is 70000 digits long.
    const QString rows[] = {
        QStringLiteral("{not json"),
        QStringLiteral(R"({"schema_version":2})"),
        QStringLiteral(R"({"schema_version":1,"attempts":[],"unassociated":[],"updated_at":")") +
            QString(70000, QLatin1Char('9')) + QStringLiteral("\"}"),
    };
    for (const QString &text : rows) {
        SCOPED_TRACE(text.left(40).toStdString());
        ASSERT_TRUE(m_prefs.setString(key(), text));
        // Seeding the text is itself a write, so the log is cleared before the store's writes are
        // counted.
        m_prefs.clearWriteLog();
        MacosUpdateHandoffStore store;
        store.initializeNoMarker(true);
        store.recordProxySettlement(skip(QStringLiteral("a")));
        store.recordProxySettlement(skip(QStringLiteral("b")));
        ASSERT_TRUE(waitUntil([&] { return !store.flushScheduled(); }));
        EXPECT_EQ(store.persistProblem(), MacosUpdateHandoffStore::PersistProblem::corrupt);
        EXPECT_FALSE(store.persistProblemReason().isEmpty());
        EXPECT_EQ(m_prefs.writeCount(), 0);
        EXPECT_EQ(*m_prefs.getString(key()), text);
        // The store goes on collecting in memory although it refuses to write, so both settlements
        // are still there for a reader of record().
        ASSERT_TRUE(store.record());
        EXPECT_EQ(store.record()->unassociated.size(), 2);
    }
}

TEST_F(HandoffStoreTest, AFailedReadKeepsTheStoredRecordToo)
{
    ASSERT_TRUE(m_prefs.setString(key(), QStringLiteral("{}")));
    m_prefs.clearWriteLog();
    UnreadablePreferences unreadable(m_prefs);
    const ScopedOverride<Preferences *> use(installedPreferences(), &unreadable);
    m_store.initializeNoMarker(true);
    m_store.recordProxySettlement(skip(QStringLiteral("a")));
    settle();
    // The stored "{}" is never seen because the read throws, so the problem is readFailed and not
    // corrupt. In both cases the stored text is left alone and the new settlement stays in memory.
    EXPECT_EQ(m_store.persistProblem(), MacosUpdateHandoffStore::PersistProblem::readFailed);
    EXPECT_EQ(m_prefs.writeCount(), 0);
    ASSERT_TRUE(m_store.record());
    EXPECT_EQ(m_store.record()->unassociated.size(), 1);
}

TEST_F(HandoffStoreTest, AttemptsAreUpsertedAndCappedAroundTheCurrentOne)
{
    struct Row
    {
        const char *name;
        int currentAgeDays;
        const char *expectedIds;
    };
    // Three attempts fit, listed by creation time. With a new attempt of age 0, "a" at 9 days is
    // the oldest and goes. With the current attempt at 10 days, that one is the oldest but is
    // exempt, so "a" goes again and "now" comes first.
    const Row rows[] = {
        {"a new attempt pushes out the oldest", 0, "b,c,now"},
        {"the current attempt survives being the oldest", 10, "now,b,c"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MacosUpdateHandoffRecord before;
        // The seeded revision lets the wait below tell the store's own write from the seed: a
        // value above 7 can come from the store alone.
        before.revision = 7;
        before.updatedAt = m_clock.localNow().toUTC();
        before.attempts = {attempt(QStringLiteral("a"), daysAgo(9)), attempt(QStringLiteral("b"), daysAgo(8)),
                           attempt(QStringLiteral("c"), daysAgo(7))};
        ASSERT_TRUE(m_prefs.setString(key(), *encodeHandoffRecordChecked(before)));
        MacosUpdateHandoffStore store;
        store.initializeFromMarker(attempt(QStringLiteral("now"), daysAgo(row.currentAgeDays)));
        // stored() decodes the text on each poll, which works before the flush too because the
        // seed is a valid record.
        ASSERT_TRUE(waitUntil([&] { return stored().revision > 7; }));
        const MacosUpdateHandoffRecord r = stored();
        QStringList got;
        for (const InstallAttempt &a : r.attempts)
            got.append(a.attemptId);
        EXPECT_EQ(got.join(QLatin1Char(',')), QString::fromLatin1(row.expectedIds));
        EXPECT_EQ(r.droppedAttemptCount, 1);
    }

    // The same marker read again replaces the attempt but keeps what it
    // collected.
    MacosUpdateHandoffRecord before;
    InstallAttempt known = attempt(QStringLiteral("same"), daysAgo(1));
    known.settlements = {skip(QStringLiteral("kept"))};
    // The seed carries one settlement and a drop count of 4, neither of which the second reading
    // of the marker has. Finding both afterwards shows that they were merged from the stored
    // attempt.
    known.droppedSettlementCount = 4;
    before.attempts = {known};
    ASSERT_TRUE(m_prefs.setString(key(), *encodeHandoffRecordChecked(before)));
    MacosUpdateHandoffStore store;
    InstallAttempt again = attempt(QStringLiteral("same"), daysAgo(1));
    again.install.helperLog = QStringLiteral("second read");
    store.initializeFromMarker(again);
    ASSERT_TRUE(waitUntil([&] { return stored().revision > 0; }));
    const InstallAttempt after = stored().attempts.value(0);
    EXPECT_EQ(after.install.helperLog, QStringLiteral("second read"));
    EXPECT_EQ(after.droppedSettlementCount, 4);
    EXPECT_EQ(after.settlements.size(), 1);
}

TEST_F(HandoffStoreTest, RefusedWritesAreLoggedAndRetriedWithTheNextChange)
{
    m_prefs.refuseWrites(true);
    m_store.initializeNoMarker(true);
    m_store.recordProxySettlement(skip(QStringLiteral("1")));
    // The queue comes to rest although the write was refused, so a refusal alone does not keep the
    // store trying. It is the second settlement that triggers the next write.
    settle();
    EXPECT_FALSE(m_prefs.contains(key()));
    m_prefs.refuseWrites(false);
    m_store.recordProxySettlement(skip(QStringLiteral("2")));
    settle();
    // Two entries show that the first settlement was kept in memory through the refusal and
    // written together with the second.
    EXPECT_EQ(stored().unassociated.size(), 2);
}

// The installer's result marker as an install attempt.
namespace {

// A fixed time in UTC, passed to the parser as its current time, keeps the expected dates
// independent of the machine's clock and time zone.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);

// Builds the digest from the length alone, so the expected id can be worked out by hand: the 12
// bytes of "marker bytes" give "digest:12".
QString digestOf(const QByteArray &bytes)
{
    return QStringLiteral("digest:") + QString::number(bytes.size());
}

// The parsed marker and its bytes are separate arguments. The bytes supply the digest and the
// recorded length, so they need not be the marker's own text here.
InstallAttempt parsed(const Json &marker, const QByteArray &bytes = "{}")
{
    return MacosUpdateHandoffStore::parseHelperCommandResult(marker, kNow, bytes, digestOf);
}

} // namespace

TEST(HelperCommandResultAttempt, TextsAreCutAtTheirLimitsWithoutPartingASurrogatePair)
{
    // A pair straddling the status limit: the cut falls one unit earlier.
    const QString status = QString(63, u'a') + QString::fromUtf8("😀") + QStringLiteral("tail");
    // err is one unit over its limit of 1024 while backup sits right on it, so err is listed as
    // cut and backup is not. queued_at lies an hour in the future and is listed too, although no
    // text was shortened.
    Json marker = {{"status", toStd(status)},
                   {"err", std::string(1025, 'e')},
                   {"backup", std::string(1024, 'b')},
                   {"expected_version", std::string(200, 'v')},
                   {"helper_log", std::string(1030, 'l')},
                   {"queued_at", kNow.toSecsSinceEpoch() + 3600}};
    const InstallAttempt a = parsed(marker, "marker bytes");
    EXPECT_EQ(a.install.rawStatus, QString(63, u'a'));
    EXPECT_EQ(a.install.error.size(), 1024);
    EXPECT_EQ(a.install.backup.size(), 1024);
    EXPECT_EQ(a.install.expectedVersion.size(), 128);
    EXPECT_EQ(a.install.helperLog.size(), 1024);
    // The comparison includes the order of the names, so a change in the order in which the parser
    // handles the fields fails here.
    EXPECT_EQ(a.install.truncatedFields,
              (QStringList{"status", "queued_at", "err", "expected_version", "helper_log"}));
    EXPECT_EQ(a.attemptId, "digest:12");
    EXPECT_EQ(a.install.markerByteLength, 12);

    // Right at a limit nothing is cut; a member that is not text is empty.
    const InstallAttempt b = parsed(Json{{"status", std::string(64, 's')}, {"err", 5}, {"helper_log", nullptr}});
    EXPECT_EQ(b.install.rawStatus.size(), 64);
    EXPECT_TRUE(b.install.error.isEmpty());
    EXPECT_TRUE(b.install.truncatedFields.isEmpty());
}

TEST(HelperCommandResultAttempt, TheQueuedTimeDatesTheAttemptOnlyWithinTheLastTwoWeeks)
{
    const qint64 now = kNow.toSecsSinceEpoch();
    struct Case
    {
        Json queued;
        qint64 rawQueued;
        QDateTime created;
        bool flagged;
    };
    // A usable time dates the attempt; otherwise the creation time falls back to now. Times in the
    // future or 15 days old, a day past the limit, are also flagged. Zero and negative values are
    // kept raw without a flag. Digits in a string count as a number, while "soon" and the
    // floating-point 1.5e9 read as 0.
    const Case cases[] = {
        {now - 600, now - 600, kNow.addSecs(-600), false},
        {toStd(QString::number(now - 60)), now - 60, kNow.addSecs(-60), false},
        {now + 3600, now + 3600, kNow, true},
        {now - 15 * 86400, now - 15 * 86400, kNow, true},
        {0, 0, kNow, false},
        {-5, -5, kNow, false},
        {"soon", 0, kNow, false},
        {1.5e9, 0, kNow, false},
        {8640000000001, 8640000000001, kNow, true},
    };
    for (const Case &c : cases) {
        const InstallAttempt a = parsed(Json{{"status", "ok"}, {"queued_at", c.queued}});
        SCOPED_TRACE(c.queued.dump());
        EXPECT_EQ(a.install.queuedAt, c.rawQueued);
        EXPECT_EQ(a.createdAt, c.created);
        EXPECT_EQ(a.install.truncatedFields.contains("queued_at"), c.flagged);
        // contains would also pass if the name were added twice, so the count is checked as well.
        EXPECT_EQ(a.install.truncatedFields.count("queued_at"), c.flagged ? 1 : 0);
    }
}

TEST(HelperCommandResultAttempt, TheStatusDecidesTheEvidenceAndTheBuildIsReadLeniently)
{
    // A failed chown still counts as committed, whereas a failed mv or a parent that is still
    // alive means the new bundle did not take its place. After a failed cp the outcome is left
    // open.
    const std::pair<const char *, MacosInstallEvidence> statuses[] = {
        {"ok", MacosInstallEvidence::committed},
        {"chown_failed", MacosInstallEvidence::committed},
        {"mv_failed", MacosInstallEvidence::notCommitted},
        {"parent_alive", MacosInstallEvidence::notCommitted},
        {"cp_failed", MacosInstallEvidence::unknown},
    };
    for (const auto &[status, evidence] : statuses) {
        const InstallAttempt a = parsed(Json{{"status", status}});
        EXPECT_EQ(a.install.evidence, evidence) << status;
        // The expected value comes from authorizationEvidenceFor itself, so this checks that the
        // parser agrees with that function and not which value a status has.
        EXPECT_EQ(a.install.authorizationCommandEvidence, authorizationEvidenceFor(QString::fromLatin1(status)));
    }
    EXPECT_EQ(parsed(Json{{"expected_build", "130"}}).install.expectedBuild, 130);
    EXPECT_EQ(parsed(Json{{"expected_build", 131}}).install.expectedBuild, 131);
    // Trailing letters make the whole text invalid: "13x" gives 0 and not 13.
    EXPECT_EQ(parsed(Json{{"expected_build", "13x"}}).install.expectedBuild, 0);
    // What the attempt becomes is a record the journal's own reader accepts.
    MacosUpdateHandoffRecord record;
    record.attempts = {parsed(Json{{"status", "chmod_failed"}, {"queued_at", kNow.toSecsSinceEpoch()}})};
    record.updatedAt = kNow;
    const auto text = encodeHandoffRecordChecked(record);
    ASSERT_TRUE(text);
    EXPECT_TRUE(decodeHandoffRecord(*text)) << decodeHandoffRecord(*text).error().toStdString();
}
