/*
 * Checks the forensics probe, the signing reader and the text cutter against scripted data. The
 * fixture joins a fake table, a fake signing source and a clock that moves only when a test sets
 * it, so time budgets run out at an exact read. Most tests fill the table, call run() and compare
 * the resulting map, where a missing key often matters as much as a value. Expected process counts
 * include the GUI process, which the fixture adds to the table. The last tests use the descriptor
 * reader, the signing class and the cutter directly.
 */
#include "core_forensics_probe.h"
#include "forensics_fakes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace bw::host;
using bw::host::test::FakeProcessTable;
using bw::host::test::FakeSigning;

namespace {

constexpr int kGui = 10;
constexpr int kCore = 20;
const QString kProbeCoreName = QStringLiteral("BrindlewaveCore");

class CoreForensicsProbeTest : public ::testing::Test
{
protected:
    // The clock lambda reads `now` at each call, so a change made by a hook in mid-scan is seen at
    // the next budget check.
    CoreForensicsProbeTest() : probe(table, signing, [this] { return now; }, kGui)
    {
        table.add(kGui, QStringLiteral("/opt/Brindlewave/brindlewave"));
    }

    // Uses 7890 as the mixed port throughout; a listener on that port therefore marks a process as
    // linked to the app.
    QVariantMap run(const QStringList &names = {kProbeCoreName}, QList<int> gui = {kGui})
    {
        return probe.probe(7890, names, gui, 0);
    }
    // Makes the budget spent at the first read of `what` for `pid`.
    void spendAt(const char *what, int pid)
    {
        // The hook runs before the table answers, so the read that spends the budget still returns
        // its data. What a test sees missing is the work after it.
        table.onCall = [this, what, pid](const char *call, int p) {
            if (qstrcmp(call, what) == 0 && p == pid)
                now = 2500;
        };
    }
    // value(0) of an empty list gives an empty map, so a missing candidate fails the checks
    // without a crash.
    static QVariantMap only(const QVariantMap &reply)
    {
        const QVariantList c = reply.value(QStringLiteral("candidates")).toList();
        EXPECT_EQ(c.size(), 1);
        return c.value(0).toMap();
    }

    double now = 0;
    FakeProcessTable table;
    FakeSigning signing;
    // Must stay the last member: members are built in declaration order, and the probe is given
    // the table and the signing source above.
    CoreForensicsProbe probe;
};

// The plain case: one process has the accepted name and all reads succeed.
TEST_F(CoreForensicsProbeTest, AMatchingProcessIsDescribedWithItsSocketsAndSigning)
{
    auto &core = table.add(kCore, QStringLiteral("/opt/Brindlewave/") + kProbeCoreName);
    FakeProcessTable::give(core, FakeProcessTable::listener(7890));
    table.add(30, QStringLiteral("/usr/bin/other"));

    const QVariantMap reply = run();
    EXPECT_EQ(reply.value(QStringLiteral("status")), QStringLiteral("ok"));
    // Processes 10, 20 and 30; one with another name counts as scanned too.
    EXPECT_EQ(reply.value(QStringLiteral("pids_scanned")), 3);
    EXPECT_EQ(reply.value(QStringLiteral("pid_scan_status")), QStringLiteral("complete"));
    EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), false);
    EXPECT_FALSE(reply.contains(QStringLiteral("candidates_truncated")));
    const QVariantMap c = only(reply);
    EXPECT_EQ(c.value(QStringLiteral("identity_status")), QStringLiteral("ok"));
    EXPECT_EQ(c.value(QStringLiteral("path_status")), QStringLiteral("ok"));
    // The short name is left empty when the path could be read; the test of an unreadable path
    // shows the opposite case.
    EXPECT_EQ(c.value(QStringLiteral("comm")), QString());
    EXPECT_EQ(c.value(QStringLiteral("sign_team")), QStringLiteral("TEAM1"));
    // The fake derives the start time from the pid, here 1000 + 20 = 1020.
    EXPECT_EQ(c.value(QStringLiteral("start_tvsec")), 1000 + kCore);
    EXPECT_EQ(c.value(QStringLiteral("tcp_listeners")).toList().value(0).toMap().value(QStringLiteral("port")), 7890);
}

