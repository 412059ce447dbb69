// The exit node's sealed file, which a damaged disk or an older version may
// have left in any state: whatever the sealed JSON says, a record either
// yields no node or one that writes back to a record reading as the same
// node, and a file that yields nothing is gone afterwards.

#include "platform/paths.h"
#include "rules/chain_exit_node.h"
#include "storage/vault/sealed_json_file.h"
#include "support/fuzz_support.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray plain = fuzz::bytesOf(data, size);
    static const bool made = ensurePrivateDir(Paths::appSupportDir()).ok;
    BW_FUZZ_CHECK(made);
    const QString path = QDir(Paths::appSupportDir()).filePath(QStringLiteral("fuzz_chain_exit.bin"));
    {
        QFile file(path);
        BW_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(fuzz::sealUnderFuzzKey(plain));
    }
    const std::optional<Json> record = readEncryptedJsonFileNow(path, fuzz::fuzzKey());
    BW_FUZZ_CHECK(record.has_value() == QFile::exists(path));
    QFile::remove(path);
    if (!record)
        return 0;
    BW_FUZZ_CHECK(record->is_object());
    for (const bool enabled : {false, true}) {
        const std::optional<ChainExitNode> node = chainExitNodeFromJson(*record, enabled);
        if (!node)
            continue;
        BW_FUZZ_CHECK(node->enabled == enabled);
        BW_FUZZ_CHECK(isChainExitComplete(*node));
        BW_FUZZ_CHECK(chainExitNodeFromJson(chainExitNodeToJson(*node), enabled) == node);
    }
    return 0;
}
