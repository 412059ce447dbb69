/*
 * Runs sweepStaleRuntimeFiles over a real folder of socket files and running-copy records, then
 * checks what is still there. The fixture supplies the folder, the pid of a running child and the
 * pid of a child that has already ended. Each test fills the folder with leftovers and with
 * sockets still being listened on, sweeps it, and compares the sorted directory listing with the
 * names that should survive. The listening servers stay in scope until after the comparison,
 * because closing one would take its socket away.
 */
#include "running_copies.h"

#include "app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bw;
using namespace bw::host;

namespace {

// A socket file as a killed process leaves it: bound once, nobody on it now.
void leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The strict bound leaves at least one byte of the zeroed array after the path, so it stays
    // zero-terminated. A failed assertion here returns from this helper alone; the calling test
    // carries on.
    ASSERT_LT(size_t(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // bind creates the file, and closing the descriptor does not unlink it, which is what leaves a
    // socket with no owner.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(fd);
}

// The child is waited for before its pid is returned, since an unreaped child would still hold its
// entry in the process table and could pass for a running one.
qint64 deadPidForSweep()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void writeRecord(const QString &folder, qint64 pid, quint64 start)
{
    // The start time is stored as decimal text so that all 64 bits survive, even where a JSON
    // number is read back as a double.
    const QJsonObject o{{"pid", pid}, {"startTime", QString::number(start)}, {"bundlePath", "/Applications/B.app"}};
    QFile file(QDir(folder).filePath(QStringLiteral("running-%1.json").arg(pid)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(o).toJson());
}

class RuntimeSweep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath(QStringLiteral("rt"));
        ASSERT_TRUE(QDir().mkdir(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(sleeper.waitForStarted());
        // The pid is known once the process has started, so this must follow waitForStarted.
        live = sleeper.processId();
        dead = deadPidForSweep();
    }
    void TearDown() override
    {
        sleeper.kill();
        sleeper.waitForFinished();
    }
    QString at(const QString &name) const { return QDir(folder).filePath(name); }
    QStringList left() const
    {
        // Qt counts sockets as system files, so without QDir::System the listing would leave out
        // the very files under test.
        QStringList names = QDir(folder).entryList(QDir::System | QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }

    QTemporaryDir tmp;
    QString folder;
    QProcess sleeper;
    qint64 live = 0;
    qint64 dead = 0;
};

TEST_F(RuntimeSweep, KilledRunsLoseTheirSocketsAndRecordsWhileLiveOnesKeepThem)
{
    const QString deadInstance = host_names::instanceSocketName(dead);
    const QString liveInstance = host_names::instanceSocketName(live);
    leaveDeadSocket(at(deadInstance));
    leaveDeadSocket(at(QStringLiteral("VornellSocket_17.sock")));
    writeRecord(folder, dead, 1);
    writeRecord(folder, live, processStartTime(live).value_or(0));
    // A live copy's reopen socket, made private as the copy's own listener
    // makes it (bound under a passing name, then renamed into place), and its
    // core link.
    QLocalServer reopen;
    reopen.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(reopen.listen(at(liveInstance)));
    QLocalServer coreLink;
    ASSERT_TRUE(coreLink.listen(at(QStringLiteral("VornellSocket_42.sock"))));
    // A file by a socket's name that is not one is none of ours to judge.
    {
        QFile plain(at(QStringLiteral("notes.sock")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }

    sweepStaleRuntimeFiles(folder);

    const QString liveRecord = QStringLiteral("running-%1.json").arg(live);
    // Sorted the same way as left(), because where the live pid's names fall depends on its
    // digits.
    QStringList expected{QStringLiteral("VornellSocket_42.sock"), liveInstance, QStringLiteral("notes.sock"), liveRecord};
    expected.sort();
    EXPECT_EQ(left(), expected);
}

TEST_F(RuntimeSweep, ABoundSocketSpeltThroughASymlinkStaysAndUnreadableBindingsSpareUnnamedSockets)
{
    // The server binds through the alias, so the path it is bound under differs in text from the
    // folder being swept, though both lead to the same file.
    const QString link = tmp.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(folder, link));
    QLocalServer coreLink;
    ASSERT_TRUE(coreLink.listen(QDir(link).filePath(QStringLiteral("VornellSocket_5.sock"))));
    leaveDeadSocket(at(QStringLiteral("VornellSocket_6.sock")));
    leaveDeadSocket(at(host_names::instanceSocketName(dead)));

    // Without the kernel's bound sockets only what names a dead pid can be judged.
    sweepStaleRuntimeFiles(folder, std::nullopt);
    EXPECT_EQ(left(), (QStringList{"VornellSocket_5.sock", "VornellSocket_6.sock"}));

    // With the bindings available, the unowned socket 6 goes too, while 5 stays despite its other
    // spelling.
    sweepStaleRuntimeFiles(folder);
    EXPECT_EQ(left(), QStringList{"VornellSocket_5.sock"});
}

} // namespace
