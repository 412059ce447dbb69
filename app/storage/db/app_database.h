#pragma once

// The app database: one SQLite file, "database.sqlite" in the application-
// support directory, reached through one connection that lives on its own
// worker thread. Callers on the UI loop await their results.
//
// The connection is lazy: the first statement runs the open guard (marker,
// header probe, quarantine), then opens the file and creates or checks the
// schema. Every statement waits for that. An open that fails fails every
// statement queued behind it with the same error; a file that could not be
// read is tried again at the next statement, a version change is not.
//
// Writes run in one transaction each and announce the tables they changed;
// watched queries over those tables then run again and deliver new lists. A
// deletion in profiles or rules also announces profile_rule_mapping, and
// removes the links that referred to the deleted rows (the schema declares
// ON DELETE CASCADE for them).

#include "models/records/profile.h"
#include "platform/background.h"
#include "platform/replaceable.h"
#include "storage/db/database_guard.h"
#include "storage/db/database_schema.h"
#include "storage/db/database_rows.h"
#include "storage/db/profile_store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

enum class DatabaseErrorKind {
    // The file could not be read (permission, a lock held elsewhere); it was
    // left untouched and the open can be tried again.
    unreadable,
    // The stored schema version has no upgrade; quarantined at next launch.
    versionChange,
    // SQLite or a stored value failed the statement.
    statement,
};

struct DatabaseError
{
    DatabaseErrorKind kind = DatabaseErrorKind::statement;
    QString message;
};

template <class T>
using DbResult = Expected<T, DatabaseError>;

// Tables as announced by writes and read by queries.
enum DbTable : unsigned {
    kProfilesTable = 1,
    kScriptsTable = 2,
    kRulesTable = 4,
    kRuleMappingTable = 8,
};
using DbTables = unsigned;

// The write side of one transaction, on the worker. Each call is one
// statement; nested transaction() calls become savepoints, so a failing inner
// unit rolls back alone when the caller catches its exception.
class DbWriter final
{
public:
    explicit DbWriter(SqliteConnection &connection) : m_db(connection) {}

    // INSERT of the given columns, updating them on a key conflict; the row
    // id SQLite reports as last inserted afterwards.
    qint64 upsert(const ProfilesCompanion &row);
    qint64 upsert(const ScriptsCompanion &row);
    qint64 upsert(const RulesCompanion &row);
    qint64 upsert(const ProfileRuleLinksCompanion &row);

    // Deletes by id; an empty list deletes nothing. Results count rows.
    qint64 deleteProfiles(const QList<qint64> &ids);
    // Deletes every profile whose id is not in the list (all for an empty one).
    qint64 deleteProfilesExcept(const QList<qint64> &ids);
    qint64 deleteScripts(const QList<qint64> &ids);
    qint64 deleteScriptsExcept(const QList<qint64> &ids);
    qint64 deleteRules(const QList<qint64> &ids);
    qint64 deleteRuleLink(const QString &key);
    qint64 updateRuleLinkOrder(const QString &orderKey, qint64 ruleId, std::optional<qint64> profileId,
                               std::optional<RuleScene> scene);

    template <class F>
    auto transaction(F &&fn) -> decltype(fn())
    {
        return m_db.transaction(std::forward<F>(fn));
    }
    SqliteConnection &connection() { return m_db; }
    // The tables the calls above changed; a deletion in profiles or rules
    // counts as a change of profile_rule_mapping too.
    DbTables touched() const { return m_touched; }

private:
    qint64 upsertWrite(const TableWrite &write);
    qint64 deleteByIds(const QString &table, const QList<qint64> &ids, bool except);

    SqliteConnection &m_db;
    DbTables m_touched = 0;
};

class AppDatabase;

// A watched query's subscription; dropping it stops the deliveries.
class DbWatch final
{
public:
    DbWatch() = default;
    ~DbWatch();
    DbWatch(DbWatch &&other) noexcept;
    DbWatch &operator=(DbWatch &&other) noexcept;
    DbWatch(const DbWatch &) = delete;
    DbWatch &operator=(const DbWatch &) = delete;

    void cancel();

    struct Entry;

private:
    friend class AppDatabase;
    explicit DbWatch(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    std::shared_ptr<Entry> m_entry;
};

// One read query: run once, or watched (delivered now and again after every
// write that touches a table it reads).
template <class T>
class DbQuery
{
public:
    using Rows = QList<T>;
    using Runner = std::function<Rows(SqliteConnection &)>;

    DbQuery(AppDatabase *db, DbTables tables, Runner runner)
        : m_db(db), m_tables(tables), m_runner(std::move(runner))
    {
    }

