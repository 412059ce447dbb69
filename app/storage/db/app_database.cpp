/*
 * Carries statements from the UI loop to one SQLite connection on a single worker thread and
 * brings their results back. The first statement queues a guard job ahead of itself, and each
 * later job goes through ensureOpen, which opens the connection once and keeps it in the shared
 * Core. A write runs in a transaction through DbWriter, which collects the tables it touched; back
 * on the caller's side those tables are announced and the watches reading them query again.
 * Because the one worker runs jobs in queue order, the guard, reads and writes need no locks among
 * themselves. The store methods at the end wrap such writes and reduce errors to their text.
 */
#include "storage/db/app_database.h"

#include "models/records/app_log.h"
#include "models/state/startup_stage_record.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "storage/db/database_providers.h"
#include "storage/db/database_schema.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace bw {

// ---------------------------------------------------------------------------
// DbWriter

namespace {

// The database file 0600 in a 0700 directory before SQLite opens it; a
// companion left by an earlier run is narrowed too.
IoResult keepDatabasePrivate(const QString &path)
{
    if (IoResult file = ensurePrivateFile(path); !file)
        return file;
    // SQLite names its companions by appending to the whole file name, as in database.sqlite-wal.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        if (IoResult companion = ensurePrivateFile(path + QLatin1String(suffix), false); !companion)
            return companion;
    return IoResult::success();
}

QString quoted(const QString &column)
{
    // Quoting is needed because "order" is both a column here and an SQL keyword. The name is
    // wrapped as it stands, so it must not contain a quote itself.
    return QLatin1Char('"') + column + QLatin1Char('"');
}

QString placeholders(qsizetype n)
{
    // One mark per value: 3 gives "?, ?, ?" and 0 gives an empty string, which the callers must
    // not put inside IN ().
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1String(", "));
}

QList<SqlValue> idValues(const QList<qint64> &ids)
{
    QList<SqlValue> values;
    values.reserve(ids.size());
    for (qint64 id : ids)
        values.append(id);
    return values;
}

} // namespace

qint64 DbWriter::upsertWrite(const TableWrite &write)
{
    QStringList columns;
    QStringList updates;
    QList<SqlValue> values;
    for (const ColumnWrite &c : write.columns) {
        columns << quoted(c.column);
        values << c.value;
        // The key decides the conflict and so is never among the updated columns. For "id" and
        // "order" in profiles the statement becomes INSERT INTO "profiles" ("id", "order") VALUES
        // (?, ?) ON CONFLICT("id") DO UPDATE SET "order" = excluded."order". Columns that are not
        // in the write keep their stored values.
        if (c.column != QLatin1String("id") && c.column != QLatin1String("rowid"))
            updates << quoted(c.column) + QStringLiteral(" = excluded.") + quoted(c.column);
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(\"id\") ")
                      .arg(quoted(write.table), columns.join(QLatin1String(", ")), placeholders(values.size()));
    // A write of the key alone has nothing to update, and DO UPDATE SET with an empty list is not
    // valid SQL.
    sql += updates.isEmpty() ? QStringLiteral("DO NOTHING")
                             : QStringLiteral("DO UPDATE SET ") + updates.join(QLatin1String(", "));
    m_db.run(sql, values);
    // Any name other than the first three counts as profile_rule_mapping, so a new table needs its
    // own branch here or its watches will not run.
    m_touched |= write.table == QLatin1String("profiles")  ? kProfilesTable
                 : write.table == QLatin1String("scripts") ? kScriptsTable
                 : write.table == QLatin1String("rules")   ? kRulesTable
                                                           : kRuleMappingTable;
    return m_db.lastInsertRowId();
}

qint64 DbWriter::upsert(const ProfilesCompanion &row)
{
    return upsertWrite(tableWrite(row));
}

qint64 DbWriter::upsert(const ScriptsCompanion &row)
{
    return upsertWrite(tableWrite(row));
}

qint64 DbWriter::upsert(const RulesCompanion &row)
{
    return upsertWrite(tableWrite(row));
}

qint64 DbWriter::upsert(const ProfileRuleLinksCompanion &row)
{
    return upsertWrite(tableWrite(row));
}

qint64 DbWriter::deleteByIds(const QString &table, const QList<qint64> &ids, bool except)
{
    // "id IN ()" is not SQL: an empty list keeps nothing, or everything.
    QString filter;
    // The filter is used in both statements below. Ids 3 and 5 with except give "id" NOT IN (?,
    // ?), while an empty list with except gives 1, which matches every row.
    if (ids.isEmpty())
        filter = except ? QStringLiteral("1") : QStringLiteral("0");
    else
        filter = QStringLiteral("\"id\" %1 (%2)").arg(except ? QStringLiteral("NOT IN") : QStringLiteral("IN"),
                                                      placeholders(ids.size()));
    // The constant filters 0 and 1 hold no placeholder, so nothing may be bound with them.
    const QList<SqlValue> args = ids.isEmpty() ? QList<SqlValue>{} : idValues(ids);
    // The links declare ON DELETE CASCADE; enforcing foreign keys would also
    // refuse links written before their rows (old data has such links), so
    // the cascade is carried out here.
    const QString linkColumn = table == QLatin1String("profiles") ? QStringLiteral("profile_id")
                               : table == QLatin1String("rules")  ? QStringLiteral("rule_id")
                                                                  : QString();
    // Set whatever the number of rows deleted; a deletion that matches nothing still makes the
    // watches read again.
    m_touched |= table == QLatin1String("profiles") ? kProfilesTable | kRuleMappingTable
                 : table == QLatin1String("rules")  ? kRulesTable | kRuleMappingTable
                                                    : kScriptsTable;
    // The links go first: the subquery finds them through the parent rows, which must still exist.
    // Both statements rely on the caller's transaction to succeed or fail together.
    if (!linkColumn.isEmpty())
        m_db.run(QStringLiteral("DELETE FROM \"profile_rule_mapping\" WHERE \"%1\" IN (SELECT \"id\" FROM %2 WHERE %3)")
                     .arg(linkColumn, quoted(table), filter),
                 args);
    // Counts only the rows of the named table, not the links removed above.
    return m_db.run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(table), filter), args);
}

