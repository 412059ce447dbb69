/*
 * Keeps each account's usage document on disk as JSON that is compressed with gzip and then sealed
 * with AES-GCM. Saving encodes and seals in a background job, then replaces the file through .tmp
 * and .bak siblings; loading reads the bytes under a size cap, then unseals, unpacks and parses
 * them in the reverse order. Encoding sheds detail level by level until both the raw and the
 * sealed size fit their caps. Failures come back as status values or error texts, and the encode
 * and open steps are noexcept. The rest removes files: one account's set, old files by age, or the
 * whole directory.
 */
#include "stats/usage_store.h"

#include "core/delete_if_exists.h"
#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/gzip.h"
#include "platform/paths.h"
#include "platform/write_fully.h"
#include "stats/usage_history.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/sealed_json_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace bw {

namespace {

// The error number is a parameter because cleanup calls made before the message is built can
// overwrite errno.
QString osError(const QString &what, const QString &path, int err)
{
    return what + QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(", path = '")
           + path + QLatin1Char('\'');
}

// lstat does not follow links, so a link whose target is gone still counts as present.
bool exists(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Returns 0 or the errno value. An existing file at the target is replaced in one step.
int renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

// Makes earlier renames and deletions in dir durable. This is best effort: a failure is not
// reported to the caller.
void syncDirectory(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Creates or truncates the file as 0600, never through a link, and writes
// and syncs all of bytes.
IoResult writeAndSync(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return IoResult::failure(osError(QStringLiteral("open"), path, errno));
    // The mode given to open applies only to a newly created file; one left by an earlier write
    // would keep its old permissions without this call.
    int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (err == 0)
        err = writeFully(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // close runs in every case, but its error counts only when nothing failed before, so the first
    // cause is the one reported.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        return IoResult::failure(osError(QStringLiteral("write"), path, err));
    return IoResult::success();
}

const QRegularExpression &storeFileName()
{
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression re(QStringLiteral("^u[0-9]+\\.bin(\\.bak|\\.tmp)?$"));
    return re;
}

// For a polymorphic type typeid gives the dynamic type, so a caught std::exception reference
// yields the class really thrown. The demangled text is allocated with malloc and must be freed
// here. "std::bad_alloc" becomes "bad_alloc"; a name without a colon stays whole, since
// lastIndexOf gives -1.
template <typename T>
QString typeNameOf(const T &value)
{
    const char *mangled = typeid(value).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    // The type's own name, without its namespaces.
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

} // namespace

QCoro::Task<QString> trafficSampleDir()
{
    co_return Paths::appSupportDir() + QStringLiteral("/traffic_sample");
}

// Account 42 gives "u42.bin". The name has to keep matching storeFileName, or the purge will pass
// over the file.
QString usageHistoryPath(const QString &dir, qint64 accountId)
{
    return dir + QStringLiteral("/u") + QString::number(accountId) + QStringLiteral(".bin");
}

// Parses the given JSON into a history, applies the starting level, then encodes, measures and
// degrades again until the result fits or the last level has failed. On success, level tells the
// caller how much detail was given up.
UsageEncodeResult encodeAndSealUsageHistory(const UsageEncodeRequest &request) noexcept
{
    UsageEncodeResult out;
    try {
        // The account comes from the document itself, so the account comparison in
        // parseUsageHistory holds by construction; what that call can still refuse is the version
        // or shape.
        const auto it = request.storeJson.is_object() ? request.storeJson.find("acct") : request.storeJson.end();
        const std::optional<qint64> account =
            it != request.storeJson.end() ? jsonInteger(*it) : std::optional<qint64>();
        if (!account) {
            out.error = QStringLiteral("storeJson missing acct");
            return out;
        }
        std::optional<UsageHistory> history = parseUsageHistory(request.storeJson, *account);
        if (!history) {
            out.error = QStringLiteral("storeJson shape invalid");
            return out;
        }
        // Levels build on each other, so a start level of 3 applies 1, 2 and 3 in turn.
        int level = std::clamp(request.startLevel, 0, kUsageMaxDegradeLevel);
        for (int l = 1; l <= level; ++l)
            degradeUsageHistory(*history, l);
        for (;;) {
            const std::string text =
                usageHistoryToJson(*history).dump(-1, ' ', false, Json::error_handler_t::replace);
            const auto rawSize = qsizetype(text.size());
            // Tested before compression, so a document over the raw cap costs no gzip or sealing
            // work. The last level returns here or below, which ends the loop and keeps level
            // within its maximum.
            if (rawSize > kUsageRawCap) {
                if (level == kUsageMaxDegradeLevel) {
                    out.error = QStringLiteral("raw ") + QString::number(rawSize)
                                + QStringLiteral("B over cap after full degrade");
                    return out;
                }
            } else {
                auto packed = gzipCompress(QByteArrayView(text.data(), rawSize), 6);
                if (!packed.hasValue()) {
                    out.error = QStringLiteral("encode threw: ") + packed.error();
                    return out;
                }
                QByteArray sealed = aesGcmSeal(packed.value(), request.key.view());
                if (sealed.size() <= kUsageSealedCap) {
                    out.sealed = std::move(sealed);
                    out.level = level;
                    out.rawSize = rawSize;
                    return out;
                }
                if (level == kUsageMaxDegradeLevel) {
                    out.error = QStringLiteral("cipher ") + QString::number(sealed.size())
                                + QStringLiteral("B over cap after full degrade");
                    return out;
                }
            }
            // The history already carries the lower levels, so only the new one is applied before
            // the next try.
            ++level;
            degradeUsageHistory(*history, level);
        }
    } catch (const std::exception &e) {
        // Drops whatever was filled in before the throw, so a failed result never carries sealed
        // bytes.
        out = {};
        out.error = QStringLiteral("encode threw: ") + typeNameOf(e);
    } catch (...) {
        out = {};
        out.error = QStringLiteral("encode threw: unknown");
    }
    return out;
}

// Copies of the job share one request, so clearing the key reaches the single instance they all
// use. The encoder is noexcept and reports failure by value, so the key is cleared after a failed
// run too.
QCoro::Task<UsageEncodeResult> runUsageEncodeWorker(UsageEncodeRequest request)
{
    auto shared = std::make_shared<UsageEncodeRequest>(std::move(request));
    auto job = [shared] {
        UsageEncodeResult result = encodeAndSealUsageHistory(*shared);
        shared->key.clear();
        return result;
    };
    co_return co_await runInBackground(std::move(job));
}

// The new content is complete and synced in .tmp before the current file is touched, so a failed
// write leaves the old file as it was. The old file then waits as .bak until the new one is in
// place.
IoResult writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (const IoResult made = ensurePrivateDir(dir); !made)
        return made;
    // Both siblings lie in the same directory, which keeps the renames within one file system.
    // Their suffixes must agree with storeFileName and the file set functions below.
    const QString tmp = path + QStringLiteral(".tmp");
    const QString bak = path + QStringLiteral(".bak");
    if (const IoResult written = writeAndSync(tmp, bytes); !written)
        return written;

    int renameError = 0;
    if (!exists(path)) {
        renameError = renamePath(tmp, path);
    } else {
        deleteFileQuietly(bak);
        if (const int err = renamePath(path, bak); err != 0)
            return IoResult::failure(osError(QStringLiteral("rename"), path, err));
        renameError = renamePath(tmp, path);
        // The backup goes only after the new file has taken its name; until then it is the copy to
        // roll back to.
        if (renameError == 0)
            deleteFileQuietly(bak);
    }
    if (renameError != 0) {
        // Rolls back only when the path is vacant, so the backup never replaces a file that is
        // there.
        if (exists(bak) && !exists(path))
            renamePath(bak, path);
        deleteFileQuietly(tmp);
        syncDirectory(dir);
        return IoResult::failure(osError(QStringLiteral("rename"), tmp, renameError));
    }
    // Syncing the file does not cover its directory entry; the renames need a sync of their own.
    syncDirectory(dir);
    return IoResult::success();
}

// A missing file and an oversized one get their own status. Failed opens, failed reads and
// exceptions leave the result at its default kind.
UsageFileRead readUsageFile(const QString &path, qint64 maxBytes)
{
    UsageFileRead out;
    try {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one. The second test sends such a
        // link on to the open, so it is not taken for a missing file.
        if (!info.exists() && !info.isSymLink()) {
            out.kind = RawFileReadStatus::notFound;
            return out;
        }
        if (info.size() > maxBytes) {
            out.kind = RawFileReadStatus::corrupt;
            return out;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // The size may have grown since the test: read one byte past the cap.
        QByteArray bytes = file.read(maxBytes + 1);
        if (file.error() != QFileDevice::NoError)
            return out;
        // With a cap of 100 the read asks for 101 bytes: 100 or fewer pass, and 101 shows that the
        // file is too large.
        if (bytes.size() > maxBytes) {
            out.kind = RawFileReadStatus::corrupt;
            return out;
        }
        out.kind = RawFileReadStatus::ok;
        out.bytes = std::move(bytes);
    } catch (...) {
        out = {};
    }
    return out;
}

// The cap limits the unpacked size, since a small input can expand enormously. Damaged data and
// too much data both give none, which is why the caller has one reason for the two.
std::optional<QByteArray> gunzipCapped(const QByteArray &bytes)
{
    auto unpacked = gzipDecompress(bytes, kUsageDecompressCap);
    if (!unpacked.hasValue())
        return std::nullopt;
    return std::move(unpacked).value();
}

UsageFileOpenResult openUsageFile(const UsageOpenRequest &request) noexcept
{
    UsageFileOpenResult out;
    const auto corrupt = [&out](const char *reason) {
        out.kind = TrafficDecodeStatus::corrupt;
        out.reason = QString::fromLatin1(reason);
        return out;
    };
    try {
        auto opened = openSealedBlob(request.bytes, request.key.view());
        if (!opened.hasValue()) {
            // A failed tag or a wrong shape counts as corrupt. The other two kinds leave the
            // switch and become an error, with the same reason text as unparsable JSON further
            // down.
            switch (opened.error().kind) {
            case SealedBlobError::Kind::authentication:
                return corrupt("cipher tag invalid");
            case SealedBlobError::Kind::argument:
                return corrupt("cipher shape invalid");
            case SealedBlobError::Kind::tooShort:
            case SealedBlobError::Kind::cipher:
                break;
            }
            out.kind = TrafficDecodeStatus::error;
            out.reason = QStringLiteral("decode threw: FormatException");
            return out;
        }
        QByteArray plain = std::move(opened).value();
        std::optional<QByteArray> unpacked = gunzipCapped(plain);
        // Wiped before the result is tested, so the compressed plaintext is cleared on the failure
        // path as well.
        zeroBytes(plain);
        if (!unpacked)
            return corrupt("gzip container invalid or over decompress cap");
        // Decoding replaces invalid UTF-8 with U+FFFD, so stray bytes inside a string do not make
        // the parse fail.
        const QString text = QString::fromUtf8(*unpacked);
        zeroBytes(*unpacked);
        // The last argument turns exceptions off; bad input yields a discarded value instead.
        Json parsed = Json::parse(text.toStdString(), nullptr, false);
        if (parsed.is_discarded()) {
            out.kind = TrafficDecodeStatus::error;
            out.reason = QStringLiteral("decode threw: FormatException");
            return out;
        }
        // Valid JSON such as an array or a number ends as corrupt, while text that does not parse
        // ends as an error.
        if (!parsed.is_object())
            return corrupt("top-level not an object");
        out.kind = TrafficDecodeStatus::ok;
        out.map = std::move(parsed);
    } catch (const std::exception &e) {
        out = {};
        out.kind = TrafficDecodeStatus::error;
        out.reason = QStringLiteral("decode threw: ") + typeNameOf(e);
    } catch (...) {
        out = {};
        out.kind = TrafficDecodeStatus::error;
        out.reason = QStringLiteral("decode threw: unknown");
    }
    return out;
}

// Works like the encode worker: one shared request, and its key cleared once the open has
// returned, whatever the outcome.
QCoro::Task<UsageFileOpenResult> runUsageOpenWorker(UsageOpenRequest request)
{
    auto shared = std::make_shared<UsageOpenRequest>(std::move(request));
    auto job = [shared] {
        UsageFileOpenResult result = openUsageFile(*shared);
        shared->key.clear();
        return result;
    };
    co_return co_await runInBackground(std::move(job));
}

bool usageFileSetExists(const QString &path)
{
    return exists(path) || exists(path + QStringLiteral(".tmp")) || exists(path + QStringLiteral(".bak"));
}

void deleteUsageFileSet(const QString &path)
{
    deleteFileQuietly(path);
    deleteFileQuietly(path + QStringLiteral(".tmp"));
    deleteFileQuietly(path + QStringLiteral(".bak"));
}

// Removes store files last modified before cutoffMs, one batch per call. A missing directory is a
// success, and trouble with single files is only logged, so a failure means that the directory
// could not be listed.
IoResult purgeOldUsageFiles(const QString &dir, qint64 cutoffMs)
{
    const QFileInfo dirInfo(dir);
    if (!dirInfo.isDir())
        return IoResult::success();
    QDir listing(dir);
    if (!listing.isReadable())
        return IoResult::failure(QStringLiteral("cannot list ") + dir);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int handled = 0;
    int failed = 0;
    while (handled < kUsagePurgeBatch && it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links are passed over even when their name fits. Files skipped here do not use up the
        // batch.
        if (info.isSymLink() || !info.isFile() || !storeFileName().match(info.fileName()).hasMatch())
            continue;
        ++handled;
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) != 0) {
            ++failed;
            continue;
        }
        // Seconds and nanoseconds become milliseconds: 5 s and 250,000,000 ns give 5250. A file
        // modified exactly at the cutoff is kept.
        const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (modifiedMs >= cutoffMs)
            continue;
        if (::unlink(QFile::encodeName(info.filePath()).constData()) != 0)
            ++failed;
    }
    if (failed > 0) {
        appLog(QStringLiteral("[traffic-sample] maintenance: ") + QString::number(failed)
                   + QStringLiteral(" file(s) could not be inspected/removed this round (AV lock? retried next round)"),
               LogLevel::warning);
    }
    return IoResult::success();
}

// Gives true when the directory is gone at the end, false when something is at that path again,
// and an error when a step times out or the deletion fails. The file system calls run in the
// background under time limits, and an empty optional is taken as a timeout.
QCoro::Task<Expected<bool, QString>> deleteUsageStoreDir(QString dir)
{
    // Holds its own copy of dir, so the job does not depend on the coroutine's frame, and it can
    // be run twice.
    auto test = [dir] { return exists(dir); };
    const std::optional<bool> present = co_await runInBackground(test, kStoreDirTestTimeoutMs);
    if (!present)
        co_return unexpected(QStringLiteral("existence test of the usage store timed out"));
    if (*present) {
        auto remove = [dir] { return deleteIfExists(dir, true); };
        const std::optional<bool> removed = co_await runInBackground(remove, kStoreDirDeleteTimeoutMs);
        if (!removed)
            co_return unexpected(QStringLiteral("deleting the usage store timed out"));
        if (!*removed)
            co_return unexpected(QStringLiteral("could not delete ") + dir);
    }
    // The answer rests on a fresh look at the path, not on the deletion's own result, so a
    // directory created again in between gives false.
    const std::optional<bool> still = co_await runInBackground(test, kStoreDirTestTimeoutMs);
    if (!still)
        co_return unexpected(QStringLiteral("existence test of the usage store timed out"));
    co_return !*still;
}

} // namespace bw