    QCoro::Task<DbResult<Rows>> get() const;
    [[nodiscard]] DbWatch watch(std::function<void(DbResult<Rows>)> onResult) const;
    DbTables tables() const { return m_tables; }

private:
    AppDatabase *m_db;
    DbTables m_tables;
    Runner m_runner;
};

class ProfileAccessor final
{
public:
    explicit ProfileAccessor(AppDatabase *db) : m_db(db) {}
    // Every profile, by `order` ascending with the unordered last, then by id.
    DbQuery<Profile> watchProfilesQuery() const;

private:
    AppDatabase *m_db;
};

class ScriptAccessor final
{
public:
    explicit ScriptAccessor(AppDatabase *db) : m_db(db) {}
    DbQuery<Script> selectScripts() const;

private:
    AppDatabase *m_db;
};

class RuleLinkAccessor final
{
public:
    explicit RuleLinkAccessor(AppDatabase *db) : m_db(db) {}
    // Without a profile: the global list (the scene is then ignored). With
    // one: its links in that scene (scene NULL without one). By the link's
    // order key descending, then its key descending; unkeyed links last.
    DbQuery<Rule> selectLinkedRules(std::optional<qint64> profileId = std::nullopt,
                                    std::optional<RuleScene> scene = std::nullopt) const;
    // The rules in force for a profile: the global ones it did not switch
    // off, then its added ones.
    DbQuery<Rule> selectEffectiveRules(qint64 profileId) const;

private:
    AppDatabase *m_db;
};

class AppDatabase final : public ProfileStore
{
public:
    explicit AppDatabase(QString path = databaseFilePath(), HeaderProbeFunction probe = probeSqliteHeader);
    ~AppDatabase() override;
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    const QString &path() const { return m_path; }

    const ProfileAccessor &profileAccessor() const { return m_profiles; }
    const ScriptAccessor &scriptAccessor() const { return m_scripts; }
    const RuleLinkAccessor &ruleLinkAccessor() const { return m_ruleLinks; }

    // Runs fn(connection) on the worker once the connection is open.
    template <class F, class R = std::invoke_result_t<F &, SqliteConnection &>>
    QCoro::Task<DbResult<R>> read(F fn);
    // Runs fn(writer) inside one transaction (all or nothing) and, when it
    // succeeds, announces the tables the writer changed plus those named
    // (for statements run on writer.connection() directly). A batch is such
    // a unit.
    template <class F, class R = std::invoke_result_t<F &, DbWriter &>>
    QCoro::Task<DbResult<R>> write(DbTables tables, F fn);

    // Registers a watch and runs it at once; it runs again after each
    // announcement of one of its tables. rerun gets the watch's own entry.
    using Rerun = std::function<void(std::weak_ptr<DbWatch::Entry>)>;
    [[nodiscard]] DbWatch watch(DbTables tables, Rerun rerun);

    // ProfileStore.
    QCoro::Task<StoreResult<qint64>> upsertProfile(ProfilesCompanion row) override;
    QCoro::Task<StoreResult<bool>> upsertProfiles(QList<ProfilesCompanion> rows) override;
    QCoro::Task<StoreResult<bool>> replaceAllProfiles(QList<ProfilesCompanion> rows) override;
    QCoro::Task<StoreResult<int>> deleteProfile(qint64 id) override;
    QCoro::Task<StoreResult<qint64>> upsertScript(ScriptsCompanion row) override;
    QCoro::Task<StoreResult<int>> deleteScript(qint64 id) override;
    QCoro::Task<StoreResult<qint64>> upsertRuleWithLink(RulesCompanion rule, ProfileRuleLinksCompanion link) override;
    QCoro::Task<StoreResult<int>> deleteRules(QList<qint64> ids) override;
    QCoro::Task<StoreResult<qint64>> upsertRuleLink(ProfileRuleLinksCompanion link) override;
    QCoro::Task<StoreResult<bool>> deleteRuleLink(QString key) override;
    QCoro::Task<StoreResult<int>> updateRuleLinkOrder(QString orderKey, qint64 ruleId, std::optional<qint64> profileId,
                                                      std::optional<RuleScene> scene) override;

    // Worker-side state; only jobs on the worker touch it.
    struct Core;

private:
    using WatchList = std::vector<std::shared_ptr<DbWatch::Entry>>;

    void startOpenIfNeeded();
    // Static so that a write finishing after the database went is harmless.
    static void announce(const std::shared_ptr<WatchList> &watches, DbTables tables);
    // A write of these tables was queued: what the watches over them are
    // reading now is older than it.
    static void noteQueuedWrite(const WatchList &watches, DbTables tables);
    template <class T>
    static QCoro::Task<StoreResult<T>> asStore(QCoro::Task<DbResult<T>> task);
    static std::optional<DatabaseError> ensureOpen(Core &core);
    static DatabaseError statementError(const std::exception &e);
    // An unreadable file is checked again by the next statement.
    template <class R>
    static void rearmGuardAfter(const DbResult<R> &result, bool &guardQueued)
    {
        if (!result.hasValue() && result.error().kind == DatabaseErrorKind::unreadable)
            guardQueued = false;
    }