qint64 DbWriter::deleteProfiles(const QList<qint64> &ids)
{
    return deleteByIds(QStringLiteral("profiles"), ids, false);
}

qint64 DbWriter::deleteProfilesExcept(const QList<qint64> &ids)
{
    return deleteByIds(QStringLiteral("profiles"), ids, true);
}

qint64 DbWriter::deleteScripts(const QList<qint64> &ids)
{
    return deleteByIds(QStringLiteral("scripts"), ids, false);
}

qint64 DbWriter::deleteScriptsExcept(const QList<qint64> &ids)
{
    return deleteByIds(QStringLiteral("scripts"), ids, true);
}

qint64 DbWriter::deleteRules(const QList<qint64> &ids)
{
    return deleteByIds(QStringLiteral("rules"), ids, false);
}

qint64 DbWriter::deleteRuleLink(const QString &key)
{
    m_touched |= kRuleMappingTable;
    return m_db.run(QStringLiteral("DELETE FROM \"profile_rule_mapping\" WHERE \"id\" = ?"), {key});
}

qint64 DbWriter::updateRuleLinkOrder(const QString &orderKey, qint64 ruleId, std::optional<qint64> profileId,
                                     std::optional<RuleScene> scene)
{
    m_touched |= kRuleMappingTable;
    // Values are bound by position, so each one is appended in the same step as its question mark.
    QList<SqlValue> args{orderKey, ruleId};
    QString sql = QStringLiteral("UPDATE \"profile_rule_mapping\" SET \"order\" = ? WHERE \"rule_id\" = ?");
    // In SQL "= NULL" is never true, so a missing profile or scene has to become IS NULL. For rule
    // 7 with neither, only the order key and 7 are bound and only its global link without a scene
    // changes.
    if (profileId) {
        sql += QStringLiteral(" AND \"profile_id\" = ?");
        args << *profileId;
    } else {
        sql += QStringLiteral(" AND \"profile_id\" IS NULL");
    }
    if (scene) {
        sql += QStringLiteral(" AND \"scene\" = ?");
        args << toQString(memberName(*scene));
    } else {
        sql += QStringLiteral(" AND \"scene\" IS NULL");
    }
    return m_db.run(sql, args);
}

// ---------------------------------------------------------------------------
// DbWatch

DbWatch::~DbWatch()
{
    cancel();
}

// The moved-from handle is left empty, so its destructor cancels nothing.
DbWatch::DbWatch(DbWatch &&other) noexcept : m_entry(std::move(other.m_entry)) {}

