#pragma once

// A core played by the in-process test peer, linked and installed as the app
// installs the real one: the IPC client, the core client, the validator the
// vault asks, and the hand-off capabilities of this link. close() undoes it
// in reverse order.

#include "core/core_client.h"
#include "core/core_client_validator.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "platform/replaceable.h"
#include "storage/vault/handoff_store.h"
#include "support/core_test_peer.h"
#include "support/run_task.h"

#include <memory>
#include <optional>

namespace bw::test {

struct PeerCore
{
    // False when the link could not be made; the test asserts on it.
    [[nodiscard]] bool connect(const QString &root)
    {
        auto socket = makeCoreSocketPath(root, root);
        if (!socket.hasValue())
            return false;
        ipc = std::make_unique<CoreIpcClient>(socket.value(), &health);
        useIpc.emplace(CoreIpcClient::installed(), ipc.get());
        coreClient = std::make_unique<CoreClient>(*ipc);
        validator = std::make_unique<CoreClientValidator>(*coreClient);
        useValidator.emplace(installedCoreValidator(), validator.get());
        if (!peer.connectTo(ipc->link().socketPath()) || !waitUntil([&] { return ipc->link().isConnected(); }))
            return false;
        handoffStore().resetReadFuse();
        handoffStore().setCoreCapabilities(CoreCapabilities{qint64(ipc->link().connectionToken()->serial), {1}, {1}});
        return true;
    }

    void close()
    {
        handoffStore().setCoreCapabilities(std::nullopt);
        handoffStore().resetReadFuse();
        useValidator.reset();
        useIpc.reset();
        peer.close();
        coreClient.reset();
        ipc.reset();
    }

    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::optional<ScopedOverride<CoreIpcClient *>> useIpc;
    std::unique_ptr<CoreClient> coreClient;
    std::unique_ptr<CoreClientValidator> validator;
    std::optional<ScopedOverride<CoreValidator *>> useValidator;
    CoreTestPeer peer;
};

} // namespace bw::test
