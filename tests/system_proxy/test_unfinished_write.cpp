/*
 * Checks two string helpers against literal command lines: isToolOfWrite, which decides whether a
 * process belongs to the write a note describes, and parseProcessListing, which turns ps output
 * into pid and command pairs. Neither test starts a process. A command matches when tool, option,
 * service name and value agree with the note together; one differing part is enough to refuse it.
 */
#include "system_proxy/unfinished_write.h"

#include <gtest/gtest.h>

using namespace bw;

// The start ends only the tools of the killed run's write: a process taken
// for one by mistake is another program's change lost.
TEST(UnfinishedWrite, OnlyTheNotedWritesOwnCommandsAreItsTools)
{
    UnfinishedWriteNote note;
    note.run = QStringLiteral("run");
    note.port = 7890;
    note.services = {QStringLiteral("Wi-Fi"), QStringLiteral("Thunderbolt Bridge"), QStringLiteral("Wi-Fi 2")};
    struct Row
    {
        const char *command;
        bool tool;
    };
    // Service names hold spaces and one is a prefix of another: "Wi-Fi 2 off" belongs to Wi-Fi 2
    // and must not fail because Wi-Fi fits first. Port 78901 begins with the noted 7890, so the
    // value has to match as a whole.
    const Row rows[] = {
        {"/usr/sbin/networksetup -setsecurewebproxy Thunderbolt Bridge 127.0.0.1 7890", true},
        {"/usr/sbin/networksetup -setwebproxystate Wi-Fi on", true},
        {"/usr/sbin/networksetup -setsocksfirewallproxystate Wi-Fi 2 off", true},
        {"networksetup -setproxybypassdomains Wi-Fi *.local 10.*", true},
        {"/usr/sbin/networksetup -setwebproxy Wi-Fi 127.0.0.1 7891", false},
        {"/usr/sbin/networksetup -setwebproxy Wi-Fi 10.0.0.5 3128", false},
        {"/usr/sbin/networksetup -setwebproxy Wi-Fi 127.0.0.1 78901", false},
        {"/usr/sbin/networksetup -setwebproxystate Ethernet on", false},
        {"/usr/sbin/networksetup -setwebproxystate Wi-Fi onward", false},
        {"/usr/sbin/networksetup -getwebproxy Wi-Fi", false},
        {"/usr/sbin/networksetup -setautoproxystate Wi-Fi on", false},
        {"/opt/tools/networksetup-helper -setwebproxystate Wi-Fi on", false},
        {"/bin/sh -c /usr/sbin/networksetup -setwebproxystate Wi-Fi on", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isToolOfWrite(QString::fromUtf8(row.command), note), row.tool) << row.command;
    note.services = {QStringLiteral("Wi-Fi")};
    // With Wi-Fi 2 gone from the note, what follows Wi-Fi is "2 on", which is no state.
    EXPECT_FALSE(isToolOfWrite(QStringLiteral("/usr/sbin/networksetup -setwebproxystate Wi-Fi 2 on"), note));
}

TEST(UnfinishedWrite, TheProcessListIsReadByPidAndCommand)
{
    const auto listing = parseProcessListing(QStringLiteral("  PID COMMAND\n    1 /sbin/launchd\n"
                                                            "  812 /usr/sbin/networksetup -setwebproxystate Wi-Fi on\n"
                                                            "garbage\n12x not a pid\n\n"));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(*listing, (QList<ListedProcess>{{1, QStringLiteral("/sbin/launchd")},
                                              {812, QStringLiteral("/usr/sbin/networksetup -setwebproxystate Wi-Fi on")}}));
    // Output without a single process, even with its header intact, counts as unreadable and not
    // as an empty list.
    for (const char *unreadable : {"", "fake ps: unsupported arguments\n", "  PID COMMAND\n"})
        EXPECT_FALSE(parseProcessListing(QString::fromUtf8(unreadable)).has_value()) << unreadable;
}
