#include "storage/vault/sealed_json_file.h"

#include "storage/files/sealed_file_ops.h"
#include "storage/vault/sealed_blob.h"

#include <memory>

namespace bw {

namespace {

const QString kTemp = QStringLiteral(".tmp");
const QString kBackup = QStringLiteral(".bak");

} // namespace

std::mutex &sealedFileJobMutex()
{
    static std::mutex mutex;
    return mutex;
}

void deleteFileQuietly(const QString &path)
{
    SealedFileOps &ops = sealedFileOps();
    if (ops.exists(path))
        (void)ops.remove(path);
}

IoResult writeEncryptedJsonAtomicNow(const Json &value, QByteArrayView key, const QString &path)
{
    SealedFileOps &ops = sealedFileOps();
    std::string text = value.dump();
    auto sealed = sealBlob(QByteArrayView(text.data(), qsizetype(text.size())), key);
    zeroBytes(text.data(), text.size());
    if (!sealed)
        return IoResult::failure(sealed.error().message);

    const QString temp = path + kTemp;
    const QString backup = path + kBackup;
    if (IoResult written = ops.writeSynced(temp, *sealed); !written) {
        deleteFileQuietly(temp);
        return written;
    }
    if (!ops.exists(path))
        return ops.rename(temp, path);

    deleteFileQuietly(backup);
    IoResult moved = ops.rename(path, backup);
    if (moved)
        moved = ops.rename(temp, path);
    if (!moved) {
        if (ops.exists(backup) && !ops.exists(path))
            (void)ops.rename(backup, path);
        deleteFileQuietly(temp);
        return moved;
    }
    deleteFileQuietly(backup);
    return IoResult::success();
}

std::optional<Json> readEncryptedJsonFileNow(const QString &file, QByteArrayView key)
{
    SealedFileOps &ops = sealedFileOps();
    auto bytes = ops.read(file);
    if (!bytes)
        return std::nullopt;
    auto opened = openSealedBlob(*bytes, key);
    if (!opened) {
        const auto kind = opened.error().kind;
        // A wrong key length or a broken cipher library says nothing about
        // the file.
        if (kind == SealedBlobError::Kind::tooShort || kind == SealedBlobError::Kind::authentication)
            deleteFileQuietly(file);
        return std::nullopt;
    }
    QByteArray plain = std::move(*opened);
    std::optional<Json> result;
    if (QByteArrayView(plain).isValidUtf8()) {
        Json parsed = Json::parse(plain.cbegin(), plain.cend(), nullptr, false);
        if (parsed.is_object())
            result = std::move(parsed);
    }
    zeroBytes(plain);
    if (!result)
        deleteFileQuietly(file);
    return result;
}

std::optional<Json> readEncryptedJsonWithBackupNow(QByteArrayView key, const QString &path)
{
    SealedFileOps &ops = sealedFileOps();
    if (ops.exists(path)) {
        if (auto read = readEncryptedJsonFileNow(path, key))
            return read;
    }
    const QString backup = path + kBackup;
    if (!ops.exists(backup))
        return std::nullopt;
    auto read = readEncryptedJsonFileNow(backup, key);
    if (read)
        (void)ops.rename(backup, path);
    return read;
}

QCoro::Task<IoResult> writeEncryptedJsonAtomic(Json value, SecretBytes key, QString path)
{
    auto heldKey = std::make_shared<const SecretBytes>(std::move(key));
    auto job = [value = std::move(value), heldKey, path] {
        return writeEncryptedJsonAtomicNow(value, heldKey->view(), path);
    };
    std::optional<IoResult> result = co_await runSealedFileJob(std::move(job));
    if (!result)
        co_return IoResult::failure(QStringLiteral("sealed file write timed out: ") + path);
    co_return *result;
}

QCoro::Task<std::optional<Json>> readEncryptedJsonWithBackup(SecretBytes key, QString path)
{
    auto heldKey = std::make_shared<const SecretBytes>(std::move(key));
    auto job = [heldKey, path] { return readEncryptedJsonWithBackupNow(heldKey->view(), path); };
    std::optional<std::optional<Json>> result = co_await runSealedFileJob(std::move(job));
    co_return result ? std::move(*result) : std::nullopt;
}

QCoro::Task<std::optional<Json>> readEncryptedJsonFile(QString file, SecretBytes key)
{
    auto heldKey = std::make_shared<const SecretBytes>(std::move(key));
    auto job = [heldKey, file] { return readEncryptedJsonFileNow(file, heldKey->view()); };
    std::optional<std::optional<Json>> result = co_await runSealedFileJob(std::move(job));
    co_return result ? std::move(*result) : std::nullopt;
}

} // namespace bw
