/*
 * Hands out the installed blockers, or an empty fallback while none is set.
 */
#include "models/state/env_blockers.h"

namespace bw {
namespace {

class NoBlockers final : public EnvBlockers
{
public:
    QList<DiagnosticFinding> blockers() const override { return {}; }
    void dismiss(const QString &) override {}
};

EnvBlockers *&installedBlockers()
{
    static EnvBlockers *b = nullptr;
    return b;
}

} // namespace

EnvBlockers &envBlockers()
{
    static NoBlockers fallback;
    EnvBlockers *b = installedBlockers();
    return b != nullptr ? *b : fallback;
}

void setEnvBlockers(EnvBlockers *blockers)
{
    // Only the pointer is kept, so the object must outlive its installation; null brings the
    // fallback back.
    installedBlockers() = blockers;
}

} // namespace bw
