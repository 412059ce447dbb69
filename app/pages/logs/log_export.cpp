/*
 * Exports the log lines through a private temporary file to a path the user picks. The action
 * wraps the export in the page's guarded run; the export snapshots the lines, joins them on a
 * worker, writes the temporary file and awaits the save dialog. Failures travel as exceptions up
 * to the guarded run, while a cancelled dialog comes back as an ordinary empty answer.
 */
#include "pages/logs/log_export.h"

#include "core/app_directories.h"
#include "models/state/page_feedback.h"
#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "pages/logs/log_texts.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/file_saving.h"
#include "platform/paths.h"
#include "platform/unique_id.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace bw {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QString directoryOr(const AppDirectories::Outcome &outcome, const QString &fallback)
{
    // An empty path counts like a failed lookup, so either way the fallback is used.
    return outcome.hasValue() && !outcome.value().isEmpty() ? outcome.value() : fallback;
}

// Removes the file on every way out of the scope.
struct RemovedOnExit
{
    QString path;
    ~RemovedOnExit()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

QCoro::Task<std::optional<QString>> saveCopyViaDialog(QString fileName, QString tempPath)
{
    // Set up before the first check and the first await, so a throw, a cancelled dialog and
    // success all pass its destructor.
    const RemovedOnExit removed{tempPath};
    // A missing file is created empty, so the read below has something to open and the user saves
    // an empty file instead of getting an error.
    if (!QFileInfo::exists(tempPath)) {
        if (const IoResult made = writeNewPrivateFile(tempPath, {}); !made)
            fail(made.error);
    }
    const QString downloads = directoryOr(co_await AppDirectories::instance().downloads(), Paths::tempDir());
    const std::optional<QString> chosen = co_await pickSaveFilePath({}, std::move(fileName), downloads);
    if (!chosen)
        co_return std::nullopt;
    QFile copy(tempPath);
    // Opened before the chosen file is written, so a copy that cannot be opened leaves the user's
    // existing file untouched.
    if (!copy.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(tempPath, copy.errorString()));
    const QByteArray bytes = copy.readAll();
    copy.close();
    if (const IoResult written = writeFileCreatingParent(*chosen, bytes, true); !written)
        fail(written.error);
    co_return chosen;
}

QCoro::Task<bool> exportLogsToFile(ProviderContainer &container)
{
    // The lines are copied out here and again into the closure, so the worker joins its own list
    // and does not touch the container.
    const QList<Log> logs = container.read(logsProvider).items();
    auto join = [logs] { return joinLogLines(logs).toUtf8(); };
    const QByteArray text = co_await runInBackground(std::move(join));
    const QString base = directoryOr(co_await AppDirectories::instance().temporary(), Paths::tempDir());
    // QTemporaryDir does not create missing parents, so the base has to exist first; mkpath() also
    // succeeds when it already does.
    if (!QDir().mkpath(base))
        fail(QStringLiteral("cannot create %1").arg(base));
    // A fresh directory of mode 0700, made exclusively, holds the copy.
    QTemporaryDir privateDir(QDir(base).filePath(QStringLiteral("export-XXXXXX")));
    if (!privateDir.isValid())
        fail(QStringLiteral("cannot create a private directory in %1: %2").arg(base, privateDir.errorString()));
    const QString tempPath = privateDir.filePath(QStringLiteral("temp") + uniqueId());
    if (const IoResult written = writeNewPrivateFile(tempPath, text); !written)
        fail(written.error);
    const QString name = logExportFileName(QDateTime::fromMSecsSinceEpoch(clock().nowMs()));
    // Awaited here because privateDir belongs to this coroutine: its destructor deletes the
    // directory, which must not happen before the copy is saved.
    const std::optional<QString> chosen = co_await saveCopyViaDialog(name, tempPath);
    co_return chosen.has_value();
}

QCoro::Task<void> exportLogsAction(ProviderContainer &container)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    // The container is used after suspension points, so it has to outlive the whole export.
    ProviderContainer *target = &container;
    const std::optional<QVariant> result = co_await pageFeedback().safeRun(
        [target]() -> QCoro::Task<QVariant> { co_return QVariant(co_await exportLogsToFile(*target)); },
        texts.text(QStringLiteral("exportLogs")), true);
    // An empty result and a false one, the answer to a cancelled dialog, both end without the
    // success message.
    if (result && result->toBool())
        pageFeedback().showMessage(texts.text(QStringLiteral("exportSuccess")), texts.text(QStringLiteral("tip")), true,
                                   [](std::optional<bool>) {});
}

} // namespace bw
