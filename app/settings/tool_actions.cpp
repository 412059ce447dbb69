/*
 * Runs the diagnostics upload as a chain: a confirm dialog, then a coroutine that shows a progress
 * notice, awaits the uploader and shows the outcome. The page travels along as a QPointer, tested
 * when the dialog answers and again when the upload returns. Copying a log number is separate and
 * shares only the notifier.
 */
#include "settings/tool_actions.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "platform/clipboard.h"

#include <QRegularExpression>

namespace bw {

namespace {

constexpr qint64 kGeneratingNoticeMs = 8000;
constexpr qint64 kFailureNoticeMs = 4000;
constexpr qint64 kCopiedNoticeMs = 2000;

// The notice names the failure once, whether or not the uploader's text
// already starts with it.
QString failureReason(QString answer)
{
    // Accepts an ASCII or a full-width colon: "上传失败: timeout" and plain "timeout" both come out as
    // "timeout", ready for the caller's own prefix.
    static const QRegularExpression prefix(QStringLiteral("^\\s*上传失败\\s*[:：]\\s*"));
    return answer.remove(prefix);
}

// Both parameters are values, so they live in the coroutine frame and stay valid across the await.
QCoro::Task<> uploadAndReport(QList<Log> entries, QPointer<QObject> page)
{
    globalState().showNotifier(QStringLiteral("正在生成诊断报告，请稍候…"), std::nullopt, false, kGeneratingNoticeMs);
    const QString answer = co_await supportLogsUploader().uploadSupportLogs(std::move(entries));
    if (page.isNull())
        co_return;
    if (answer.startsWith(QLatin1String("LOG-")))
        globalState().showAppDialog(QStringLiteral("LogNumberDialog"), {{QStringLiteral("logNumber"), answer}}, {});
    else
        globalState().showNotifier(QStringLiteral("上传失败：") + failureReason(answer), std::nullopt, false,
                                   kFailureNoticeMs);
}

} // namespace

void generateAndSendDiagnostics(ProviderContainer &container, QObject *page)
{
    QPointer<QObject> alive(page);
    ProviderContainer *c = &container;
    globalState().showAppDialog(QStringLiteral("UploadLogsConfirmDialog"), {},
                                [alive, c](std::optional<QVariant> answer) {
                                    // A dismissed dialog gives no value. The type test also
                                    // refuses a non-bool answer, such as a string that toBool
                                    // would convert to true.
                                    if (!answer || answer->userType() != QMetaType::Bool || !answer->toBool())
                                        return;
                                    if (alive.isNull())
                                        return;
                                    (void)uploadAndReport(c->read(logsProvider).items(), alive);
                                });
}

void copyLogNumber(const QString &number, QObject *dialog)
{
    (void)clipboard().setText(number);
    if (dialog != nullptr)
        globalState().showNotifier(QStringLiteral("编号已复制，请粘贴给客服"), std::nullopt, false, kCopiedNoticeMs);
}

} // namespace bw
