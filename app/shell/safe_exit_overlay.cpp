#include "shell/safe_exit_overlay.h"

#include "models/state/page_feedback.h"

#include <QVariantMap>

namespace bw {

void pushSafeExitOverlay()
{
    pageFeedback().showAppDialog(QStringLiteral("SafeExitOverlay"), {}, [](const std::optional<QVariant> &) {});
}

} // namespace bw
