/*
 * Checks that merging bypass lists trims entries, drops blank or overlong ones and keeps the first
 * of two spellings that differ only in case.
 */
#include "system_proxy/bypass_domains.h"

#include <gtest/gtest.h>

using namespace bw;

TEST(MergeBypassDomains, TrimsDropsAndKeepsFirstSpelling)
{
    // An entry of 512 characters is kept, one of 513 dropped.
    const QString atLimit(512, QLatin1Char('x'));
    const QString tooLong(513, QLatin1Char('y'));
    // 512 code points outside the basic plane are 1024 UTF-16 units: still kept.
    QString wide;
    for (int i = 0; i < 512; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    const auto merged = mergeBypassDomains({
        {QStringLiteral(" a.example "), QStringLiteral(""), QStringLiteral("\t"), tooLong},
        {QStringLiteral("A.EXAMPLE"), atLimit, wide, QStringLiteral("b.example")},
        {},
    });
    // " a.example " trims to a.example, so A.EXAMPLE is its duplicate.
    EXPECT_EQ(merged, (QList<QString>{QStringLiteral("a.example"), atLimit, wide, QStringLiteral("b.example")}));
    EXPECT_TRUE(mergeBypassDomains({}).isEmpty());
}
