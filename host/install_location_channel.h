#pragma once

#include "install_location_probe.h"
#include "platform/method_channel.h"

#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace bw::host {

// The handler of "macos_install_location". Calls that touch only the workspace
// of running copies answer before they return; file-system work runs on one
// serial worker thread, made at the first call that needs it, and its replies
// come back on the UI thread in the order the calls came in. Every failure is
// inside the reply value: the handler never answers with an error.
class MacosInstallLocationChannel final
{
public:
    // Records this copy in the running-copy registry for as long as it lives.
    explicit MacosInstallLocationChannel(InstallLocationContext context);
    ~MacosInstallLocationChannel();
    MacosInstallLocationChannel(const MacosInstallLocationChannel &) = delete;
    MacosInstallLocationChannel &operator=(const MacosInstallLocationChannel &) = delete;

    void handle(const QString &method, const QVariant &arguments, MethodReplySink reply);

    // The handler to install; it keeps the channel alive while it is installed.
    static MethodHandler handler(std::shared_ptr<MacosInstallLocationChannel> channel);

private:
    void onWorker(MethodReplySink reply, std::function<QVariant()> work);

    InstallLocationContext m_context;
    bool m_recorded = false;
    std::unique_ptr<QObject> m_replies;
    QThread *m_worker = nullptr;
    QObject *m_workerTarget = nullptr;
};

// The one line the host shell needs: the channel of this process as a handler.
// handOverLink: the app link this start was given, for a copy already running.
MethodHandler installLocationHandler(const QString &runtimeDir, const QString &handOverLink = QString());

} // namespace bw::host