// The GUI's descriptors are read before the process list. Time running out there leaves the list
// unexamined, and its keys are then absent, so that nobody reads a zero as "looked and found
// none".
TEST_F(CoreForensicsProbeTest, ABudgetSpentBeforeTheListEndsWithoutTheScanKeys)
{
    table.add(kCore, QStringLiteral("/x/") + kProbeCoreName);
    spendAt("fdCount", kGui);
    const QVariantMap reply = run();
    EXPECT_EQ(reply.value(QStringLiteral("status")), QStringLiteral("partial"));
    EXPECT_EQ(reply.value(QStringLiteral("budget_exhausted")), true);
    EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), true);
    EXPECT_EQ(reply.value(QStringLiteral("candidate_count")), 0);
    EXPECT_GE(reply.value(QStringLiteral("elapsed_ms")).toDouble(), 2500);
    for (const char *key : {"pid_scan_status", "pids_scanned", "path_denied_count"})
        EXPECT_FALSE(reply.contains(QLatin1String(key))) << key;
    // The GUI scan had begun, so its status is reported even though the budget ended in it.
    EXPECT_TRUE(reply.contains(QStringLiteral("gui_scan_status")));
}

// The process whose read spends the budget is still counted, because its path had been asked for.
TEST_F(CoreForensicsProbeTest, ABudgetSpentInTheWalkCountsTheProcessesExaminedSoFar)
{
    for (int pid = 100; pid < 110; ++pid)
        table.add(pid, QStringLiteral("/bin/p%1").arg(pid));
    spendAt("path", 102);
    const QVariantMap reply = run();
    EXPECT_EQ(reply.value(QStringLiteral("status")), QStringLiteral("partial"));
    EXPECT_EQ(reply.value(QStringLiteral("budget_exhausted")), true);
    // The GUI process and 100 to 102.
    EXPECT_EQ(reply.value(QStringLiteral("pids_scanned")), 4);
    EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), true);
}

// Time runs out while the core's only socket is being read. That socket is still reported, but the
// signing source must not be called at all.
TEST_F(CoreForensicsProbeTest, ABudgetSpentAfterTheSocketsSkipsTheSigning)
{
    auto &core = table.add(kCore, QStringLiteral("/x/") + kProbeCoreName);
    FakeProcessTable::give(core, FakeProcessTable::listener(7890));
    spendAt("socket", kCore);
    const QVariantMap c = only(run());
    EXPECT_EQ(signing.calls, 0);
    EXPECT_EQ(c.value(QStringLiteral("sign_status")), QStringLiteral("skipped_budget"));
    // A skipped signing leaves no identity keys behind, only the status that says why.
    for (const char *key : {"sign_team", "sign_ident", "sign_cdhash"})
        EXPECT_FALSE(c.contains(QLatin1String(key))) << key;
    EXPECT_EQ(c.value(QStringLiteral("tcp_listeners")).toList().size(), 1);
}

// Three separate limits in turn: the number of matches kept, the number of processes examined, and
// the room for the pid list. Each one makes the count a lower bound.
TEST_F(CoreForensicsProbeTest, TheWalkStopsAtAFifthMatchAndAtItsProcessCap)
{
    for (int pid = 100; pid < 106; ++pid)
        table.add(pid, QStringLiteral("/x/") + kProbeCoreName);
    // Ours, on the mixed port, is among the first four.
    FakeProcessTable::give(table.processes[102], FakeProcessTable::listener(7890));
    QVariantMap reply = run();
    EXPECT_EQ(reply.value(QStringLiteral("candidate_count")), 4);
    EXPECT_EQ(reply.value(QStringLiteral("candidates")).toList().size(), 4);
    EXPECT_EQ(reply.value(QStringLiteral("candidates_truncated")), true);
    // The walk ends at 10, 100, 101, 102, 103 and 104; process 105 is never looked at.
    EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), true);
    // The GUI process, four candidates and the fifth match.
    EXPECT_EQ(reply.value(QStringLiteral("pids_scanned")), 6);

    // Clears the GUI entry as well; the loop makes a new process 10 without sockets.
    table.processes.clear();
    for (int pid = 1; pid <= 4200; ++pid)
        table.processes[pid].path = QStringLiteral("/bin/p");
    reply = run();
    EXPECT_EQ(reply.value(QStringLiteral("pids_scanned")), 4096);
    EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), true);
    // Reaching the cap is no failure of the scan, so the status stays "ok" and only the
    // lower-bound flag tells of it.
    EXPECT_EQ(reply.value(QStringLiteral("status")), QStringLiteral("ok"));

    // A list that outgrows its room between the size and the read.
    table.processes.clear();
    table.add(1, QStringLiteral("/bin/p"));
    // The sizing call reports 1 process, the reading call 101.
    table.growBy = 100;
    reply = run();
    EXPECT_EQ(reply.value(QStringLiteral("pid_scan_status")), QStringLiteral("partial"));
    EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), true);
}

