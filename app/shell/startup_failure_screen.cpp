/*
 * Runs the failure path from the logged error to the mounted page, and carries out what the user
 * picks there. runStartupFailurePath gathers the detected software, the failure and the data
 * directory, starts the report beside them and hands the results to a StartupFailureModel owned by
 * the view. The page reads the model's constant properties and calls trigger with an action
 * number, which answers with a notice to show or an empty string.
 */
#include "shell/startup_failure_screen.h"

#include "models/state/startup_stage_record.h"
#include "shell/app_startup.h"
#include "shell/startup_failure_report.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

#include <cstdlib>

namespace bw {

StartupFailureModel::StartupFailureModel(const StartupError &error, const QString &stackTrace,
                                         std::optional<StartupFailure> failure, std::optional<QString> dataDirectory,
                                         QObject *parent)
    : QObject(parent),
      m_failure(failure ? std::move(*failure)
                        : classifyStartupFailure(StartupEnvironment(), error, stackTrace, StartupStage::unknown)),
      m_dataDirectory(std::move(dataDirectory))
{
}

QVariantList StartupFailureModel::actions() const
{
    QVariantList out;
    // The number comes back unchanged through trigger: copyDiagnostics goes out as 0 and quitApp
    // as 4.
    for (const StartupFailureAction action : m_failure.actions)
        out.append(QVariantMap{{QStringLiteral("action"), int(action)},
                               {QStringLiteral("label"), startupFailureActionLabel(action)}});
    return out;
}

QString StartupFailureModel::stageText() const
{
    return QStringLiteral("阶段: ") + stepName() + QStringLiteral("  |  分类: ") + kindName();
}

QString StartupFailureModel::stepName() const
{
    return enumText(m_failure.step);
}

QString StartupFailureModel::kindName() const
{
    return enumText(m_failure.kind);
}

// A number that matches no case changes nothing and gives an empty notice. Standard exceptions
// become a notice as well, so they do not travel into the QML caller.
QString StartupFailureModel::trigger(int action)
{
    try {
        switch (StartupFailureAction(action)) {
        case StartupFailureAction::copyDiagnostics:
            QGuiApplication::clipboard()->setText(m_failure.diagnosticText);
            return QStringLiteral("诊断信息已复制到剪贴板");
        case StartupFailureAction::contactSupport: {
            const QString site = supportWebsiteUrl();
            if (!QDesktopServices::openUrl(QUrl(site)))
                return QStringLiteral("无法打开浏览器，请手动访问：") + site;
            return QString();
        }
        case StartupFailureAction::openDataFolder:
            // Guards the dereference below, since the directory lookup may have timed out or found
            // nothing.
            if (!hasDataDirectory())
                return QStringLiteral("数据目录尚不可用");
            if (!openPathWithSystem(*m_dataDirectory))
                return QStringLiteral("无法打开数据文件夹");
            return QString();
        case StartupFailureAction::openSystemSettings:
            if (!QDesktopServices::openUrl(
                    QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"))))
                return QStringLiteral("请手动打开\"系统设置 → 隐私与安全性\"");
            return QString();
        case StartupFailureAction::quitApp:
            // At once, not through the staged exit: nothing was started.
            std::fflush(nullptr);
            // Skips destructors and exit handlers and need not flush streams, hence the explicit
            // flush before it.
            std::_Exit(0);
        case StartupFailureAction::openInstallDirectory:
            break;
        }
    } catch (const std::exception &e) {
        return QStringLiteral("操作失败：") + QString::fromUtf8(e.what());
    }
    return QString();
}

QUrl failureAppSource()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Brindlewave/shell/StartupFailureApp.qml"));
}

bool mountStartupFailureApp(QQuickView &view, StartupFailureModel *model, const QUrl &source)
{
    view.setTitle(QString());
    // Must come before setSource, because initial properties are applied when the root object is
    // created.
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}});
    view.setSource(source);
    if (view.status() == QQuickView::Error)
        return false;
    view.show();
    return true;
}

} // namespace bw

namespace bw {

QCoro::Task<> runStartupFailurePath(QQuickView &view, StartupError error, QString stackTrace)
{
    // Logged before the first wait, so the error is on record even if a later step stalls.
    logStartupError(enumText(currentStartupStep()), error.text, stackTrace);
    const std::optional<QStringList> detected = co_await detectSecuritySoftwareForErrorScreen();
    std::optional<StartupFailure> failure = buildStartupFailure(error, stackTrace, detected);
    // The report races its own bound; the screen does not wait for it.
    static std::optional<QCoro::Task<>> report;
    // The static holder keeps the task alive after this coroutine returns. The failure is copied
    // here because the original is moved into the model below.
    report.emplace(writeStartupFailureReport(failure));
    const std::optional<QString> dataDirectory = co_await readDataDirectoryQuick();
    auto *model = new StartupFailureModel(error, stackTrace, std::move(failure), dataDirectory, &view);
    if (!mountStartupFailureApp(view, model)) {
        QStringList errors;
        for (const auto &e : view.errors())
            errors.append(e.toString());
        logStartupError(QStringLiteral("failure-screen"), errors.join(QLatin1Char('\n')), QString());
    }
}

} // namespace bw
