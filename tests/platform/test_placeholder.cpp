#include "models/records/app_log.h"
#include "platform/placeholder.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace bw;

// A seam reached many times shows once in the app log, and the seams are
// kept in the order first reached, so a whole-road run can name them.
TEST(Placeholder, EachSeamLogsOnceAndIsKeptInOrder)
{
    resetReachedPlaceholders();
    QStringList lines;
    setAppLogListSink([&lines](const Log &record) { lines.append(record.payload); });
    placeholderReached(QStringLiteral("shop.openPage"));
    placeholderReached(QStringLiteral("update.check"));
    placeholderReached(QStringLiteral("shop.openPage"));
    setAppLogListSink({});

    EXPECT_EQ(reachedPlaceholders(), (QStringList{QStringLiteral("shop.openPage"), QStringLiteral("update.check")}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.first(), QStringLiteral("[APP] ") + placeholderLine(QStringLiteral("shop.openPage")));
    resetReachedPlaceholders();
    EXPECT_TRUE(reachedPlaceholders().isEmpty());
}
