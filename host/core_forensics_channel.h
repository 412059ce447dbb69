#pragma once

#include "core_forensics_probe.h"
#include "platform/method_channel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace bw::host {

struct CoreForensicsDeps
{
    std::shared_ptr<ProcessTable> table;
    std::shared_ptr<CodeSigning> signing;
    MonotonicMs now;
    int ownPid = 0;
    // The app's own processes: this one first, then the other copies.
    std::function<QList<int>()> guiPids;
};

// The handler of "macos_core_forensics". One scan at a time runs on its own
// worker thread; a call while one runs is answered "busy" at once, and the
// UI thread never waits for a scan.
class CoreForensicsChannel final
{
public:
    explicit CoreForensicsChannel(CoreForensicsDeps deps);
    ~CoreForensicsChannel();
    CoreForensicsChannel(const CoreForensicsChannel &) = delete;
    CoreForensicsChannel &operator=(const CoreForensicsChannel &) = delete;

    void handle(const QString &method, const QVariant &arguments, MethodReplySink reply);

    static MethodHandler handler(std::shared_ptr<CoreForensicsChannel> channel);

private:
    CoreForensicsDeps m_deps;
    std::unique_ptr<CoreForensicsProbe> m_probe;
    std::unique_ptr<QObject> m_replies;
    QThread *m_worker = nullptr;
    QObject *m_workerTarget = nullptr;
    std::shared_ptr<std::mutex> m_lock;
    std::shared_ptr<bool> m_inFlight;
};

// The channel of this process: /proc, the codesign tool, and the copies in the
// running-copy registry under runtimeDir with this bundle's identifier.
MethodHandler coreForensicsHandler(const QString &runtimeDir);

} // namespace bw::host
