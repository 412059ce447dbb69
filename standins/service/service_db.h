#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <stdexcept>
#include <variant>

struct sqlite3;

namespace bw::service {

struct DbError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A value bound into a statement. Every outside value reaches SQL this way,
// never by splicing text.
using DbValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

// The stand-in's state file: a thin synchronous layer over SQLite. Errors throw
// DbError; the request edge turns them into an envelope.
class ServiceDb final
{
public:
    ServiceDb() = default;
    ~ServiceDb();
    ServiceDb(const ServiceDb &) = delete;
    ServiceDb &operator=(const ServiceDb &) = delete;

    // Opens (creating, mode 0600) the file and its schema.
    void open(const QString &path);

    // Runs a statement; returns the number of changed rows.
    qint64 run(const char *sql, std::initializer_list<DbValue> binds = {});
    // All rows as JSON objects keyed by column name (integers stay integers).
    Json rows(const char *sql, std::initializer_list<DbValue> binds = {});
    // The first row, or null.
    Json row(const char *sql, std::initializer_list<DbValue> binds = {});
    qint64 lastInsertId() const;

    // Settings stored as JSON text under a key.
    Json setting(const QString &key, const Json &fallback = nullptr);
    void setSetting(const QString &key, const Json &value);

    void begin() { run("BEGIN IMMEDIATE"); }
    void commit() { run("COMMIT"); }
    void rollback();

private:
    sqlite3 *m_db = nullptr;
};

// Commits on commit(), rolls back when it goes out of scope otherwise.
class DbTransaction final
{
public:
    explicit DbTransaction(ServiceDb &db) : m_db(db) { m_db.begin(); }
    ~DbTransaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    ServiceDb &m_db;
    bool m_done = false;
};

} // namespace bw::service
