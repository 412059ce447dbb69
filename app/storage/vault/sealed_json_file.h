#pragma once

// A JSON value kept in a sealed file that survives a crash at any point of a
// write. The new content goes to path + ".tmp"; the previous file waits as
// path + ".bak" while the ".tmp" moves over the path, and is removed after.
// A crash therefore leaves the old file, the new file, or the old file as a
// lone ".bak", which the next read moves back. Reads that find a file that
// fails to open or decode delete it, since it can never be read again; a file
// that merely cannot be read now (or under a key that could not be had) is
// kept.

#include "platform/background.h"
#include "platform/io_result.h"
#include "platform/json.h"
#include "platform/secret_bytes.h"

#include <QByteArrayView>
#include <QString>
#include <qcoro/qcorotask.h>

#include <mutex>
#include <optional>

namespace bw {

// The longest a sealed-file job is awaited; it goes on in the background
// after that, and the next job waits for it.
inline constexpr qint64 kSealedFileJobBudgetMs = 15000;

// The synchronous bodies, for code that already runs on a worker.
IoResult writeEncryptedJsonAtomicNow(const Json &value, QByteArrayView key, const QString &path);
std::optional<Json> readEncryptedJsonWithBackupNow(QByteArrayView key, const QString &path);
// Only a JSON object counts; any other value is deleted as unusable.
std::optional<Json> readEncryptedJsonFileNow(const QString &file, QByteArrayView key);
void deleteFileQuietly(const QString &path);

// Held by every sealed-file job, so jobs never interleave on the files even
// when a caller stopped waiting for one.
std::mutex &sealedFileJobMutex();

// Runs fn on a worker under the job mutex, bounded by the budget; nothing
// when the budget ran out first.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<std::optional<R>> runSealedFileJob(F fn)
{
    auto job = [fn = std::move(fn)]() mutable -> R {
        const std::lock_guard lock(sealedFileJobMutex());
        return fn();
    };
    co_return co_await runInBackground(std::move(job), kSealedFileJobBudgetMs);
}

QCoro::Task<IoResult> writeEncryptedJsonAtomic(Json value, SecretBytes key, QString path);
QCoro::Task<std::optional<Json>> readEncryptedJsonWithBackup(SecretBytes key, QString path);
QCoro::Task<std::optional<Json>> readEncryptedJsonFile(QString file, SecretBytes key);

} // namespace bw
