// "auth.bin" as read from disk. The first byte picks the input's form: the
// file's bytes as they are, or a plaintext sealed as the app writes the file,
// so the checks past the seal are reached too. A file that opens gives only
// non-empty fields, each the text the plaintext held under its key.

#include "account/secure_blob_store.h"
#include "storage/vault/sealed_blob.h"
#include "support/fuzz_support.h"

namespace {

std::optional<QString> expectedField(const bw::Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    fuzz::ensureApp();
    static const SecretBytes key = deriveAuthBlobKey(QString::fromLatin1(kAuthBlobFallbackInput));
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);

    if (data[0] % 2 == 0) {
        const std::optional<AuthBlobRecord> record = decodeAuthBlob(rest, key);
        if (record)
            for (const auto *field : {&record->accessToken, &record->refreshToken, &record->fingerprint,
                                      &record->installEpoch})
                BW_FUZZ_CHECK(!*field || !(*field)->isEmpty());
        return 0;
    }

    const QByteArray file = QByteArray("\x01\x00", 2) + aesGcmSeal(rest, key);
    const std::optional<AuthBlobRecord> record = decodeAuthBlob(file, key);
    if (file.size() > kAuthBlobMaxBytes) {
        BW_FUZZ_CHECK(!record);
        return 0;
    }
    const Json object = Json::parse(rest.begin(), rest.end(), nullptr, false);
    const bool wellFormed = object.is_object() && object.contains("v") && object["v"].is_number_integer() &&
                            object["v"].get<qint64>() == 1 && object.contains("site") && object["site"].is_string() &&
                            object["site"].get<std::string>() == "brindlewave";
    BW_FUZZ_CHECK(record.has_value() == wellFormed);
    if (!record)
        return 0;
    BW_FUZZ_CHECK(record->accessToken == expectedField(object, "access_token"));
    BW_FUZZ_CHECK(record->refreshToken == expectedField(object, "refresh_token"));
    BW_FUZZ_CHECK(record->fingerprint == expectedField(object, "fingerprint"));
    BW_FUZZ_CHECK(record->installEpoch == expectedField(object, "install_epoch"));
    // A blob sealed under another key never opens.
    static const SecretBytes other = deriveAuthBlobKey(QStringLiteral("another machine"));
    BW_FUZZ_CHECK(!decodeAuthBlob(file, other));
    return 0;
}
