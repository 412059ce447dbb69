/*
 * Checks that formatBytes picks its unit before it rounds, so 1048575 bytes read "1024 KB" and not
 * "1 MB", and that 2^50 bytes stay in TB and a negative count keeps its sign.
 */
#include "account/format_bytes.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(FormatBytes, ChoosesTheUnitBeforeRounding)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {1610612736, "1.5 GB"},
        {qint64(1) << 50, "1024 TB"},
        {-5, "-5 B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatBytes(c.bytes).text(), QString::fromLatin1(c.text)) << c.bytes;
}

}  // namespace
}  // namespace bw
