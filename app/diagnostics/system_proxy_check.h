#pragma once

// The system_proxy check: whether the macOS system proxy agrees with the
// app's mode. While the proxy is stopped it looks for settings someone left;
// while it runs it walks the settlement's flags and the read-back in a fixed
// order and the first step with something to say ends it.

#include "diagnostics/diagnostic_report.h"
#include "models/records/enums_system_proxy.h"
#include "system_proxy/system_proxy_predicates.h"

#include <functional>

namespace bw {

class SystemProxyCheck final : public DiagnosticCheck
{
public:
    struct Inputs
    {
        std::function<bool()> proxyRunning;
        std::function<bool()> systemProxySetting;
        std::function<int()> mixedPort;
        std::function<bool()> tunEffective;
        std::function<bool()> unconfirmed;
        std::function<bool()> authorizedNotEffective;
        std::function<bool()> needsAdmin;
        std::function<PortOwnership(int port)> portOwner;
        std::function<QCoro::Task<SystemProxySnapshot>()> snapshot;
        std::function<QCoro::Task<std::optional<MacosApplyDetail>>(int port)> applyDetail;
        // tunShadowedByResidualProxy for the port.
        std::function<QCoro::Task<bool>(int port)> tunShadowed;
    };
    // The readers over the real inspector, scutil read-back and port owner;
    // the flags and settings are the caller's.
    static Inputs withSystemReaders(Inputs flags);

    explicit SystemProxyCheck(Inputs inputs) : m_in(std::move(inputs)) {}
    QString id() const override { return QStringLiteral("system_proxy"); }
    int order() const override { return 90; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    QCoro::Task<DiagnosticFinding> idle();
    QCoro::Task<DiagnosticFinding> running();
    Inputs m_in;
};

} // namespace bw
