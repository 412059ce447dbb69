#pragma once

// Reads Linux's socket tables (/proc/net/tcp and tcp6). Header-only: the
// app's listening-port probe and the host's socket reader both read them, and
// the host links none of the app's code.
//
// A row: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout
// inode ...". The local address is hex: IPv4 as one 32-bit word in the host's
// order (so its bytes in memory are the address in network order), IPv6 as
// four such words; the port is hex; st 0A is LISTEN.

#include <QByteArray>
#include <QList>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

namespace bw::proc_net {

inline constexpr int kTcpListen = 0x0A;

struct InetRow
{
    bool v6 = false;
    // The address bytes in network order (IPv4 in the first four).
    std::array<uint8_t, 16> address{};
    // IPv4: the word as the kernel printed it.
    uint32_t v4Word = 0;
    int port = 0;
    int state = 0;
    uint64_t inode = 0;

    bool isWildcard() const
    {
        const int n = v6 ? 16 : 4;
        for (int i = 0; i < n; ++i)
            if (address[size_t(i)] != 0)
                return false;
        return true;
    }
    // 127.0.0.1 or ::1 exactly.
    bool isLoopback() const
    {
        if (!v6)
            return address[0] == 127 && address[1] == 0 && address[2] == 0 && address[3] == 1;
        for (int i = 0; i < 15; ++i)
            if (address[size_t(i)] != 0)
                return false;
        return address[15] == 1;
    }
};

namespace detail {

inline std::optional<uint64_t> hexOrDec(const QByteArray &field, int base)
{
    if (field.isEmpty())
        return std::nullopt;
    for (char c : field)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    bool ok = false;
    const qulonglong v = field.toULongLong(&ok, base);
    return ok ? std::optional<uint64_t>(v) : std::nullopt;
}

// One 32-bit word of eight hex digits, as the kernel printed it.
inline std::optional<uint32_t> word(const QByteArray &hex)
{
    const auto v = hexOrDec(hex, 16);
    if (hex.size() != 8 || !v)
        return std::nullopt;
    return uint32_t(*v);
}

inline void storeHostOrder(uint32_t w, uint8_t *out) { std::memcpy(out, &w, 4); }

} // namespace detail

// One row; none for a line that is not one.
inline std::optional<InetRow> parseInetRow(const QByteArray &line, bool v6)
{
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 10 || !f.at(0).endsWith(':'))
        return std::nullopt;
    const QList<QByteArray> local = f.at(1).split(':');
    if (local.size() != 2 || local.at(0).size() != (v6 ? 32 : 8))
        return std::nullopt;
    const auto port = detail::hexOrDec(local.at(1), 16);
    const auto state = detail::hexOrDec(f.at(3), 16);
    const auto inode = detail::hexOrDec(f.at(9), 10);
    if (!port || *port > 65535 || !state || *state > 0xFF || !inode)
        return std::nullopt;
    InetRow row;
    row.v6 = v6;
    row.port = int(*port);
    row.state = int(*state);
    row.inode = *inode;
    for (int i = 0; i < (v6 ? 4 : 1); ++i) {
        const auto w = detail::word(local.at(0).mid(i * 8, 8));
        if (!w)
            return std::nullopt;
        if (i == 0)
            row.v4Word = *w;
        detail::storeHostOrder(*w, row.address.data() + i * 4);
    }
    return row;
}

// Every row of a table. None when the text has no header line or a row
// cannot be read: a table read halfway says nothing about what is free.
inline std::optional<QList<InetRow>> parseInetTable(const QByteArray &table, bool v6)
{
    const QList<QByteArray> lines = table.split('\n');
    if (lines.isEmpty() || !lines.front().contains("local_address"))
        return std::nullopt;
    QList<InetRow> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        const auto row = parseInetRow(lines.at(i), v6);
        if (!row)
            return std::nullopt;
        rows.append(*row);
    }
    return rows;
}

// The inodes of the sockets listening on port at 127.0.0.1, 0.0.0.0, ::1 or
// ::, the addresses a loopback client reaches.
inline QList<uint64_t> loopbackListeners(const QList<InetRow> &rows, int port)
{
    QList<uint64_t> out;
    for (const InetRow &r : rows)
        if (r.state == kTcpListen && r.port == port && (r.isLoopback() || r.isWildcard()))
            out.append(r.inode);
    return out;
}

} // namespace bw::proc_net