// Other cores run on the machine: the one linked to the app (by its Unix
// socket, or by the mixed port) is always kept, in the first place.
TEST_F(CoreForensicsProbeTest, OurOwnCoreIsKeptFirstAmongOtherCores)
{
    // The handle of the GUI's own socket. A core is ours by socket if its peer handle equals this
    // value.
    constexpr uint64_t kGuiEnd = 0xabc;
    FakeProcessTable::give(table.processes[kGui], FakeProcessTable::unixSocket(kGuiEnd, 0x0002));
    const auto pids = [](const QVariantMap &reply) {
        QList<int> out;
        for (const QVariant &c : reply.value(QStringLiteral("candidates")).toList())
            out.append(c.toMap().value(QStringLiteral("pid")).toInt());
        return out;
    };
    struct Row
    {
        const char *name;
        int ours;
        bool byPort;
        // Expected pids in reply order: ours first, then the others in the order of the walk, four
        // in all.
        QList<int> kept;
        int scanned;
    };
    // Once four others are held the walk goes on until ours turns up: 10 and 100 to 106 make 8. If
    // ours is already among the first matches, the fifth match ends it: 10 and 100 to 104 make 6.
    const Row rows[] = {
        {"ours after five others, by its socket", 106, false, {106, 100, 101, 102}, 8},
        {"ours after five others, by the mixed port", 106, true, {106, 100, 101, 102}, 8},
        {"ours third of six", 102, false, {102, 100, 101, 103}, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old entries must go, because add() keeps the sockets of a pid it already knows and
        // the link of the previous row would stay in place.
        for (int pid = 100; pid < 108; ++pid)
            table.processes.remove(pid);
        for (int pid = 100; pid < 107; ++pid) {
            auto &core = table.add(pid, QStringLiteral("/x/") + kProbeCoreName);
            // Every core holds a socket; only ours leads to the app.
            FakeProcessTable::give(core, FakeProcessTable::unixSocket(0x100 + uint64_t(pid), 0x0002, 0x999));
            FakeProcessTable::give(core, FakeProcessTable::listener(9000 + pid));
        }
        auto &ours = table.processes[row.ours];
        // Only one kind of link is given per row, so each way of recognising our core is proved by
        // itself.
        if (row.byPort)
            FakeProcessTable::give(ours, FakeProcessTable::listener(7890));
        else
            FakeProcessTable::give(ours, FakeProcessTable::unixSocket(0x50, 0x0002, kGuiEnd));
        const QVariantMap reply = run();
        // In the first two rows 106 takes the place of 103, which had been the fourth match.
        EXPECT_EQ(pids(reply), row.kept);
        EXPECT_EQ(reply.value(QStringLiteral("candidate_count")), 4);
        EXPECT_EQ(reply.value(QStringLiteral("candidates_truncated")), true);
        EXPECT_EQ(reply.value(QStringLiteral("count_is_lower_bound")), true);
        // The GUI process, then the cores up to the one that ended the walk.
        EXPECT_EQ(reply.value(QStringLiteral("pids_scanned")), row.scanned);
    }
}

// With no path to compare, the short name decides, and it has to be equal to an accepted name in
// full.
TEST_F(CoreForensicsProbeTest, AnUnreadablePathMatchesByItsShortNameOnly)
{
    // Without a path, add() leaves the short name empty and the path error at EACCES, so the name
    // is set by hand.
    auto &hidden = table.add(kCore);
    hidden.bsd.comm = kProbeCoreName.toUtf8();
    // A seventeen-letter name against a process whose short name holds its first sixteen.
    auto &longer = table.add(kCore + 1);
    longer.bsd.comm = QByteArrayLiteral("ABCDEFGHIJKLMNOPQ");

    QVariantMap reply = run({kProbeCoreName, QStringLiteral("ABCDEFGHIJKLMNOPQ")});
    const QVariantMap c = only(reply);
    EXPECT_EQ(c.value(QStringLiteral("pid")), kCore);
    EXPECT_EQ(c.value(QStringLiteral("path")), QString());
    EXPECT_EQ(c.value(QStringLiteral("path_status")), QStringLiteral("denied"));
    EXPECT_EQ(c.value(QStringLiteral("path_errno")), EACCES);
    EXPECT_EQ(c.value(QStringLiteral("comm")), kProbeCoreName);
    // Both unreadable paths are counted, whether or not the process became a candidate.
    EXPECT_EQ(reply.value(QStringLiteral("path_denied_count")), 2);
}

// Both processes match by path, so both stay in the list; what differs is how many identity reads
// succeed before the process is gone.
TEST_F(CoreForensicsProbeTest, AProcessThatExitsShowsAsChangedOrGone)
{
    // Gone after the walk's path read and the first identity read.
    table.add(kCore, QStringLiteral("/x/") + kProbeCoreName).bsdReadsLeft = 1;
    // Gone before any identity read.
    table.add(kCore + 1, QStringLiteral("/x/") + kProbeCoreName).bsdReadsLeft = 0;
    const QVariantList c = run().value(QStringLiteral("candidates")).toList();
    ASSERT_EQ(c.size(), 2);
    // Candidates come in pid order, so this is process 20. Its first identity read worked, hence
    // the user id is there; the second failed with ESRCH, hence there is no later status.
    const QVariantMap changed = c.at(0).toMap();
    EXPECT_EQ(changed.value(QStringLiteral("identity_status")), QStringLiteral("changed"));
    EXPECT_EQ(changed.value(QStringLiteral("identity_changed")), true);
    EXPECT_TRUE(changed.contains(QStringLiteral("ruid")));
    EXPECT_FALSE(changed.contains(QStringLiteral("pbi_status_post")));
    const QVariantMap gone = c.at(1).toMap();
    EXPECT_EQ(gone.value(QStringLiteral("identity_status")), QStringLiteral("gone"));
    EXPECT_EQ(gone.value(QStringLiteral("bsd_errno")), ESRCH);
    // The keys are absent rather than zero, as a zero user id would read as root.
    for (const char *key : {"ruid", "uid", "ppid", "start_tvsec", "start_tvusec", "pbi_status_pre"})
        EXPECT_FALSE(gone.contains(QLatin1String(key))) << key;
}

// Lists hold at most eight entries. For Unix sockets the full count is given beside the list, for
// listeners only a flag that some were left out.
TEST_F(CoreForensicsProbeTest, SocketListsAreCappedAndCountTheRest)
{
    auto &core = table.add(kCore, QStringLiteral("/x/") + kProbeCoreName);
    for (int i = 0; i < 9; ++i)
        FakeProcessTable::give(core, FakeProcessTable::listener(8000 + i));
    // A TCP socket that is not in the listening state must not show up among the listeners.
    SockRec established = FakeProcessTable::listener(9000);
    established.tcpState = 4;
    FakeProcessTable::give(core, established);
    for (int i = 0; i < 10; ++i)
        FakeProcessTable::give(core, FakeProcessTable::unixSocket(0x100 + i, kSoiConnected, 0xABC0 + i));
    // Bound but never connected: neither counted nor listed.
    FakeProcessTable::give(core, FakeProcessTable::unixSocket(0x200, 0x0001));
    // One descriptor whose details cannot be read.
    core.fds.append({99, true});

    const QVariantMap c = only(run());
    EXPECT_EQ(c.value(QStringLiteral("tcp_listeners")).toList().size(), 8);
    EXPECT_EQ(c.value(QStringLiteral("listeners_truncated")), true);
    const QVariantList unix = c.value(QStringLiteral("connected_unix")).toList();
    EXPECT_EQ(unix.size(), 8);
    EXPECT_EQ(c.value(QStringLiteral("connected_unix_count")), 10);
    EXPECT_EQ(c.value(QStringLiteral("connected_unix_truncated")), true);
    // Tokens are lowercase hex without a prefix: 0xABC0 becomes "abc0". The first socket given is
    // also the first listed.
    EXPECT_EQ(unix.value(0).toMap().value(QStringLiteral("conn_token")), QStringLiteral("abc0"));
    EXPECT_EQ(unix.value(0).toMap().value(QStringLiteral("soi_state_raw")), 2);
    // One unreadable descriptor makes the result partial but does not stop the reading of the
    // others; the first errno is kept.
    EXPECT_EQ(c.value(QStringLiteral("socket_status")), QStringLiteral("partial"));
    EXPECT_EQ(c.value(QStringLiteral("socket_failure_count")), 1);
    EXPECT_EQ(c.value(QStringLiteral("socket_first_errno")), EBADF);
}

// A zero handle is still listed, with the token "0", but it does not count as a usable handle.
TEST_F(CoreForensicsProbeTest, GuiSocketsAreBoundedAndAZeroHandleStaysZero)
{
    FakeProcessTable::give(table.processes[kGui], FakeProcessTable::unixSocket(0, 0));
    QVariantMap reply = run();
    const QVariantList gui = reply.value(QStringLiteral("gui_unix_sockets")).toList();
    ASSERT_EQ(gui.size(), 1);
    EXPECT_EQ(gui.at(0).toMap().value(QStringLiteral("handle_token")), QStringLiteral("0"));
    EXPECT_EQ(reply.value(QStringLiteral("any_gui_handle_nonzero")), false);
    EXPECT_EQ(reply.value(QStringLiteral("gui_scan_status")), QStringLiteral("complete"));

    // Ten GUI processes: the first nine are read.
    QList<int> pids;
    QList<int> read;
    // These processes do not have the core's name, so the descriptor counts recorded below come
    // from the GUI scan alone.
    for (int pid = 40; pid < 50; ++pid) {
        FakeProcessTable::give(table.add(pid, QStringLiteral("/b/brindlewave")),
                               FakeProcessTable::unixSocket(0x1000 + uint64_t(pid), kSoiConnected));
        pids.append(pid);
    }
    table.onCall = [&](const char *call, int pid) {
        if (qstrcmp(call, "fdCount") == 0)
            read.append(pid);
    };
    reply = run({kProbeCoreName}, pids);
    // Compares order as well as number: pids 40 to 48 are read as passed in, and 49 is left out.
    EXPECT_EQ(read, pids.mid(0, 9));
    EXPECT_EQ(reply.value(QStringLiteral("gui_scan_status")), QStringLiteral("partial"));
    EXPECT_EQ(reply.value(QStringLiteral("gui_unix_sockets")).toList().size(), 9);
    EXPECT_EQ(reply.value(QStringLiteral("any_gui_handle_nonzero")), true);
    // The probe's own pid, 10, is not in this list, so all nine processes read are siblings.
    EXPECT_EQ(reply.value(QStringLiteral("sibling_gui_count")), 9);
}

// A list that comes back exactly as long as the room asked for cannot be taken as complete.
TEST_F(CoreForensicsProbeTest, AFullDescriptorRoomReadsPartial)
{
    // The kernel counted 20 descriptors, but more were open by the read:
    // the list fills its whole room (20 + 5 + 16) and may have missed some.
    auto &gui = table.processes[kGui];
    for (int i = 0; i < 60; ++i)
        FakeProcessTable::give(gui, FakeProcessTable::unixSocket(0x10 + uint64_t(i), 0));
    gui.reportedFdCount = 20;
    const SocketRead full = readSockets(table, kGui, [] { return false; });
    EXPECT_EQ(full.status, QStringLiteral("partial"));
    // 20 + 5 + 16 = 41 of the 60 descriptors. All 41 were readable, so the partial status comes
    // from the full room alone.
    EXPECT_EQ(full.records.size(), 41);
    EXPECT_EQ(full.failCount, 0);

    // With the real count of 60 the room is larger than the list, and the same descriptors read as
    // complete.
    gui.reportedFdCount = -1;
    EXPECT_EQ(readSockets(table, kGui, [] { return false; }).status, QStringLiteral("complete"));
}

// Covers three outcomes of the signing class: no such process, a signed program and an unsigned
// one. A small shell script in a temporary folder takes the part of the codesign tool.
TEST(CodeSigningTest, FailuresCarryOnlyTheirStatusAndTheHashIsLowercaseHex)
{
    FakeProcessTable table;
    CodesignToolSigning gone(table, QStringLiteral("/nonexistent"));
    const SigningIdentity none = gone.staticSigning(4242);
    // The pid is not in the table, and the status names that reason although the tool folder does
    // not exist either.
    EXPECT_EQ(none.status, noGuest(kSignNoSuchProcess));
    EXPECT_FALSE(none.team || none.ident || none.cdhash);

    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    QFile script(tools.filePath(QStringLiteral("codesign")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The details go to standard error, where the reader has to look for them. The hash is in
    // capitals on purpose, to show that the result is lowered.
    script.write("#!/bin/sh\n"
                 "echo \"Executable=$3\" >&2\n"
                 "echo Identifier=BrindlewaveCore >&2\n"
                 "echo CDHash=0A1B2C3D4E5F60718293A4B5C6D7E8F901234567 >&2\n"
                 "echo TeamIdentifier=not set >&2\n");
    // Must be closed before it is run, so that the buffered text is on disk.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    table.add(7, QStringLiteral("/x/BrindlewaveCore"));
    CodesignToolSigning tool(table, tools.path());
    const SigningIdentity ok = tool.staticSigning(7);
    EXPECT_EQ(ok.status, QStringLiteral("ok"));
    EXPECT_EQ(ok.ident, QStringLiteral("BrindlewaveCore"));
    // The tool's words "not set" mean that there is no team and must not come through as a team of
    // that name.
    EXPECT_FALSE(ok.team.has_value());
    ASSERT_TRUE(ok.cdhash.has_value());
    EXPECT_EQ(*ok.cdhash, QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"));
    EXPECT_EQ(ok.cdhash->size(), 2 * 20);
    // The byte 5 keeps its leading zero, so each byte gives exactly two digits.
    EXPECT_EQ(cdhashText(QByteArray("\x05\xff", 2)), QStringLiteral("05ff"));

    // An unsigned executable.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncating keeps the file's permissions, so the new script can be run without setting them
    // again. It ends with 1 and writes its reason to standard error.
    script.write("#!/bin/sh\necho \"$3: code object is not signed at all\" >&2\nexit 1\n");
    script.close();
    const SigningIdentity unsignedOne = tool.staticSigning(7);
    // "Not signed" is a status of its own, different from that of a missing process.
    EXPECT_EQ(unsignedOne.status, noInfo(kSignUnsigned));
    EXPECT_FALSE(unsignedOne.team || unsignedOne.ident || unsignedOne.cdhash);
}

// A limit must not split a letter from its accent or cut a text in the middle of a multi-byte
// character.
TEST(CutCharsTest, CutsByCharactersNotBytes)
{
    // "e" with a combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301e\u0301e\u0301");
    // Two characters here are four code units out of six.
    EXPECT_EQ(cutChars(accented, 2), QStringLiteral("e\u0301e\u0301"));
    // Three characters, though they take nine bytes in UTF-8.
    EXPECT_EQ(cutChars(QStringLiteral("日本語テキスト"), 3), QStringLiteral("日本語"));
    // A text exactly as long as the limit comes back whole.
    EXPECT_EQ(cutChars(QStringLiteral("abc"), 3), QStringLiteral("abc"));
}

} // namespace
