/*
 * Answers install-location calls by method name and splits the work between two threads. handle()
 * picks the branch: registry lookups and reopen requests run on the calling thread, while
 * file-system questions go through onWorker() to one worker thread, whose results are posted back
 * through m_replies. Work sent to the worker carries its own copies of the context and arguments,
 * so it does not read the channel's members. Construction records this copy in the running-copy
 * registry; destruction stops the worker first and then takes the record out.
 */
#include "install_location_channel.h"

#include "bundle_info.h"
#include "reopen_listener.h"

#include <QDesktopServices>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

namespace bw::host {

namespace {

// Linux keeps attributes of this kind in the user namespace.
constexpr const char *kQuarantineAttribute = "user.com.apple.quarantine";

// Answers 1 when the attribute is there, 0 when the item is readable but lacks it, and 2 when that
// cannot be told.
int quarantineState(const std::optional<QString> &path)
{
    if (!path)
        return 2;
    // A null buffer of size 0 asks only for the length of the value, so an attribute with an empty
    // value (length 0) still counts as present.
    if (::getxattr(QFile::encodeName(*path).constData(), kQuarantineAttribute, nullptr, 0) >= 0)
        return 1;
    // ENODATA means the item was reached and has no such attribute. Other errors, such as ENOENT
    // for a missing item, give 2 rather than a false "not quarantined".
    return errno == ENODATA ? 0 : 2;
}

// No path counts as not writable. The kernel makes the decision, so a folder on a read-only mount
// gives false even where its mode bits allow writing.
bool isWritable(const std::optional<QString> &path)
{
    return path && ::access(QFile::encodeName(*path).constData(), W_OK) == 0;
}

} // namespace

MacosInstallLocationChannel::MacosInstallLocationChannel(InstallLocationContext context)
    : m_context(std::move(context)), m_replies(std::make_unique<QObject>())
{
    // Without a usable folder the copy runs unrecorded: m_recorded stays false, and the destructor
    // then leaves the registry alone.
    if (m_context.runtimeFolder.isEmpty() || !ensurePrivateFolder(m_context.runtimeFolder).isEmpty())
        return;
    const RunningCopyRegistry registry(m_context.runtimeFolder);
    m_recorded = registry.recordSelf(standardizedPath(m_context.ownBundlePath),
                                     InstallLocationProbe::ownIdentifier(m_context));
}

MacosInstallLocationChannel::~MacosInstallLocationChannel()
{
    if (m_worker != nullptr) {
        // The work in progress finishes; what is still queued is dropped, and
        // the messenger answers those calls for us.
        m_worker->quit();
        // The wait has to come before the deletes: running work still posts to m_replies, and the
        // target may be deleted from this thread only once its own thread has ended.
        m_worker->wait();
        delete m_workerTarget;
        delete m_worker;
    }
    if (m_recorded)
        RunningCopyRegistry(m_context.runtimeFolder).removeSelf();
}

MethodHandler MacosInstallLocationChannel::handler(std::shared_ptr<MacosInstallLocationChannel> channel)
{
    // The lambda owns a share of the channel, so dropping the last copy of the handler runs the
    // destructor, which blocks until the current work is done.
    return [channel = std::move(channel)](const QString &method, const QVariant &arguments, MethodReplySink reply) {
        channel->handle(method, arguments, std::move(reply));
    };
}

void MacosInstallLocationChannel::onWorker(MethodReplySink reply, std::function<QVariant()> work)
{
    // The lazy start takes no lock, so handle() has to be called from one thread only.
    if (m_worker == nullptr) {
        m_worker = new QThread;
        m_worker->setObjectName(QStringLiteral("install-location.worker"));
        m_workerTarget = new QObject;
        // Queued calls run on the thread their target lives on. One target on one thread gives one
        // queue, which keeps the work in call order.
        m_workerTarget->moveToThread(m_worker);
        m_worker->start();
    }
    QMetaObject::invokeMethod(
        m_workerTarget,
        [replies = m_replies.get(), reply = std::move(reply), work = std::move(work)]() mutable {
            QVariant value = work();
            // The replies object outlives the worker thread (see the destructor),
            // so it is still there while any work runs.
            QMetaObject::invokeMethod(
                replies,
                [reply = std::move(reply), value = std::move(value)]() mutable {
                    // Runs on the thread that built the channel, because m_replies was made there
                    // and never moved.
                    reply(MethodReply::success(std::move(value)));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void MacosInstallLocationChannel::handle(const QString &method, const QVariant &arguments, MethodReplySink reply)
{
    const auto path = method_args::stringArg(arguments, QStringLiteral("path"));
    const InstallLocationContext &context = m_context;

    if (method == QLatin1String("probe")) {
        // Capturing the reference by value copies the whole context, so the worker shares no
        // record with this thread.
        onWorker(std::move(reply), [context] { return QVariant(InstallLocationProbe::probeMap(context)); });
        return;
    }
    if (method == QLatin1String("activateOtherInstance")) {
        reply(MethodReply::success(InstallLocationProbe::activateOtherInstance(context)));
        return;
    }
    if (method == QLatin1String("activateInstalled")) {
        // Without a path, or with no running copy at it, nothing is sent and the reply is false.
        const auto copy = path ? InstallLocationProbe::runningAppAtPath(context, *path) : std::nullopt;
        if (copy)
            InstallLocationProbe::requestReopen(context, *copy);
        reply(MethodReply::success(copy.has_value()));
        return;
    }
    if (method == QLatin1String("probeCandidate")) {
        // The registry is asked here and only the resulting flag travels to the worker.
        const bool running = path && InstallLocationProbe::runningAppAtPath(context, *path).has_value();
        onWorker(std::move(reply), [context, path, running] {
            return QVariant(InstallLocationProbe::probeCandidate(context, path, running));
        });
        return;
    }
    if (method == QLatin1String("scanInstalledCopies")) {
        // Taken before the work is queued, so the scan's running flags describe the moment of the
        // call, not of the folder listing.
        const QStringList siblings = InstallLocationProbe::runningSiblingPaths(context);
        onWorker(std::move(reply), [context, siblings] {
            return QVariant(InstallLocationProbe::scanInstalledCopies(context, siblings));
        });
        return;
    }
    if (method == QLatin1String("hasQuarantine")) {
        onWorker(std::move(reply), [path] { return QVariant(quarantineState(path)); });
        return;
    }
    if (method == QLatin1String("isDirWritable")) {
        onWorker(std::move(reply), [path] { return QVariant(isWritable(path)); });
        return;
    }
    if (method == QLatin1String("atomicReplace")) {
        const auto temp = method_args::stringArg(arguments, QStringLiteral("temp"));
        const auto dest = method_args::stringArg(arguments, QStringLiteral("dest"));
        // Answered at once with the same status and error keys that a refused or failed move
        // gives, so the caller reads one shape.
        if (!temp || !dest) {
            reply(MethodReply::success(QVariantMap{{QStringLiteral("status"), QStringLiteral("failed")},
                                                   {QStringLiteral("error"),
                                                    QStringLiteral("missing temp/dest arguments")}}));
            return;
        }
        onWorker(std::move(reply), [context, temp = *temp, dest = *dest] {
            return QVariant(InstallLocationProbe::atomicReplace(context, temp, dest));
        });
        return;
    }
    if (method == QLatin1String("revealInFinder")) {
        if (path) {
            // Opens the folder that holds the item: /Applications/Foo.app opens /Applications.
            const QUrl folder = QUrl::fromLocalFile(deletingLastPathComponent(standardizedPath(*path)));
            if (context.openFolder)
                context.openFolder(folder);
            else
                QDesktopServices::openUrl(folder);
        }
        // True acknowledges the call only; it does not say that a path was given or that a folder
        // opened.
        reply(MethodReply::success(true));
        return;
    }
    reply(MethodReply::notImplemented());
}

MethodHandler installLocationHandler(const QString &runtimeDir, const QString &handOverLink)
{
    InstallLocationContext context = InstallLocationContext::fromProcess(runtimeDir);
    // Has to be set before the context moves into the channel, since reopen requests read the link
    // from the channel's record.
    context.handOverLink = handOverLink;
    return MacosInstallLocationChannel::handler(std::make_shared<MacosInstallLocationChannel>(std::move(context)));
}

} // namespace bw::host
