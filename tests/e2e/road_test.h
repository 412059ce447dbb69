#pragma once

// The fixture every road's cases share: a road prepared before each case,
// and the check a drive ends with.

#include "road_harness.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace bw::e2e {

class RoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }

    // The drive noted no failure, the app's run ended with 0, and it reached
    // no placeholder but the awaited ones. The log's tail tells what it did.
    void expectClean(const QStringList &failures, int code)
    {
        EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                        << road.runtimeLog().right(4000).toStdString();
        EXPECT_EQ(code, 0);
        const QStringList unexpected = unexpectedPlaceholders(road.placeholdersReached());
        EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
    }

    Road road;
};

} // namespace bw::e2e
