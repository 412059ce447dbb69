#pragma once

// Once per run the credential blob is brought in step with what the
// preferences and the credential store hold, so a blob from before install
// epochs gets one, and a machine without a blob gets its fingerprint kept
// beside the tokens.

#include "api/api_client_init.h"

namespace bw {

class BlobSeedFromPrefs final : public CredentialBlobSeeder
{
public:
    // Queued in the serialized write queue; never throws.
    QCoro::Task<> seedBlobFromPrefsIfAbsent() override;
};

} // namespace bw
