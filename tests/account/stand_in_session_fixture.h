#pragma once

// A fixture over the stand-in service, run in-process and reached by name
// through the host map: fresh preferences, credential store, fake clock and
// one session's worth of process-wide state (SessionT) for every case.

#include "account/auth_service.h"
#include "api/session_tokens.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule_service.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/api_domain_catalog.h"
#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"
#include "service.h"
#include "service_client.h"
#include "storage/vault/storage_key.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace bw::test {

inline const QString kStandInApiHost = QStringLiteral("api.brindlewave.test");

// Host map entries that lead every other name of the built-in catalogue to a
// closed loopback port. A request that moves on from the stand-in's name
// (after a dropped reply, in a discovery) then fails at once here instead of
// asking the machine's name server, whose answer can take seconds under load.
inline QString closedCatalogueHostEntries()
{
    const quint16 closed = unusedLoopbackPort();
    QString out;
    for (const QString &host : builtInApiHostNames())
        if (host != kStandInApiHost)
            out += u',' + host + QStringLiteral("=127.0.0.1:") + QString::number(closed);
    return out;
}

// One session's worth of process-wide state: the fence, the auth service,
// the token store and its restore state.
struct StandInSessionCore
{
    SessionFence fence;
    AuthService auth;
    SessionTokenStore tokens;
    SessionTokenRestoreState restoreState{true, std::nullopt};
    ScopedOverride<SessionFence *> useFence{installedSessionFence(), &fence};
    ScopedOverride<AuthService *> useAuth{installedAuthService(), &auth};
    ScopedOverride<SessionTokenStore *> useTokens{installedSessionTokenStore(), &tokens};
    ScopedOverride<SessionTokenRestoreState *> useRestoreState{installedSessionTokenRestoreState(), &restoreState};
};

// As sign-in needs it: the session and the three per-account rule services.
struct SignInSession : StandInSessionCore
{
    UserRuleService rules;
    ProxyChainService chain;
    InternalNetworkService intranet;
    ScopedOverride<UserRuleService *> useRules{installedUserRuleService(), &rules};
    ScopedOverride<ProxyChainService *> useChain{installedProxyChainService(), &chain};
    ScopedOverride<InternalNetworkService *> useIntranet{installedInternalNetworkService(), &intranet};
};

template <typename SessionT>
class StandInSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &prefs);
        m_useStore.emplace(installedCredentialStore(), &store);
        m_useClock.emplace(installedClock(), &fakeClock);
        resetStorageKeyForTesting();
        service::ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        service = std::make_unique<service::Service>(options);
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey),
                                    kStandInApiHost + QStringLiteral("=127.0.0.1:") + QString::number(service->port())
                                        + closedCatalogueHostEntries() + extraHostMapEntries()));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), service->caPath()));
        apiClient().setWorkingDomain(kStandInApiHost);
        session.emplace();
        AccountStatusGate::instance().setUnavailableReason(std::nullopt);
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }

    void TearDown() override
    {
        setAppLogListSink({});
        // Lets queued cache writes finish before their session goes.
        runTask(runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> { co_return; }));
        session.reset();
        AccountStatusGate::instance().setUnavailableReason(std::nullopt);
        service.reset();
        resetStorageKeyForTesting();
        m_useClock.reset();
        m_useStore.reset();
        m_usePreferences.reset();
    }

    // More ",name=address:port" entries of the host map, after (and so over)
    // those of the closed catalogue names.
    virtual QString extraHostMapEntries() const { return {}; }

    AuthService &auth() { return session->auth; }
    SessionFence &fence() { return session->fence; }

    // Adds a fault rule at the service's control port.
    void script(const Json &rule)
    {
        const auto reply = ServiceClient::plain(service->controlPort(), QStringLiteral("POST"),
                                                QStringLiteral("/faults"), QByteArray::fromStdString(rule.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    TempAppRoot root;
    MemoryPreferences prefs;
    MemoryCredentialStore store;
    FakeClock fakeClock;
    std::unique_ptr<service::Service> service;
    std::optional<SessionT> session;
    QList<Log> logs;

private:
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<CredentialStore *>> m_useStore;
    std::optional<ScopedOverride<Clock *>> m_useClock;
};

} // namespace bw::test
