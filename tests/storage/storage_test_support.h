#pragma once

// Helpers of the storage tests: app log capture and a file-operation seam
// whose writes and deletes can be made to take virtual time.

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "storage/files/vault_file_ops.h"
#include "support/temp_app_root.h"

#include <QStringList>

#include <functional>

namespace bw::test {

// Collects app log lines. Pair it with a TempAppRoot declared before it, so
// the runtime log file those lines also reach lies inside the test.
class LogCapture final
{
public:
    LogCapture()
    {
        setAppLogListSink([this](const Log &record) {
            lines.append(record.payload);
            if (onLine)
                onLine(record.payload);
        });
    }
    ~LogCapture() { setAppLogListSink({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    QStringList lines;
    // Called with each line as it is logged.
    std::function<void(const QString &line)> onLine;
};

// The real file system, reached after a virtual delay of the clock seam.
class SlowFileOps final : public VaultFileOps
{
public:
    SlowFileOps() = default;
    SlowFileOps(const SlowFileOps &) = delete;
    SlowFileOps &operator=(const SlowFileOps &) = delete;

    QCoro::Task<IoResult> write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents) override
    {
        ++writes;
        if (writeDelayMs > 0)
            co_await clock().sleep(writeDelayMs);
        if (failWrites)
            co_return IoResult::failure(QStringLiteral("disk full"));
        co_return co_await m_real.write(path, bytes, mode, createParents);
    }

    QCoro::Task<FileRemoveResult> remove(QString path) override
    {
        ++removes;
        if (removeDelayMs > 0)
            co_await clock().sleep(removeDelayMs);
        co_return co_await m_real.remove(path);
    }

    qint64 writeDelayMs = 0;
    qint64 removeDelayMs = 0;
    bool failWrites = false;
    int writes = 0;
    int removes = 0;

private:
    PosixVaultFileOps m_real;
    ScopedOverride<VaultFileOps *> m_install{installedVaultFileOps(), this};
};

} // namespace bw::test