DbWatch &DbWatch::operator=(DbWatch &&other) noexcept
{
    // Assigning a watch to itself must not cancel it; otherwise the old subscription ends before
    // the new one is taken over.
    if (this != &other) {
        cancel();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void DbWatch::cancel()
{
    if (m_entry) {
        // The database's list also holds the entry, so dropping this pointer alone would not end
        // the watch. The flag stops reads already under way from delivering, and clearing rerun
        // releases the callback and what it captured.
        m_entry->active = false;
        m_entry->rerun = nullptr;
        m_entry.reset();
    }
}

// ---------------------------------------------------------------------------
// Accessors

namespace {

Rule ruleFromJoinedRow(const SqlRow &row)
{
    // The positions follow the column list of kJoinedRules and must change with it. The order is
    // the link's, so one rule can carry different orders in different lists.
    return Rule{sqlInteger(row[0], "id"), sqlText(row[1], "value"), sqlOptionalText(row[2], "order")};
}

QList<Rule> rulesFrom(const QList<SqlRow> &rows)
{
    QList<Rule> rules;
    rules.reserve(rows.size());
    for (const SqlRow &row : rows)
        rules.append(ruleFromJoinedRow(row));
    return rules;
}

// The inner join leaves out links whose rule does not exist, which old data can contain. A rule
// comes back once per matching link. The trailing space lets the queries append their WHERE
// directly.
const QString kJoinedRules = QStringLiteral(
    R"(SELECT "rules"."id", "rules"."value", "profile_rule_mapping"."order" FROM "rules" )"
    R"(INNER JOIN "profile_rule_mapping" ON "rules"."id" = "profile_rule_mapping"."rule_id" )");

} // namespace

DbQuery<Profile> ProfileAccessor::watchProfilesQuery() const
{
    return DbQuery<Profile>(m_db, kProfilesTable, [](SqliteConnection &db) {
        // SQLite sorts NULL first in ascending order, so the IS NULL test, 0 or 1, is sorted on
        // before the value: orders 2, NULL, 1 come out as 1, 2, NULL.
        const auto rows = db.query(QStringLiteral("SELECT %1 FROM \"profiles\" ORDER BY \"order\" IS NULL, "
                                                  "\"order\" ASC, \"id\" ASC")
                                       .arg(QLatin1String(kProfileColumns)));
        QList<Profile> profiles;
        profiles.reserve(rows.size());
        for (const SqlRow &row : rows)
            profiles.append(profileFromRow(rawProfileFromSql(row)));
        return profiles;
    });
}

DbQuery<Script> ScriptAccessor::selectScripts() const
{
    // Without ORDER BY the sequence of the list is not defined, and callers must not depend on it.
    // A row whose conversion throws fails the whole query, not just that row.
    return DbQuery<Script>(m_db, kScriptsTable, [](SqliteConnection &db) {
        const auto rows =
            db.query(QStringLiteral("SELECT %1 FROM \"scripts\"").arg(QLatin1String(kScriptColumns)));
        QList<Script> scripts;
        scripts.reserve(rows.size());
        for (const SqlRow &row : rows)
            scripts.append(scriptFromRow(rawScriptFromSql(row)));
        return scripts;
    });
}

DbQuery<Rule> RuleLinkAccessor::selectLinkedRules(std::optional<qint64> profileId,
                                                  std::optional<RuleScene> scene) const
{
    // The arguments are captured by value because the query runs later on the worker, and again
    // for each announcement when it is watched. It reads both tables, so a change in either one
    // must trigger it.
    return DbQuery<Rule>(m_db, kRulesTable | kRuleMappingTable, [profileId, scene](SqliteConnection &db) {
        QString sql = kJoinedRules;
        QList<SqlValue> args;
        if (!profileId) {
            sql += QStringLiteral(R"(WHERE "profile_rule_mapping"."profile_id" IS NULL )");
        } else {
            sql += QStringLiteral(R"(WHERE "profile_rule_mapping"."profile_id" = ? )");
            args << *profileId;
            if (scene) {
                sql += QStringLiteral(R"(AND "profile_rule_mapping"."scene" = ? )");
                args << toQString(memberName(*scene));
            } else {
                sql += QStringLiteral(R"(AND "profile_rule_mapping"."scene" IS NULL )");
            }
        }
        // SQLite treats NULL as the smallest value, which puts links without an order key last
        // here. The link id settles equal keys, so the sequence is stable between reads.
        sql += QStringLiteral(R"(ORDER BY "profile_rule_mapping"."order" DESC, "profile_rule_mapping"."id" DESC)");
        return rulesFrom(db.query(sql, args));
    });
}

DbQuery<Rule> RuleLinkAccessor::selectEffectiveRules(qint64 profileId) const
{
    // If rules 1 and 2 are global and profile 7 has added 3 and disabled 2, the result is 1, then
    // 3. A disabled link also hides a rule that the same profile has added. The scene names are
    // written out here while the other queries bind memberName, so renaming a scene means changing
    // this text too.
    return DbQuery<Rule>(m_db, kRulesTable | kRuleMappingTable, [profileId](SqliteConnection &db) {
        const QString sql =
            kJoinedRules +
            QStringLiteral(R"(WHERE ("profile_rule_mapping"."profile_id" IS NULL OR )"
                           R"(("profile_rule_mapping"."profile_id" = ?1 AND "profile_rule_mapping"."scene" = 'added')) )"
                           R"(AND "profile_rule_mapping"."rule_id" NOT IN (SELECT "rule_id" FROM "profile_rule_mapping" )"
                           R"(WHERE "profile_id" = ?1 AND "scene" = 'disabled') )"
                           R"(ORDER BY ("profile_rule_mapping"."profile_id" IS NULL) DESC, )"
                           R"("profile_rule_mapping"."order" DESC)");
        // ?1 is a numbered parameter, so the one value serves both places.
        return rulesFrom(db.query(sql, {profileId}));
    });
}

// ---------------------------------------------------------------------------
// AppDatabase

AppDatabase::AppDatabase(QString path, HeaderProbeFunction probe)
    : m_path(std::move(path)), m_core(std::make_shared<Core>()), m_worker(std::make_unique<BackgroundWorker>(1))
{
    // Filled in before any job is queued; from then on only worker jobs touch the core. The file
    // itself is not touched until the first statement.
    m_core->path = m_path;
    m_core->probe = std::move(probe);
    databaseOpened();
}

AppDatabase::~AppDatabase()
{
    // Watches are switched off before the wait below, so statements that finish during shutdown
    // deliver to nobody.
    for (const auto &entry : *m_watches) {
        entry->active = false;
        entry->rerun = nullptr;
    }
    m_watches->clear();
    // Waits for queued statements; the connection closes with the last job's
    // share of the state.
    m_worker.reset();
    databaseClosed();
}

void AppDatabase::startOpenIfNeeded()
{
    // The flag is set until a statement reports the file unreadable; rearmGuardAfter then clears
    // it and the next statement queues a new guard.
    if (*m_guardQueued)
        return;
    *m_guardQueued = true;
    // A failure report written while the database opens names this step.
    setCurrentStartupStage(StartupStage::openDatabase);
    // Read once, so the guard, the sweep and the handling of a version change all work with the
    // same time.
    const qint64 nowMs = clock().nowMs();
    auto guard = [core = m_core, nowMs]() -> bool {
        core->openWallMs = nowMs;
        // A guard can be queued when it is no longer needed. If two statements fail as unreadable,
        // the first may bring on a retry that opens the file, and the second then clears the flag
        // again. Returning false also keeps the sweep from running once more.
        if (core->connection || core->stickyError)
            return false;
        const PreOpenResult result = runPreOpenGuard(core->path, nowMs, core->probe);
        // Cleared first, so that a file which has become readable can be opened by the statements
        // behind this guard.
        core->guardError.reset();
        if (result.unreadable)
            core->guardError = DatabaseError{DatabaseErrorKind::unreadable,
                                             QStringLiteral("The database file could not be read: ") +
                                                 *result.unreadable};
        return result.completed;
    };
    auto sweep = [dir = QFileInfo(m_path).absolutePath(), nowMs] { sweepQuarantinedDatabases(dir, nowMs); };
    // The guard is the worker's next job, so every statement queued from now
    // on runs after it. The sweep runs apart and is not waited for.
    auto start = [](BackgroundWorker *worker, decltype(guard) guardJob, decltype(sweep) sweepJob) -> QCoro::Task<> {
        // The jobs come in as parameters because those are kept in the coroutine's frame. Captures
        // would live in the lambda object, which is gone while the coroutine is still waiting.
        const bool completed = co_await worker->run(std::move(guardJob));
        if (completed)
            runInBackground(std::move(sweepJob));
    };
    // A QCoro coroutine runs at once up to its first wait, so the guard is queued before this
    // returns and before the caller queues its own statement.
    start(m_worker.get(), std::move(guard), std::move(sweep));
}

std::optional<DatabaseError> AppDatabase::ensureOpen(Core &core)
{
    if (core.connection)
        return std::nullopt;
    if (core.stickyError)
        return core.stickyError;
    // Checked before anything below touches the file, since an unreadable one has to stay as it
    // is.
    if (core.guardError)
        return core.guardError;
    try {
        // The rows hold subscription addresses, which carry the account's
        // token. SQLite would create the file (and its companions, which take
        // the file's mode) as the umask allows, and not the directory at all.
        if (IoResult kept = keepDatabasePrivate(core.path); !kept) {
            appLog(QStringLiteral("[database] open failed: ") + kept.error, LogLevel::warning);
            return DatabaseError{DatabaseErrorKind::statement, kept.error};
        }
        auto connection = SqliteConnection::open(core.path);
        const int stored = connection->userVersion();
        // SQLite reports version 0 for a new file, which has no schema yet.
        if (stored == 0) {
            // The tables and the version number are committed together. If the process ended
            // between them, the next start would find version 0 and try to create tables that
            // already exist.
            connection->transaction([&] {
                createDatabaseSchema(*connection);
                connection->setUserVersion(kDatabaseSchemaVersion);
            });
        } else {
            // Called for an equal version as well; returning without an exception means the stored
            // schema is accepted.
            handleSchemaVersionChange(core.path, stored, kDatabaseSchemaVersion, core.openWallMs);
        }
        // Stored only once everything has succeeded. An exception before this closes the local
        // connection, and the next statement starts the open afresh.
        core.connection = std::move(connection);
        return std::nullopt;
    } catch (const SchemaVersionChangeError &e) {
        // Remembered, so later statements get the same error without opening the file again. The
        // other failures here are not kept.
        core.stickyError = DatabaseError{DatabaseErrorKind::versionChange, QString::fromUtf8(e.what())};
        return core.stickyError;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[database] open failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        return DatabaseError{DatabaseErrorKind::statement, QString::fromUtf8(e.what())};
    }
}

DatabaseError AppDatabase::statementError(const std::exception &e)
{
    return DatabaseError{DatabaseErrorKind::statement, QString::fromUtf8(e.what())};
}

DbWatch AppDatabase::watch(DbTables tables, Rerun rerun)
{
    auto entry = std::make_shared<DbWatch::Entry>();
    entry->tables = tables;
    entry->rerun = std::move(rerun);
    // Registered before the first read, so a write queued while that read runs is counted and runs
    // the watch again.
    m_watches->push_back(entry);
    // Drop entries whose handle went, so the list does not grow without end.
    std::erase_if(*m_watches, [](const auto &e) { return !e->active; });
    // The entry is handed over as a weak pointer; a shared one kept by its own callback would
    // never be released.
    entry->rerun(entry);
    return DbWatch(entry);
}

void AppDatabase::announce(const std::shared_ptr<WatchList> &watches, DbTables tables)
{
    // A delivery may add or drop watches: work on a copy.
    const WatchList current = *watches;
    // The flags are tested at each step because an earlier delivery can cancel a later watch in
    // the copy. A rule deletion announces 4 | 8 = 12, which meets a linked-rules watch (12) but
    // not a scripts watch (2).
    for (const auto &entry : current)
        if (entry->active && (entry->tables & tables) && entry->rerun)
            entry->rerun(entry);
}

void AppDatabase::noteQueuedWrite(const WatchList &watches, DbTables tables)
{
    // deliverWatch compares this count before and after its read: if it goes from 0 to 1
    // meanwhile, that result is dropped. Each call must therefore be followed by an announcement
    // of at least the same tables, even when the write fails, or the watch would be left without a
    // result.
    for (const auto &entry : watches)
        if (entry->active && (entry->tables & tables))
            ++entry->writesQueued;
}

template <class T>
QCoro::Task<StoreResult<T>> AppDatabase::asStore(QCoro::Task<DbResult<T>> task)
{
    DbResult<T> result = co_await std::move(task);
    // Only the message passes through; callers of the store cannot tell the kinds of error apart.
    if (!result)
        co_return unexpected(databaseErrorText(result.error()));
    co_return std::move(result).value();
}

QCoro::Task<StoreResult<qint64>> AppDatabase::upsertProfile(ProfilesCompanion row)
{
    // The row is copied into the job because it runs later, on the worker.
    co_return co_await asStore(write(kProfilesTable, [row](DbWriter &w) { return w.upsert(row); }));
}

QCoro::Task<StoreResult<bool>> AppDatabase::upsertProfiles(QList<ProfilesCompanion> rows)
{
    // One transaction for the whole list: an exception at any row undoes the rows before it.
    co_return co_await asStore(write(kProfilesTable, [rows](DbWriter &w) {
        for (const auto &row : rows)
            w.upsert(row);
        return true;
    }));
}

QCoro::Task<StoreResult<bool>> AppDatabase::replaceAllProfiles(QList<ProfilesCompanion> rows)
{
    co_return co_await asStore(write(kProfilesTable, [rows](DbWriter &w) {
        QList<qint64> keep;
        for (const auto &row : rows) {
            w.upsert(row);
            // An upsert that updates an existing row does not move SQLite's last insert id, so a
            // given id is taken from the row. A row without an id can only have been inserted, and
            // the number is then its own.
            if (row.id.present())
                keep << row.id.value();
            else
                keep << w.connection().lastInsertRowId();
        }
        // Runs after the upserts because the new ids are known only then. An empty list of rows
        // deletes every profile and the links to them.
        w.deleteProfilesExcept(keep);
        return true;
    }));
}

QCoro::Task<StoreResult<int>> AppDatabase::deleteProfile(qint64 id)
{
    co_return co_await asStore(write(kProfilesTable, [id](DbWriter &w) { return int(w.deleteProfiles({id})); }));
}

QCoro::Task<StoreResult<qint64>> AppDatabase::upsertScript(ScriptsCompanion row)
{
    co_return co_await asStore(write(kScriptsTable, [row](DbWriter &w) { return w.upsert(row); }));
}

QCoro::Task<StoreResult<int>> AppDatabase::deleteScript(qint64 id)
{
    co_return co_await asStore(write(kScriptsTable, [id](DbWriter &w) { return int(w.deleteScripts({id})); }));
}

QCoro::Task<StoreResult<qint64>> AppDatabase::upsertRuleWithLink(RulesCompanion rule, ProfileRuleLinksCompanion link)
{
    // Rule and link share one transaction, so a link that fails to be stored takes the rule back
    // with it.
    co_return co_await asStore(write(kRulesTable | kRuleMappingTable, [rule, link](DbWriter &w) -> qint64 {
        if (w.upsert(rule) == 0)
            return 0;
        return w.upsert(link);
    }));
}

QCoro::Task<StoreResult<int>> AppDatabase::deleteRules(QList<qint64> ids)
{
    // Naming the rules table is enough; the writer adds profile_rule_mapping for the links it
    // removes.
    co_return co_await asStore(write(kRulesTable, [ids](DbWriter &w) { return int(w.deleteRules(ids)); }));
}

QCoro::Task<StoreResult<qint64>> AppDatabase::upsertRuleLink(ProfileRuleLinksCompanion link)
{
    co_return co_await asStore(write(kRuleMappingTable, [link](DbWriter &w) { return w.upsert(link); }));
}

QCoro::Task<StoreResult<bool>> AppDatabase::deleteRuleLink(QString key)
{
    // False means that no link had this key, which is not an error.
    co_return co_await asStore(write(kRuleMappingTable, [key](DbWriter &w) { return w.deleteRuleLink(key) > 0; }));
}

QCoro::Task<StoreResult<int>> AppDatabase::updateRuleLinkOrder(QString orderKey, qint64 ruleId,
                                                               std::optional<qint64> profileId,
                                                               std::optional<RuleScene> scene)
{
    // The result is the number of links that matched; 0 means there was none for this combination.
    co_return co_await asStore(write(kRuleMappingTable, [orderKey, ruleId, profileId, scene](DbWriter &w) {
        return int(w.updateRuleLinkOrder(orderKey, ruleId, profileId, scene));
    }));
}

// ---------------------------------------------------------------------------

AppDatabase &appDatabase()
{
    // Looked up at every call, so an installed database takes effect even after the default one
    // was created.
    if (AppDatabase *installed = installedAppDatabase().current())
        return *installed;
    // Never deleted, so its destructor does not run among the other static objects at process
    // exit.
    static AppDatabase *instance = new AppDatabase();
    return *instance;
}

} // namespace bw
