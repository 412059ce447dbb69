#pragma once

#include "models/records/enums_core_process.h"
#include "platform/expected.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace bw {


QString helperTransportFailureName(HelperTransportFailure failure);
QString helperStopOutcomeName(HelperStopOutcome outcome);

struct HelperHeaderValue
{
    std::optional<QString> value;
    // The header came with more than one value.
    bool duplicated = false;
    bool operator==(const HelperHeaderValue &) const = default;
};

struct HelperPingResult
{
    HelperCapability capability = HelperCapability::indeterminate;
    // Set only for v2.
    std::optional<qint64> bootEpoch;
    // The helper gave a readable HTTP answer.
    bool answered = false;
    QString detail;
    bool operator==(const HelperPingResult &) const = default;
};

inline constexpr const char *kHelperOwnerProtocolHeader = "x-vornell-helper-owner-protocol";
inline constexpr const char *kHelperBootEpochHeader = "x-vornell-helper-boot-epoch";

// One HTTP answer of the helper, headers as they came (names lower-case,
// repeated headers kept apart).
struct HelperHttpResponse
{
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QList<QByteArray> headerValues(const QByteArray &lowerName) const;
};

struct HelperHttpError
{
    enum class Kind { connectionTimeout, connectionError, badResponse, other } kind = Kind::other;
    std::optional<HelperHttpResponse> response;
    QString message;
};

// How the helper client reaches the helper. Requests carry no time limit of
// their own: the client bounds each one.
class HelperTransport
{
public:
    virtual ~HelperTransport() = default;
    virtual QCoro::Task<Expected<HelperHttpResponse, HelperHttpError>> send(QByteArray method, QString path,
                                                                            QByteArray body) = 0;
};

// The helper's port: the environment variable, else the preference, else 47992.
inline constexpr const char *kHelperPortEnvironmentVariable = "BRINDLEWAVE_HELPER_PORT";
inline constexpr const char *kHelperPortPreferenceKey = "client_helper_port_v1";
inline constexpr int kDefaultHelperPort = 47992;
int helperPort();

// Plain HTTP/1.1 to 127.0.0.1 on helperPort() (or the port given), one
// connection per request, the raw headers kept so a repeated header is seen.
class LoopbackHelperTransport final : public HelperTransport
{
public:
    explicit LoopbackHelperTransport(std::optional<int> port = std::nullopt) : m_port(port) {}
    QCoro::Task<Expected<HelperHttpResponse, HelperHttpError>> send(QByteArray method, QString path,
                                                                    QByteArray body) override;

private:
    std::optional<int> m_port;
};

HelperHeaderValue readHelperHeader(const QList<QByteArray> &values);
// The reading of one ping; see the table in helper_client.cpp.
HelperPingResult classifyHelperPing(std::optional<HelperTransportFailure> failure, int status, const QByteArray &body,
                                    const HelperHeaderValue &owner, const HelperHeaderValue &epoch);

// The application's side of the privileged helper: capability probe, start
// under a lease, and the stop of a helper-started core before a direct
// fallback. None of the three requests throws; each is bounded by 2 s.
class HelperClient final
{
public:
    static constexpr qint64 kRequestLimitMs = 2000;

    // coreIdentity: the core identity text the start-up sets; without it the
    // ping is not sent.
    HelperClient(HelperTransport &transport, std::function<std::optional<QString>()> coreIdentity);

    QCoro::Task<HelperPingResult> pingHelper();
    QCoro::Task<bool> startCoreByHelper(QString launchSocketArgument);
    QCoro::Task<HelperStopOutcome> stopCoreByHelper();

    // Throws when the launch it is called for is no longer current; where names
    // the step about to run.
    using LaunchGuard = std::function<void(const QString &where)>;

    // The lane as startCore runs it; guard checks the launch before each step.
    QCoro::Task<HelperLaneOutcome> probeHelperLane(LaunchGuard guard, QString launchSocketArgument);
    QCoro::Task<HelperStopVerdict> stopHelperChildForFallback();
    bool clearHelperLease(const std::optional<QString> &expected);

    const std::optional<QString> &helperLease() const { return m_helperLease; }
    bool helperQuarantined() const { return m_helperQuarantined; }

private:
    QCoro::Task<std::optional<Expected<HelperHttpResponse, HelperHttpError>>> request(QByteArray method, QString path,
                                                                                      QByteArray body);

    HelperTransport &m_transport;
    std::function<std::optional<QString>()> m_coreIdentity;
    std::optional<QString> m_helperLease;
    bool m_helperQuarantined = false;
};

} // namespace bw
