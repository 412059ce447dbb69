#pragma once

#include "platform/credential_store.h"

#include <chrono>
#include <memory>

namespace bw {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, filed under the schema "org.brindlewave.Credential" with the
// attributes "service" and "account".
//
// Every call blocks the calling thread until the service answers, at most for
// its limit: the probe behind isAvailable() for probeLimit, reads and writes
// (which may show an unlock prompt) for callLimit. A call over its limit is
// cancelled and fails; a probe over its limit makes the store unavailable for
// the rest of the run, so a hung service costs the wait once. Without a
// session bus or a service every call fails at once.
class LibsecretCredentialStore final : public CredentialStore
{
public:
    explicit LibsecretCredentialStore(std::chrono::milliseconds probeLimit = std::chrono::seconds(3),
                                      std::chrono::milliseconds callLimit = std::chrono::seconds(30));
    ~LibsecretCredentialStore() override;
    LibsecretCredentialStore(const LibsecretCredentialStore &) = delete;
    LibsecretCredentialStore &operator=(const LibsecretCredentialStore &) = delete;

    bool isAvailable() const override;
    // Nothing when there is no such entry or the service did not answer.
    std::optional<QString> read(const QString &service, const QString &account) const override;
    [[nodiscard]] bool save(const QString &service, const QString &account, const QString &secret) override;
    // True when the entry is gone afterwards, also when there was none.
    [[nodiscard]] bool remove(const QString &service, const QString &account) override;

private:
    struct State;
    std::chrono::milliseconds m_probeLimit;
    std::chrono::milliseconds m_callLimit;
    std::shared_ptr<State> m_state;
};

} // namespace bw
