/*
 * Opens one SQLite connection and runs SQL on it, turning failures into a thrown SqlError, except
 * in rollback. Parameterized statements go through query, which prepares, binds and steps them to
 * the end; run builds on it. Plain text such as transaction control goes through exec. begin,
 * commit and rollback share m_depth, which decides between a real transaction and a savepoint, and
 * the header's transaction template calls them in matching order.
 */
#include "storage/db/sqlite_connection.h"

#include <sqlite3.h>

namespace bw {

namespace {

// Finalizes the statement on every way out of query, including the throws from fail.
struct StatementCloser
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually hands back a handle even when opening fails, so the message is read from it
    // before it is closed. The handle is null only when its memory could not be allocated.
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw SqlError(rc, QStringLiteral("open %1 failed: %2").arg(path, message));
    }
    // Keeps codes primary: a unique violation arrives as 19 (SQLITE_CONSTRAINT), not as 2067.
    sqlite3_extended_result_codes(db, 0);
    // A second process (or a test's second connection) briefly holding a lock
    // should delay a statement, not fail it.
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

void SqliteConnection::fail(int code, const QString &context) const
{
    // The message describes the latest call on this connection, so call this before making
    // another.
    throw SqlError(code, context + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void SqliteConnection::exec(const QString &sql)
{
    char *error = nullptr;
    // Statements ahead of the failing one have already run; only an enclosing transaction can undo
    // them.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw SqlError(rc, message);
    }
}

// Only the first statement in sql is compiled. Args bind by position: a missing one reads as NULL,
// a surplus one fails as "bind".
QList<SqlRow> SqliteConnection::query(const QString &sql, const QList<SqlValue> &args)
{
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        fail(sqlite3_errcode(m_db), QStringLiteral("prepare"));
    Statement stmt(raw);
    for (int i = 0; i < args.size(); ++i) {
        const int index = i + 1;
        int rc = SQLITE_OK;
        const SqlValue &arg = args[i];
        if (std::holds_alternative<std::monostate>(arg)) {
            rc = sqlite3_bind_null(raw, index);
        } else if (auto n = std::get_if<qint64>(&arg)) {
            rc = sqlite3_bind_int64(raw, index, *n);
        } else if (auto d = std::get_if<double>(&arg)) {
            rc = sqlite3_bind_double(raw, index, *d);
        } else if (auto s = std::get_if<QString>(&arg)) {
            const QByteArray utf8 = s->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone before the first
            // step. A null QString is stored as empty text; pass std::monostate for NULL.
            rc = sqlite3_bind_text64(raw, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
            const QByteArray &blob = std::get<QByteArray>(arg);
            rc = sqlite3_bind_blob64(raw, index, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("bind"));
    }
    QList<SqlRow> rows;
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(rc, QStringLiteral("step"));
        const int columns = sqlite3_column_count(raw);
        SqlRow row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // This is the type of the stored value, not the declared column type, so one column
            // may yield different alternatives in different rows.
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_NULL:
                row.append(std::monostate{});
                break;
            case SQLITE_INTEGER:
                row.append(qint64(sqlite3_column_int64(raw, c)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(raw, c));
                break;
            case SQLITE_TEXT:
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, c)),
                                             sqlite3_column_bytes(raw, c)));
                break;
            default:
                row.append(QByteArray(static_cast<const char *>(sqlite3_column_blob(raw, c)),
                                      sqlite3_column_bytes(raw, c)));
                break;
            }
        }
        rows.append(std::move(row));
    }
    return rows;
}

qint64 SqliteConnection::run(const QString &sql, const QList<SqlValue> &args)
{
    query(sql, args);
    // Only INSERT, UPDATE and DELETE set this count; after other statements it still holds the
    // earlier one.
    return sqlite3_changes64(m_db);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::userVersion()
{
    const auto rows = query(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : int(std::get<qint64>(rows.first().first()));
}

void SqliteConnection::setUserVersion(int version)
{
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

QString SqliteConnection::begin()
{
    const QString name = QStringLiteral("unit_%1").arg(m_depth);
    // IMMEDIATE takes the write lock here, where the busy timeout can wait for it, rather than
    // midway through the unit. A nested call at depth 1 opens savepoint "unit_1" instead.
    if (m_depth == 0)
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    else
        exec(QStringLiteral("SAVEPOINT ") + name);
    // Counted only once the SQL succeeded, so a failed begin leaves the depth unchanged.
    ++m_depth;
    return name;
}

void SqliteConnection::commit(const QString &name)
{
    // The unit stays open when its commit fails, so the caller's rollback
    // still finds it at this depth.
    if (m_depth == 1)
        exec(QStringLiteral("COMMIT"));
    else
        exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    --m_depth;
}

void SqliteConnection::rollback(const QString &name)
{
    --m_depth;
    // A failed rollback leaves SQLite's own automatic rollback in place; the
    // original failure is the one worth passing on.
    try {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after
        // it.
        if (m_depth == 0)
            exec(QStringLiteral("ROLLBACK"));
        else
            exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name + QStringLiteral("; RELEASE SAVEPOINT ") + name);
    } catch (const SqlError &) {
    }
}

} // namespace bw
