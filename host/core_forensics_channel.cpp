#include "core_forensics_channel.h"

#include "install_location_probe.h"
#include "running_copies.h"

#include <QElapsedTimer>
#include <QThread>

#include <unistd.h>

namespace bw::host {

CoreForensicsChannel::CoreForensicsChannel(CoreForensicsDeps deps)
    : m_deps(std::move(deps)), m_replies(std::make_unique<QObject>()), m_lock(std::make_shared<std::mutex>()),
      m_inFlight(std::make_shared<bool>(false))
{
    m_probe = std::make_unique<CoreForensicsProbe>(*m_deps.table, *m_deps.signing, m_deps.now, m_deps.ownPid);
}

CoreForensicsChannel::~CoreForensicsChannel()
{
    if (m_worker != nullptr) {
        m_worker->quit();
        m_worker->wait();
        delete m_workerTarget;
        delete m_worker;
    }
}

MethodHandler CoreForensicsChannel::handler(std::shared_ptr<CoreForensicsChannel> channel)
{
    return [channel = std::move(channel)](const QString &method, const QVariant &arguments, MethodReplySink reply) {
        channel->handle(method, arguments, std::move(reply));
    };
}

void CoreForensicsChannel::handle(const QString &method, const QVariant &arguments, MethodReplySink reply)
{
    if (method != QLatin1String("probe")) {
        reply(MethodReply::notImplemented());
        return;
    }
    const qint64 port = method_args::intArg(arguments, QStringLiteral("port")).value_or(0);
    QStringList names;
    if (const auto list = method_args::valueOf(arguments, QStringLiteral("accepted_core_basenames"));
        list && (list->typeId() == QMetaType::QVariantList || list->typeId() == QMetaType::QStringList)) {
        bool allText = true;
        for (const QVariant &v : list->toList()) {
            if (v.typeId() != QMetaType::QString) {
                allText = false;
                break;
            }
            names.append(v.toString());
        }
        if (!allText)
            names.clear();
    }
    {
        std::lock_guard<std::mutex> guard(*m_lock);
        if (*m_inFlight) {
            reply(MethodReply::success(m_probe->envelope(QStringLiteral("busy"), port)));
            return;
        }
        *m_inFlight = true;
    }
    const double budgetStart = m_deps.now();
    const QList<int> gui = m_deps.guiPids ? m_deps.guiPids() : QList<int>{m_deps.ownPid};

    if (m_worker == nullptr) {
        m_worker = new QThread;
        m_worker->setObjectName(QStringLiteral("core-forensics.worker"));
        m_workerTarget = new QObject;
        m_workerTarget->moveToThread(m_worker);
        m_worker->start();
    }
    QMetaObject::invokeMethod(
        m_workerTarget,
        [probe = m_probe.get(), replies = m_replies.get(), lock = m_lock, inFlight = m_inFlight,
         reply = std::move(reply), port, names, gui, budgetStart]() mutable {
            QVariantMap value = probe->probe(port, names, gui, budgetStart);
            QMetaObject::invokeMethod(
                replies,
                [reply = std::move(reply), value = std::move(value)]() mutable {
                    reply(MethodReply::success(std::move(value)));
                },
                Qt::QueuedConnection);
            std::lock_guard<std::mutex> guard(*lock);
            *inFlight = false;
        },
        Qt::QueuedConnection);
}

MethodHandler coreForensicsHandler(const QString &runtimeDir)
{
    auto table = std::make_shared<LinuxProcessTable>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const InstallLocationContext context = InstallLocationContext::fromProcess(runtimeDir);
    const int own = int(::getpid());
    CoreForensicsDeps deps;
    deps.table = table;
    deps.signing = std::make_shared<CodesignToolSigning>(*table);
    deps.now = [clock] { return double(clock->nsecsElapsed()) / 1e6; };
    deps.ownPid = own;
    deps.guiPids = [context, own] {
        QList<int> pids{own};
        const auto identifier = InstallLocationProbe::ownIdentifier(context);
        if (!identifier)
            return pids;
        for (const RunningCopy &copy : RunningCopyRegistry(context.runtimeFolder).others())
            if (copy.identifier == identifier && copy.pid != own)
                pids.append(int(copy.pid));
        return pids;
    };
    return CoreForensicsChannel::handler(std::make_shared<CoreForensicsChannel>(std::move(deps)));
}

} // namespace bw::host
