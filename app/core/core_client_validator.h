#pragma once

// The storage validator over the core client: what the owner of the core link
// installs (installedCoreValidator) so that storage can ask the core.

#include "core/core_client.h"
#include "storage/vault/core_validator.h"

namespace bw {

class CoreClientValidator final : public CoreValidator
{
public:
    explicit CoreClientValidator(CoreClient &client) : m_client(&client) {}

    std::optional<qint64> connectionGeneration() const override;
    QCoro::Task<std::optional<QString>> validate(QString pathOrDescriptor, qint64 timeoutMs,
                                                 SendGuard guard) override;
    QCoro::Task<std::optional<Expected<Json, QString>>> readBack(QString pathOrDescriptor, SendGuard guard) override;

private:
    CoreClient *m_client;
};

} // namespace bw
