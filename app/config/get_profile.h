#pragma once

// The one configuration document the core runs for the current profile. The
// application does not parse the stored profile itself: the core reads it
// (a sealed vault payload, a transient plaintext copy or the legacy file) and
// returns it as JSON; the override script or added rules, the user's rules,
// the injections and the user's core settings are then applied in a fixed
// order.

#include "config/profile_assembly.h"
#include "models/records/app_exception.h"
#include "models/records/derived_states.h"
#include "models/records/vault_outcomes.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class CoreClient;
class ProviderContainer;

// The core could not give the profile as a document.
class CoreConfigReadException final : public AppException
{
public:
    explicit CoreConfigReadException(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }
    QString message;
};

// The override script did not yield a document; the apply must not happen.
class OverrideScriptException final : public AppException
{
public:
    explicit OverrideScriptException(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }
    QString message;
};

struct GetProfileRequest
{
    // False once this apply is stale; an answer of nothing counts as true.
    std::function<std::optional<bool>()> stageCheck;
    std::optional<qint64> authGeneration;
    // The caller's core settings, already carrying the real TUN switch.
    ClashConfig patchConfig;
    SetupState setupState;
    // How the core is to read the profile; none reads the legacy plaintext
    // file.
    std::optional<CoreReadSource> descriptor;
};

// Throws HandoffOwnerLostException when the apply went stale before a read,
// VaultEnvelopeException (kind empty), time-out failures, CoreConfigReadException
// and OverrideScriptException; the user-rule step and the injections fail
// open.
QCoro::Task<Json> getProfile(CoreClient &client, ProviderContainer &container, GetProfileRequest request);

// The core's reply to getConfig as the document: a map whose "rule" becomes
// "rules". Throws CoreConfigReadException when the reply is not a map.
Json documentFromCoreReply(Json data);

} // namespace bw
