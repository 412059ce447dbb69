/*
 * Supplies the feedback object the pages talk to and the wording of errors shown to users. Calls
 * go to the installed object, or to a built-in one that forwards to the global state. The built-in
 * guarded run logs a failure with its own text, then shows the user the mapped text.
 */
#include "models/state/page_feedback.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/records/vault_outcomes.h"
#include "models/state/global_state.h"

namespace bw {
namespace {

class GlobalStateFeedback final : public PageFeedback
{
public:
    void showAppDialog(const QString &dialog, const QVariantMap &properties,
                       std::function<void(std::optional<QVariant>)> done) override
    {
        globalState().showAppDialog(dialog, properties, std::move(done));
    }

    void showMessage(const QString &message, const QString &title, bool cancelable,
                     std::function<void(std::optional<bool>)> done) override
    {
        globalState().showMessage(message, std::move(done), title, cancelable);
    }

    void pushMessage(QObject *context, const QString &text) override
    {
        if (context != nullptr)
            globalState().showNotifier(text);
    }

    QCoro::Task<std::optional<QVariant>> safeRun(std::function<QCoro::Task<QVariant>()> step, QString title,
                                                 bool silence) override
    {
        // The step is called inside the try, so a throw while creating the task is handled like
        // one from awaiting it.
        std::exception_ptr failure;
        try {
            co_return co_await step();
        } catch (...) {
            failure = std::current_exception();
        }
        // Exceptions carry no trace here; the slot after the comma stays so
        // the line keeps its shape.
        appLog(QStringLiteral("%1 ===> %2, %3")
                   .arg(title, exceptionText(failure), QStringLiteral("(no stack trace)")),
               LogLevel::warning);
        const QString text = userFacingErrorText(failure);
        if (silence)
            globalState().showNotifier(text);
        else
            globalState().showMessage(text, [](std::optional<bool>) {}, title, false);
        co_return std::nullopt;
    }
};

// Not owned; null selects the built-in fallback.
PageFeedback *&installedFeedback()
{
    static PageFeedback *f = nullptr;
    return f;
}

} // namespace

// Rethrows the error to sort it by type. Both timeout and busy failures get one fixed text; other
// types are swallowed by the last handler and leave through exceptionText, as does a null error,
// which is never rethrown.
QString userFacingErrorText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ManagedTempWriteTimeout &) {
        return QStringLiteral("线路配置暂时无法准备，请稍后重试");
    } catch (const LegacyPlaintextIoBusyException &) {
        return QStringLiteral("线路配置暂时无法准备，请稍后重试");
    } catch (...) {
    }
    return exceptionText(error);
}

PageFeedback &pageFeedback()
{
    static GlobalStateFeedback fallback;
    // Looked up on each call, so a reference kept from earlier does not follow a later
    // setPageFeedback.
    PageFeedback *f = installedFeedback();
    return f != nullptr ? *f : fallback;
}

void setPageFeedback(PageFeedback *feedback)
{
    installedFeedback() = feedback;
}

} // namespace bw
