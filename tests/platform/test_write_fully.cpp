/*
 * Writes through writeFully to a real file and reads it back, then checks that a failing write
 * returns its errno.
 */
#include "platform/write_fully.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace bw;

TEST(WriteFully, WritesEveryByteOrReturnsTheErrno)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("out"));
    // 262151 bytes, so the length is no multiple of a usual block size.
    const QByteArray bytes(256 * 1024 + 7, 'w');
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeFully(fd, bytes), 0);
    EXPECT_EQ(writeFully(fd, QByteArray()), 0);
    ::close(fd);
    QFile written(dir.filePath("out"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);

    const int readOnly = ::open(path.constData(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    // Writing to a descriptor opened only for reading fails with EBADF.
    EXPECT_EQ(writeFully(readOnly, "x"), EBADF);
    ::close(readOnly);
}
