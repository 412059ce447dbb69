#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace bw::host {

// The kernel's socket kinds and fields as the forensics reply names them.
inline constexpr int kSockKindIn = 1;
inline constexpr int kSockKindTcp = 2;
inline constexpr int kSockKindUnix = 3;
inline constexpr int kTcpStateListen = 1;
inline constexpr int kProtoUdp = 17;
inline constexpr int kProtoTcp = 6;
inline constexpr uint16_t kSoiConnected = 0x0002;
inline constexpr uint16_t kSoiConnecting = 0x0004;
inline constexpr uint16_t kSoiDisconnecting = 0x0008;

// One process's identity record: who runs it, its parent, when it started.
struct BsdRecord
{
    uint32_t ruid = 0;
    uint32_t uid = 0;
    uint32_t ppid = 0;
    uint32_t status = 0;
    uint64_t startSec = 0;
    uint64_t startUsec = 0;
    // The short command name, raw bytes (at most 16).
    QByteArray comm;
};

struct PidListRead
{
    QList<int> pids;
    QString status;
    int error = 0;
};

struct PathRead
{
    QString path;
    int error = 0;
};

// One open descriptor; only sockets are read further.
struct FdEntry
{
    int fd = -1;
    bool socket = false;
};

// One socket of a process.
struct SockRec
{
    int kind = 0;
    uint16_t soiState = 0;
    uint64_t soiSo = 0;
    QString unixLocal;
    QString unixPeer;
    uint64_t unixConnSo = 0;
    int lport = 0;
    QString laddr;
    bool wildcard = false;
    QString family;
    int tcpState = -1;
    int proto = 0;
};

// The process facts the forensics probe reads. The Linux form reads /proc;
// tests serve a table of their own. Every read reports its failure as an
// error number, with ESRCH for a process that is gone.
class ProcessTable
{
public:
    virtual ~ProcessTable() = default;
    // Every process id, at most `room` of them; `total` is how many there were.
    virtual QList<int> listPids(int room, int *total, int *error) = 0;
    virtual PathRead path(int pid) = 0;
    virtual std::optional<BsdRecord> bsd(int pid, int *error) = 0;
    // How many descriptors the process has open; below 1 with *error on failure.
    virtual int fdCount(int pid, int *error) = 0;
    // At most `room` descriptors; *ok false (with *error) when the list is unreadable.
    virtual QList<FdEntry> fds(int pid, int room, bool *ok, int *error) = 0;
    // The socket behind a descriptor; none (with *error) when it cannot be read.
    virtual std::optional<SockRec> socket(int pid, int fd, int *error) = 0;
};

// The /proc form.
class LinuxProcessTable final : public ProcessTable
{
public:
    explicit LinuxProcessTable(QString procRoot = QStringLiteral("/proc"));
    QList<int> listPids(int room, int *total, int *error) override;
    PathRead path(int pid) override;
    std::optional<BsdRecord> bsd(int pid, int *error) override;
    int fdCount(int pid, int *error) override;
    QList<FdEntry> fds(int pid, int room, bool *ok, int *error) override;
    std::optional<SockRec> socket(int pid, int fd, int *error) override;

private:
    void loadSockets();

    QString m_root;
    struct Tables;
    std::shared_ptr<Tables> m_tables;
};

// A socket file by the device and inode of its file, which stay the same
// whatever name it was bound under or has been renamed to.
struct SocketFile
{
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const SocketFile &) const = default;
};

// The files of every Unix socket some process holds bound in this network
// namespace; none when the kernel's socket diagnostics cannot be read.
std::optional<QList<SocketFile>> boundUnixSocketFiles();

// Parsers of the /proc texts, kept apart so the fuzzer reaches them.
namespace proc_text {

struct StatFields
{
    QByteArray comm;
    char state = 0;
    uint32_t ppid = 0;
    uint64_t startTicks = 0;
};
// /proc/<pid>/stat: the name is everything between the first "(" and the last ")".
std::optional<StatFields> parseStat(const QByteArray &text);
// /proc/<pid>/status: the real and effective uid.
std::optional<std::pair<uint32_t, uint32_t>> parseStatusUids(const QByteArray &text);
// /proc/stat: the boot time in epoch seconds.
std::optional<uint64_t> parseBootTime(const QByteArray &text);
// The status word of a state letter.
uint32_t statusOfState(char state);

struct InetLine
{
    uint64_t inode = 0;
    SockRec rec;
};
// One line of /proc/net/tcp, tcp6, udp or udp6 (v6: the 128-bit form).
std::optional<InetLine> parseInetLine(const QByteArray &line, bool v6, bool tcp);

struct UnixLine
{
    uint64_t inode = 0;
    int state = 0;
    QString path;
};
// One line of /proc/net/unix.
std::optional<UnixLine> parseUnixLine(const QByteArray &line);
// "socket:[12345]" as readlink gives it.
std::optional<uint64_t> socketInode(const QByteArray &link);

// One Unix socket of the kernel's socket diagnostics, with the parts asked for.
struct UnixDiagEntry
{
    uint64_t inode = 0;
    int state = 0;
    std::optional<uint64_t> peer;
    // The file the socket is bound to, as stat gives its device and inode.
    std::optional<SocketFile> file;
};
// One reply of a socket diagnostics dump: its entries, and whether the dump
// ended there (its last message) or failed (an error message, or bytes that
// are no message).
struct UnixDiagReply
{
    QList<UnixDiagEntry> entries;
    bool ended = false;
    bool failed = false;
};
UnixDiagReply parseUnixDiagReply(const QByteArray &reply);

// Dotted IPv4 from the four address bytes in memory order.
QString fmtV4(uint32_t memoryOrder);
// Bytes up to the first NUL, at most n, as UTF-8 with bad sequences replaced.
QString cstrN(const char *bytes, qsizetype n);

} // namespace proc_text

} // namespace bw::host
