#pragma once

// A small typed layer over one SQLite connection. It is used only on the
// database worker thread; callers elsewhere go through AppDatabase.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>
#include <variant>

struct sqlite3;

namespace bw {

// A bound parameter or a column value: NULL, integer, real, text or blob.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using SqlRow = QList<SqlValue>;

inline bool isNull(const SqlValue &v) { return std::holds_alternative<std::monostate>(v); }

// A failure reported by SQLite, with its primary result code; thrown inside
// worker jobs and turned into a result at AppDatabase's edge.
class SqlError : public std::runtime_error
{
public:
    SqlError(int code, const QString &message) : std::runtime_error(message.toStdString()), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

class SqliteConnection final
{
public:
    // Opens (creating when missing) the file read-write.
    static std::unique_ptr<SqliteConnection> open(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs SQL text that may hold several statements, without parameters.
    void exec(const QString &sql);
    // Runs one statement; returns the rows it yields.
    QList<SqlRow> query(const QString &sql, const QList<SqlValue> &args = {});
    // Runs one statement; returns the number of rows it changed.
    qint64 run(const QString &sql, const QList<SqlValue> &args = {});
    qint64 lastInsertRowId() const;

    int userVersion();
    void setUserVersion(int version);

    // Runs fn inside a transaction, or inside a savepoint when one is already
    // open, so nested units compose: an exception rolls back exactly the
    // innermost unit and passes on.
    template <class F>
    auto transaction(F &&fn) -> decltype(fn())
    {
        const QString name = begin();
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                commit(name);
            } else {
                auto result = fn();
                commit(name);
                return result;
            }
        } catch (...) {
            rollback(name);
            throw;
        }
    }

private:
    explicit SqliteConnection(sqlite3 *db) : m_db(db) {}
    QString begin();
    void commit(const QString &name);
    void rollback(const QString &name);
    [[noreturn]] void fail(int code, const QString &context) const;

    sqlite3 *m_db = nullptr;
    int m_depth = 0;
};

} // namespace bw
