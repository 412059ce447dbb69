#include "controller/controller_action.h"

#include "models/records/app_log.h"
#include "models/records/vault_outcomes.h"
#include "models/state/global_state.h"
#include "models/state/loading_indicators.h"

namespace bw {

namespace {

const char *const kTransientText = "线路配置暂时无法准备，请稍后重试";

bool isTransientConfigIo(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransientConfigIoTimeout &) {
        return true;
    } catch (...) {
        return false;
    }
}

void present(const std::exception_ptr &error, const SafeRunOptions &options)
{
    std::optional<ApplyFailureNotice> notice;
    if (options.errorMapper)
        notice = options.errorMapper(error);
    else if (isTransientConfigIo(error))
        notice = ApplyFailureNotice{ApplyNoticeVoice::speak, QString::fromUtf8(kTransientText), false};

    if (!notice) {
        const QString text = shownErrorText(error);
        if (options.asNotice)
            globalState().showNotifier(text);
        else
            globalState().showMessage(text, {}, options.title.value_or(QString()));
        return;
    }
    if (notice->voice == ApplyNoticeVoice::silent)
        return;
    std::optional<MessageActionState> action;
    if (notice->retry && options.retry)
        action = MessageActionState{QStringLiteral("重试"), Callback<void()>(options.retry)};
    globalState().showNotifier(notice->message, std::move(action));
}

} // namespace

QString shownErrorText(const std::exception_ptr &error)
{
    if (isTransientConfigIo(error))
        return QString::fromUtf8(kTransientText);
    return exceptionText(error).toHtmlEscaped();
}

QCoro::Task<bool> safeRun(std::function<QCoro::Task<void>()> step, SafeRunOptions options)
{
    std::exception_ptr failure;
    try {
        if (options.before)
            options.before();
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (options.finally)
            options.finally();
        co_return true;
    }
    appLog(options.title.value_or(QStringLiteral("null")) + QStringLiteral(" ===> ") + exceptionText(failure) +
               QStringLiteral(", (no stack)"),
           LogLevel::warning);
    try {
        present(failure, options);
    } catch (...) {
        if (options.finally)
            options.finally();
        throw;
    }
    if (options.finally)
        options.finally();
    if (options.rethrow)
        std::rethrow_exception(failure);
    co_return false;
}

QCoro::Task<bool> runControllerAction(LoadingIndicators &loading, std::function<QCoro::Task<void>()> step,
                                      std::optional<LoadingTag> tag, SafeRunOptions options)
{
    LoadingIndicators *indicators = &loading;
    options.before = [indicators, tag] { indicators->startLoading(tag); };
    options.finally = [indicators, tag] { indicators->endLoading(tag); };
    co_return co_await safeRun(std::move(step), std::move(options));
}

} // namespace bw
