#include "core/core_recovery_view.h"

#include "models/records/app_log.h"

namespace bw {
namespace {

class IdleRecovery final : public CoreRecoveryView
{
public:
    CoreRecoveryUiSnapshot snapshot() const override { return {}; }
    bool longRecovery() const override { return m_long; }
    void setLongRecovery(bool on) override
    {
        if (on == m_long)
            return;
        m_long = on;
        emit changed();
    }
    QCoro::Task<std::optional<QString>> userManualRetry(bool) override
    {
        appLog(QStringLiteral("[recovery] manual retry ignored: no recovery manager attached"), LogLevel::warning);
        co_return std::nullopt;
    }

private:
    bool m_long = false;
};

CoreRecoveryView *&installedRecovery()
{
    static CoreRecoveryView *r = nullptr;
    return r;
}

} // namespace

CoreRecoveryView &coreRecoveryView()
{
    static IdleRecovery fallback;
    CoreRecoveryView *r = installedRecovery();
    return r != nullptr ? *r : fallback;
}

void setCoreRecoveryView(CoreRecoveryView *view)
{
    installedRecovery() = view;
}

} // namespace bw
