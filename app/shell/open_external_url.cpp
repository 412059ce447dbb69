/*
 * Hands a web address to the system's open tool and reports success from its exit code.
 * openExternalUrlOrCopy() tries launchUrl() first and falls back to the clipboard and a notice.
 * Both coroutines take the address by value, so it stays valid across their suspensions.
 */
#include "shell/open_external_url.h"

#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/clipboard.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "shell/service_page_opener.h"

#include <QUrl>

namespace bw {

QString openUrlCopiedNotice()
{
    return QStringLiteral("无法打开浏览器，已复制官网链接，可在浏览器中粘贴打开");
}

QCoro::Task<bool> openUrlInBrowser(QString url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // "open" also starts programs and opens files: only a web address goes to it.
    const bool web = parsed.isValid() && (parsed.scheme() == QLatin1String("https") ||
                                          parsed.scheme() == QLatin1String("http"));
    if (!web) {
        appLog(QStringLiteral("[open-url] not a web address; not opened"), LogLevel::warning);
        co_return false;
    }
    ProcessRequest request;
    request.program = toolPath(Tool::Open);
    request.arguments = {parsed.toString(QUrl::FullyEncoded)};
    request.timeoutMs = kOpenUrlLimitMs;
    const ProcessResult result = co_await processRunner().run(std::move(request));
    // Zero means the tool passed the address on, not that the page loaded.
    if (result.exitCode == 0)
        co_return true;
    appLog(QStringLiteral("[open-url] browser did not open (exit=%1)").arg(result.exitCode), LogLevel::warning);
    co_return false;
}

// Through launchUrl, so a service page opens on a host that answers.
QCoro::Task<bool> openExternalUrlOrCopy(QString url)
{
    if (co_await launchUrl(url))
        co_return true;
    // The notice says the link was copied, so it is shown only when the clipboard took it.
    if (clipboard().setText(url))
        globalState().showNotifier(openUrlCopiedNotice());
    co_return false;
}

} // namespace bw
