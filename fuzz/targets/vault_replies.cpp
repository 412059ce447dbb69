// The core's answers about sealed packs, and the names the packs travel
// under: a vault failure text reads as its kind and message, a validation
// reply is classified consistently with it, a name passes the hand-off check
// only when it is a plain hand-off file name, and a descriptor's printed form
// never shows its key.

#include "storage/vault/handoff_pack.h"
#include "storage/vault/handoff_store.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    const auto envelope = parseVaultEnvelopeError(text);
    BW_FUZZ_CHECK(envelope.has_value() == text.startsWith(QLatin1String("@vault:v1:envelope")));
    const VaultValidateDisposition disposition = classifyValidateReply(text);
    if (text.isEmpty())
        BW_FUZZ_CHECK(disposition == VaultValidateDisposition::passed);
    else if (!envelope || envelope->kind == VaultEnvelopeFailure::empty)
        BW_FUZZ_CHECK(disposition == VaultValidateDisposition::rejected);
    else
        BW_FUZZ_CHECK(disposition == VaultValidateDisposition::fallbackToPath);
    if (envelope)
        (void)envelope->toString();

    if (isSafeHandoffFileName(text)) {
        BW_FUZZ_CHECK(text.size() <= 128 && text.startsWith(QLatin1String(".handoff-")) &&
                      text.endsWith(QLatin1String(".bin")));
        BW_FUZZ_CHECK(!text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) &&
                      !text.contains(QLatin1String("..")));
    }

    const qsizetype half = text.size() / 2;
    const VaultDescriptor descriptor{text.left(half), text.mid(half)};
    const Json json = vaultDescriptorToJson(descriptor);
    BW_FUZZ_CHECK(json.at("vault").at("key") == descriptor.key.toStdString());
    // The printed forms depend on the key's length only.
    VaultDescriptor other = descriptor;
    other.key = QString(descriptor.key.toUtf8().size(), QLatin1Char('x'));
    BW_FUZZ_CHECK(describeVault(descriptor) == describeVault(other));
    BW_FUZZ_CHECK(CoreReadSource(SealedCoreRead{QString(), descriptor, 0}).toString() ==
                  CoreReadSource(SealedCoreRead{QString(), other, 0}).toString());
    return 0;
}
