/*
 * Checks that correlation ids are eight upper-case hex digits: 255 is padded to 000000FF, and a
 * fresh id is never the all-ones value FFFFFFFF.
 */
#include "config/fetch_correlation.h"

#include <gtest/gtest.h>

namespace {

TEST(FetchCorrelation, TheIdIsEightUpperCaseHexDigits)
{
    EXPECT_EQ(bw::fetchCorrelationId(255), QStringLiteral("000000FF"));
    EXPECT_EQ(bw::fetchCorrelationId(4294967294u), QStringLiteral("FFFFFFFE"));
    const QString fresh = bw::newFetchCorrelationId();
    EXPECT_EQ(fresh.size(), 8);
    EXPECT_EQ(fresh, fresh.toUpper());
    EXPECT_NE(fresh, QStringLiteral("FFFFFFFF"));
}

} // namespace
