#pragma once

// A database row as a fuzz input: one kind byte per column (null, integer,
// real, text, blob; the byte modulo 5), then for the integer and the real
// eight bytes, for the text and the blob a length byte and that many bytes.
// The seeds are written in the same form from rows the app itself stores.

#include "storage/db/sqlite_connection.h"
#include "support/fuzz_support.h"

#include <cstring>

namespace bw::fuzz {

inline SqlRow readSqlRow(Input &in, int columns)
{
    SqlRow row;
    for (int i = 0; i < columns; ++i) {
        switch (in.byte() % 5) {
        case 0:
            row.append(SqlValue());
            break;
        case 1: {
            qint64 v = 0;
            const QByteArray bytes = in.take(8);
            std::memcpy(&v, bytes.constData(), std::size_t(bytes.size()));
            row.append(SqlValue(v));
            break;
        }
        case 2: {
            double v = 0;
            const QByteArray bytes = in.take(8);
            std::memcpy(&v, bytes.constData(), std::size_t(bytes.size()));
            row.append(SqlValue(v));
            break;
        }
        case 3:
            row.append(SqlValue(QString::fromUtf8(in.take(in.byte()))));
            break;
        default:
            row.append(SqlValue(in.take(in.byte())));
            break;
        }
    }
    return row;
}

// Texts and blobs longer than 255 bytes do not fit the form; they are cut.
inline QByteArray writeSqlRow(const SqlRow &row)
{
    QByteArray out;
    for (const SqlValue &value : row) {
        if (const auto *n = std::get_if<qint64>(&value)) {
            out += char(1);
            out += QByteArray(reinterpret_cast<const char *>(n), 8);
        } else if (const auto *d = std::get_if<double>(&value)) {
            out += char(2);
            out += QByteArray(reinterpret_cast<const char *>(d), 8);
        } else if (const auto *s = std::get_if<QString>(&value)) {
            const QByteArray utf8 = s->toUtf8().left(255);
            out += char(3);
            out += char(utf8.size());
            out += utf8;
        } else if (const auto *b = std::get_if<QByteArray>(&value)) {
            out += char(4);
            out += char(qMin<qsizetype>(b->size(), 255));
            out += b->left(255);
        } else {
            out += char(0);
        }
    }
    return out;
}

} // namespace bw::fuzz
