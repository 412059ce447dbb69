#pragma once

#include "platform/credential_store.h"
#include "platform/json.h"

#include <QString>

#include <optional>

namespace bw {

// The secret that guards the core's control API. With the external controller
// open, any local process or web page could otherwise drive the core (switch
// proxies, read connections). The secret is made once from the secure random
// source and kept in the credential store, never in the preferences; the
// settings row that opens the controller shows it for copying.
class ControllerSecret final
{
public:
    static constexpr auto kService = "Brindlewave";
    static constexpr auto kAccount = "core_external_controller_secret";

    // The store is not owned and must outlive this object.
    explicit ControllerSecret(CredentialStore &store) : m_store(store) {}
    ControllerSecret(const ControllerSecret &) = delete;
    ControllerSecret &operator=(const ControllerSecret &) = delete;

    // The stored secret, made and stored on first use. When the store cannot
    // keep it, a secret for this run only: the controller stays guarded, the
    // user just sees a new one after a restart.
    QString secret();

    // Puts the secret into the configuration document written for the core.
    // It goes in whether or not the controller is open now, because a running
    // core can be told to open it later without a new document.
    void applyTo(Json &coreConfig);

private:
    CredentialStore &m_store;
    std::optional<QString> m_secret;
};

// The process-wide instance over credentialStore(); tests reset it after
// installing their own store.
ControllerSecret &controllerSecret();
void resetControllerSecret();

} // namespace bw
