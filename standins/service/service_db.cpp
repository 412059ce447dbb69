/*
 * Runs SQL against one SQLite connection and hands results back as JSON. Each call compiles its
 * statement, binds the values in order, steps it to the end and finalizes it, so nothing is cached
 * between calls. Failures in opening, binding or stepping throw DbError with SQLite's own message.
 * The settings functions sit on top of the same row and run calls, keeping JSON text in a
 * key/value table. open() has to come first, since the other calls use the handle it sets.
 */
#include "service_db.h"

#include <QFile>

#include <sqlite3.h>

namespace bw::service {

namespace {

constexpr char kSchema[] = R"SQL(
PRAGMA journal_mode=WAL;
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS accounts(
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_salt BLOB NOT NULL,
    password_hash BLOB NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    plan_name TEXT NOT NULL DEFAULT '',
    plan_type TEXT NOT NULL DEFAULT '',
    class INTEGER NOT NULL DEFAULT 0,
    plan_expire INTEGER NOT NULL DEFAULT 0,
    transfer_used INTEGER NOT NULL DEFAULT 0,
    transfer_total INTEGER NOT NULL DEFAULT 0,
    has_bought INTEGER NOT NULL DEFAULT 0,
    device_limit INTEGER NOT NULL DEFAULT 3,
    lan_share_total INTEGER NOT NULL DEFAULT 0,
    lan_share_self_count INTEGER NOT NULL DEFAULT 0,
    lan_count_reported INTEGER NOT NULL DEFAULT 0,
    suspend_reason TEXT,
    invite_code TEXT NOT NULL UNIQUE,
    invited_by INTEGER,
    invite_limit INTEGER NOT NULL DEFAULT 5,
    payback_rate REAL NOT NULL DEFAULT 10,
    balance_fen INTEGER NOT NULL DEFAULT 0,
    seats INTEGER NOT NULL DEFAULT 0,
    two_step_code TEXT NOT NULL DEFAULT '',
    subscription_revision INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices(
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    fingerprint TEXT NOT NULL,
    last_seen INTEGER NOT NULL,
    PRIMARY KEY(account_id, fingerprint)
);
CREATE TABLE IF NOT EXISTS tokens(
    hash TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    family TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS verify_codes(
    email TEXT NOT NULL,
    type TEXT NOT NULL,
    code TEXT NOT NULL,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    PRIMARY KEY(email, type)
);
CREATE TABLE IF NOT EXISTS quotes(
    token TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL,
    shop_id INTEGER NOT NULL,
    seats INTEGER NOT NULL,
    amount_fen INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS price_quotes(
    account_id INTEGER NOT NULL,
    what TEXT NOT NULL,
    plan TEXT NOT NULL,
    priced_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    PRIMARY KEY(account_id, what)
);
CREATE TABLE IF NOT EXISTS orders(
    tradeno TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    shop_id INTEGER NOT NULL,
    seats INTEGER NOT NULL DEFAULT 0,
    plan_name TEXT NOT NULL,
    amount_fen INTEGER NOT NULL,
    pay_type TEXT NOT NULL,
    status TEXT NOT NULL,
    intent_id INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS intents(
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    shop_id INTEGER NOT NULL,
    seats INTEGER NOT NULL DEFAULT 0,
    shop_name TEXT NOT NULL,
    target_fen INTEGER NOT NULL,
    chunk_count INTEGER NOT NULL,
    pay_type TEXT NOT NULL,
    status TEXT NOT NULL,
    needs_manual INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    needs_topup INTEGER NOT NULL DEFAULT 0,
    deficit_fen INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS purchases(
    idem_key TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL,
    body_hash TEXT NOT NULL,
    status TEXT NOT NULL,
    code INTEGER NOT NULL,
    message TEXT NOT NULL,
    response TEXT NOT NULL,
    charges INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS messages(
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    level TEXT NOT NULL,
    is_pinned INTEGER NOT NULL DEFAULT 0,
    is_force_popup INTEGER NOT NULL DEFAULT 0,
    action_url TEXT NOT NULL DEFAULT '',
    action_label TEXT NOT NULL DEFAULT '',
    expire_at INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads(
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    account_id INTEGER,
    file TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)SQL";

// Finalizes on every way out, including a DbError thrown halfway through binding or stepping. A
// statement that never compiled leaves stmt null, which sqlite3_finalize accepts as a no-op.
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The message belongs to the connection's latest call, so this must run before another SQLite call
// on the same handle replaces it.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Only the first statement in sql is compiled; text after it is ignored, so scripts go through
// sqlite3_exec as in open(). One bind too many fails with "bind", while a placeholder left without
// a value reads as NULL.
void prepare(sqlite3 *db, Statement &s, const char *sql, std::initializer_list<DbValue> binds)
{
    if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK)
        fail(db, "prepare");
    // SQLite numbers parameters from 1, so the first value in the list goes to the first question
    // mark.
    int index = 1;
    for (const DbValue &v : binds) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(v)) {
            rc = sqlite3_bind_null(s.stmt, index);
        } else if (const auto *i = std::get_if<qint64>(&v)) {
            rc = sqlite3_bind_int64(s.stmt, index, *i);
        } else if (const auto *d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(s.stmt, index, *d);
        } else if (const auto *t = std::get_if<QString>(&v)) {
            const QByteArray utf8 = t->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes now. utf8 is gone at the end of this
            // branch, long before the statement is stepped.
            rc = sqlite3_bind_text(s.stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const auto *b = std::get_if<QByteArray>(&v)) {
            rc = sqlite3_bind_blob(s.stmt, index, b->constData(), int(b->size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(db, "bind");
        ++index;
    }
}

} // namespace

ServiceDb::~ServiceDb()
{
    // sqlite3_close refuses while statements are still open; Statement has finalized them by then.
    if (m_db)
        sqlite3_close(m_db);
}

void ServiceDb::open(const QString &path)
{
    // The file is made first so that its owner-only mode is set before SQLite writes any content.
    // A file that already exists keeps the mode it has.
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw DbError("cannot create " + path.toStdString());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // Even a failed open usually yields a handle. It stays in m_db so that fail() can read the
    // message and the destructor can close it.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fail(m_db, "open");
    // A lock held by another connection is waited for up to 2000 ms before a call fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
    char *error = nullptr;
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is SQLite's allocation, so it is copied before sqlite3_free releases it and the
        // exception carries the copy.
        const std::string text = error ? error : "schema";
        sqlite3_free(error);
        throw DbError(text);
    }
    // A state folder from before the top-up and invitation columns gets them;
    // an error means they are there already.
    for (const char *column : {"ALTER TABLE intents ADD COLUMN needs_topup INTEGER NOT NULL DEFAULT 0",
                               "ALTER TABLE intents ADD COLUMN deficit_fen INTEGER NOT NULL DEFAULT 0",
                               "ALTER TABLE accounts ADD COLUMN invite_limit INTEGER NOT NULL DEFAULT 5"})
        sqlite3_exec(m_db, column, nullptr, nullptr, nullptr);
}

// The count is meaningful only after INSERT, UPDATE or DELETE. SQLite leaves it untouched for
// other statements, so after BEGIN or COMMIT it still shows an earlier change.
qint64 ServiceDb::run(const char *sql, std::initializer_list<DbValue> binds)
{
    Statement s;
    prepare(m_db, s, sql, binds);
    int rc;
    // Rows a statement yields are stepped over and dropped, because the work is only finished once
    // SQLITE_DONE comes back.
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(m_db, "step");
    return sqlite3_changes(m_db);
}

// The JSON type follows each stored value, not the column's declared type. Columns are keyed by
// name, so two with the same name collapse into one; give expressions an alias, as in COUNT(*) AS
// n.
Json ServiceDb::rows(const char *sql, std::initializer_list<DbValue> binds)
{
    Statement s;
    prepare(m_db, s, sql, binds);
    Json out = Json::array();
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        Json row = Json::object();
        const int n = sqlite3_column_count(s.stmt);
        for (int c = 0; c < n; ++c) {
            const char *name = sqlite3_column_name(s.stmt, c);
            switch (sqlite3_column_type(s.stmt, c)) {
            case SQLITE_INTEGER:
                row[name] = qint64(sqlite3_column_int64(s.stmt, c));
                break;
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(s.stmt, c);
                break;
            case SQLITE_TEXT:
                // Taking the length from SQLite keeps text with an embedded zero byte whole.
                row[name] = std::string(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c)),
                                        size_t(sqlite3_column_bytes(s.stmt, c)));
                break;
            case SQLITE_BLOB: {
                const auto *p = static_cast<const char *>(sqlite3_column_blob(s.stmt, c));
                // JSON strings must be UTF-8, so a blob travels as hex: the bytes 0F A0 become
                // "0fa0". ServiceState::checkPassword turns them back with fromHex.
                row[name] = QByteArray(p, sqlite3_column_bytes(s.stmt, c)).toHex().toStdString();
                break;
            }
            default:
                row[name] = nullptr;
            }
        }
        out.push_back(std::move(row));
    }
    // The loop also ends on an error, and then the rows gathered so far are thrown away with the
    // exception.
    if (rc != SQLITE_DONE)
        fail(m_db, "step");
    return out;
}

// Every matching row is fetched before the first is picked, so a query that can match many should
// limit itself.
Json ServiceDb::row(const char *sql, std::initializer_list<DbValue> binds)
{
    Json all = rows(sql, binds);
    return all.empty() ? Json(nullptr) : all.front();
}

// Must directly follow the insert it asks about, since any later insert on this connection changes
// the answer.
qint64 ServiceDb::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

// The fallback covers only a missing key; a stored JSON null comes back as null. Text that doesn't
// parse gives a discarded value instead of an exception, so callers test the type before reading,
// as counter() does.
Json ServiceDb::setting(const QString &key, const Json &fallback)
{
    const Json r = row("SELECT value FROM settings WHERE key = ?", {key});
    if (r.is_null())
        return fallback;
    return Json::parse(r["value"].get<std::string>(), nullptr, false);
}

void ServiceDb::setSetting(const QString &key, const Json &value)
{
    run("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, fromStd(value.dump())});
}

// Goes past run() and ignores the result because DbTransaction calls it from its destructor,
// possibly while an exception is unwinding. A throw there would end the program.
void ServiceDb::rollback()
{
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace bw::service
