#include "platform/credential_store.h"

#ifdef BW_HAVE_LIBSECRET
#include "platform/libsecret_credential_store.h"
#endif

#include <memory>

namespace bw {

namespace {

#ifndef BW_HAVE_LIBSECRET
// Built without a secret service client: nothing can be kept securely, and
// callers decide what to do instead. Secrets never fall back to plain files.
class UnavailableCredentialStore final : public CredentialStore
{
public:
    bool isAvailable() const override { return false; }
    std::optional<QString> read(const QString &, const QString &) const override { return std::nullopt; }
    bool save(const QString &, const QString &, const QString &) override { return false; }
    bool remove(const QString &, const QString &) override { return false; }
};
using DefaultCredentialStore = UnavailableCredentialStore;
#else
using DefaultCredentialStore = LibsecretCredentialStore;
#endif

} // namespace

CredentialStore &credentialStore()
{
    static DefaultCredentialStore store;
    return installedCredentialStore().currentOr(store);
}

} // namespace bw