    QString m_path;
    std::shared_ptr<Core> m_core;
    // Declared after the state its jobs hold, destroyed before it.
    std::unique_ptr<BackgroundWorker> m_worker;
    // Shared with pending statements, which may finish after the database went.
    std::shared_ptr<bool> m_guardQueued = std::make_shared<bool>(false);
    std::shared_ptr<WatchList> m_watches = std::make_shared<WatchList>();
    ProfileAccessor m_profiles{this};
    ScriptAccessor m_scripts{this};
    RuleLinkAccessor m_ruleLinks{this};
};

// The process-wide database, created on first use. Tests install their own
// (not owned).
AppDatabase &appDatabase();
inline Replaceable<AppDatabase *> &installedAppDatabase() { return processWideSlot<AppDatabase *>(); }

// The text a ProfileStore caller sees.
inline QString databaseErrorText(const DatabaseError &e) { return e.message; }

// ---------------------------------------------------------------------------

struct DbWatch::Entry
{
    DbTables tables = 0;
    std::function<void(std::weak_ptr<Entry>)> rerun;
    bool active = true;
    // Writes of these tables queued so far. A read that saw this count change
    // while it ran missed one of them, and the write reruns the watch.
    quint64 writesQueued = 0;
};

struct AppDatabase::Core
{
    QString path;
    HeaderProbeFunction probe;
    std::unique_ptr<SqliteConnection> connection;
    // Set by a guard run that found the file unreadable; cleared by the next.
    std::optional<DatabaseError> guardError;
    // A version change keeps failing the open for the rest of the run.
    std::optional<DatabaseError> stickyError;
    qint64 openWallMs = 0;
};

template <class F, class R>
QCoro::Task<DbResult<R>> AppDatabase::read(F fn)
{
    startOpenIfNeeded();
    auto job = [core = m_core, fn = std::move(fn)]() mutable -> DbResult<R> {
        if (auto error = ensureOpen(*core))
            return unexpected(*error);
        try {
            return fn(*core->connection);
        } catch (const std::exception &e) {
            return unexpected(statementError(e));
        }
    };
    auto guardQueued = m_guardQueued;
    DbResult<R> result = co_await m_worker->run(std::move(job));
    rearmGuardAfter(result, *guardQueued);
    co_return result;
}

template <class F, class R>
QCoro::Task<DbResult<R>> AppDatabase::write(DbTables tables, F fn)
{
    startOpenIfNeeded();
    auto touched = std::make_shared<std::atomic<DbTables>>(tables);
    auto job = [core = m_core, fn = std::move(fn), touched]() mutable -> DbResult<R> {
        if (auto error = ensureOpen(*core))
            return unexpected(*error);
        try {
            DbWriter writer(*core->connection);
            R value = core->connection->transaction([&] { return fn(writer); });
            touched->fetch_or(writer.touched());
            return value;
        } catch (const std::exception &e) {
            return unexpected(statementError(e));
        }
    };
    auto watches = m_watches;
    auto guardQueued = m_guardQueued;
    // A read already queued runs before this write; a caller that set its
    // change ahead of the database would see it undone by that older result.
    noteQueuedWrite(*watches, tables);
    DbResult<R> result = co_await m_worker->run(std::move(job));
    rearmGuardAfter(result, *guardQueued);
    // A failed write changed nothing, but the watches whose reads it made
    // stale still read again.
    announce(watches, result.hasValue() ? touched->load() : tables);
    co_return result;
}

template <class T>
QCoro::Task<DbResult<QList<T>>> DbQuery<T>::get() const
{
    co_return co_await m_db->read(m_runner);
}

namespace db_detail {
template <class T>
QCoro::Task<> deliverWatch(AppDatabase *db, std::function<QList<T>(SqliteConnection &)> runner,
                           std::weak_ptr<DbWatch::Entry> entry, std::shared_ptr<quint64> latest, quint64 seq,
                           std::shared_ptr<std::function<void(DbResult<QList<T>>)>> onResult)
{
    const quint64 writesBefore = entry.lock() ? entry.lock()->writesQueued : 0;
    DbResult<QList<T>> result = co_await db->read(std::move(runner));
    auto alive = entry.lock();
    // Reruns finish in order on the one worker; a newer one may already have
    // delivered only if this one was overtaken, so drop anything older. A
    // write queued meanwhile is not in this result either: its own rerun
    // delivers.
    if (!alive || !alive->active || seq != *latest || alive->writesQueued != writesBefore)
        co_return;
    (*onResult)(std::move(result));
}
} // namespace db_detail

template <class T>
DbWatch DbQuery<T>::watch(std::function<void(DbResult<Rows>)> onResult) const
{
    auto callback = std::make_shared<std::function<void(DbResult<Rows>)>>(std::move(onResult));
    auto latest = std::make_shared<quint64>(0);
    AppDatabase *db = m_db;
    Runner runner = m_runner;
    return db->watch(m_tables, [db, runner, callback, latest](std::weak_ptr<DbWatch::Entry> entry) {
        const quint64 seq = ++*latest;
        db_detail::deliverWatch<T>(db, runner, std::move(entry), latest, seq, callback);
    });
}

} // namespace bw
