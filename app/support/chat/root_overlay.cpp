#include "support/chat/root_overlay.h"

namespace bw {

namespace {

// No window system: nothing is mounted and nothing can be inserted.
class NoOverlay final : public RootOverlay
{
public:
    bool isMounted(const QObject *) const override { return false; }
    std::optional<QSize> windowSize(const QObject *) const override { return std::nullopt; }
    std::unique_ptr<OverlayEntry> insert(const QObject *, OverlayBuilder) override
    {
        throw NoRootOverlay("no root overlay is installed");
    }
};

} // namespace

RootOverlay &rootOverlay()
{
    static NoOverlay none;
    return installedRootOverlay().currentOr(none);
}

} // namespace bw
