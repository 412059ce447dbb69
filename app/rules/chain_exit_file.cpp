#include "rules/chain_exit_file.h"

#include "models/records/app_exception.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_json_file.h"
#include "storage/vault/storage_key.h"

#include <QDir>

namespace bw {

namespace {

const QString kChainExitFileName = QStringLiteral("chain_exit_v1.bin");

QCoro::Task<Expected<SecretBytes, QString>> storageKey()
{
    std::optional<SecretBytes> key;
    QString error;
    try {
        key.emplace(co_await configEncryptionKey());
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    if (!key)
        co_return unexpected(error);
    co_return std::move(*key);
}

} // namespace

QString chainExitFilePath()
{
    return QDir(profilesDirPath()).filePath(kChainExitFileName);
}

QString chainExitArchivePath(const QString &scope)
{
    QString path = chainExitFilePath();
    path.chop(4);
    return path + u'.' + scope + QStringLiteral(".bin");
}

QCoro::Task<Expected<std::optional<Json>, QString>> readChainExitRecord()
{
    auto key = co_await storageKey();
    if (!key)
        co_return unexpected(key.error());
    co_return co_await readEncryptedJsonWithBackup(std::move(*key), chainExitFilePath());
}

QCoro::Task<IoResult> writeChainExitFile(ChainExitNode node)
{
    auto key = co_await storageKey();
    if (!key)
        co_return IoResult::failure(key.error());
    co_return co_await writeEncryptedJsonAtomic(chainExitNodeToJson(node), std::move(*key), chainExitFilePath());
}

} // namespace bw
