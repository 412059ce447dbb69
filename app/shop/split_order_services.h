#pragma once

// The split-order page's calls straight over the client API, and the app's
// browser, clipboard and user page. The intent service that keeps the
// account's pending and blocked intents answers the same calls with its own
// rules on late and contradictory replies; until the page is handed that
// one, these are its calls.

#include "shop/split_order_page.h"

namespace bw {

class ApiSplitOrderServices : public SplitOrderServices
{
public:
    QCoro::Task<std::optional<SplitIntent>> fetchIntentStatus(qint64 intentId) override;
    QCoro::Task<NextChunk> nextChunk(qint64 intentId) override;
    QCoro::Task<IntentCancel> cancelIntent(qint64 intentId) override;
    QCoro::Task<bool> openInBrowser(QString url) override;
    bool copyToClipboard(const QString &text) override;
    QCoro::Task<> openAccountPage() override;
    bool accountHoldsSeatPlan() override;
};

// Pushes the split-order page for the intent on the navigator of context (the
// app's when context has none) and waits until the page is gone.
QCoro::Task<> openSplitOrderPage(QObject *context, qint64 intentId);

} // namespace bw
