// Which connection sources count as other machines.

#include "rules/ip_address.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(RemoteClientAddress, OwnLoopbackLinkLocalAndFakeIpSourcesAreNotRemote)
{
    const QSet<QString> local{QStringLiteral("192.168.1.5"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    const struct
    {
        const char *ip;
        bool remote;
    } cases[] = {
        {"", false},           {"192.168.1.5", false},  {"::1", false},          {"127.8.9.10", false},
        {"169.254.0.1", false}, {"198.18.0.0", false},  {"198.19.255.255", false}, {"FE80::1", false},
        {"192.168.1.23", true}, {"198.17.255.255", true}, {"198.20.0.0", true},   {"172.32.0.5", true},
        {"fd00::1", true},     {"256.1.1.1", true},     {"1.2.3", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemoteClientAddress(QString::fromLatin1(c.ip), local), c.remote) << c.ip;
}

} // namespace
