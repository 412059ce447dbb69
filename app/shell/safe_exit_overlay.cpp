#include "shell/safe_exit_overlay.h"

#include "core/page_feedback.h"

#include <QVariantMap>

namespace bw {

void pushSafeExitOverlay()
{
    pageFeedback().showAppDialog(QStringLiteral("SafeExitOverlay"), {}, [](const std::optional<QVariant> &) {});
}

} // namespace bw
