#include "storage/vault/core_validator.h"

namespace bw {

namespace {

class UnlinkedValidator final : public CoreValidator
{
public:
    std::optional<qint64> connectionGeneration() const override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> validate(QString, qint64, SendGuard) override { co_return std::nullopt; }
    QCoro::Task<std::optional<Expected<Json, QString>>> readBack(QString, SendGuard) override
    {
        co_return std::nullopt;
    }
};

} // namespace

CoreValidator &coreValidator()
{
    static UnlinkedValidator unlinked;
    return installedCoreValidator().currentOr(unlinked);
}

} // namespace bw
