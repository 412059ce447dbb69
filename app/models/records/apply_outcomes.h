#pragma once

// Failures and outcomes of one configuration apply and its encrypted hand-off.

#include "models/records/app_exception.h"
#include "models/records/enums_apply.h"
#include "models/records/enums_core_process.h"

#include <optional>

namespace bw {

// The result of one configuration apply.
struct ConfigApplyReceipt
{
    ConfigApplyOutcome outcome = ConfigApplyOutcome::notApplied;
    std::optional<qint64> profile;
    qint64 authGen = 0;
    qint64 seq = 0;
    std::optional<QString> reason;
    QString toString() const;
};

// What the user is told after a failed apply.
struct ApplyFailureNotice
{
    ApplyNoticeVoice voice = ApplyNoticeVoice::silent;
    QString message;
    bool retry = false;
    QString toString() const;
};

// How the hand-off stands for the current core connection.
struct DesktopHandoffRouting
{
    bool probed = false;
    std::optional<QString> compat;
    QString toString() const;
};

inline constexpr auto kHandoffPackFormat = "gzip-aesgcm-v1";

// What the core is given to open a sealed pack for an apply. The key travels
// only in the JSON form, never in the text form.
struct HandoffDescriptor
{
    int v = 1;
    QString name;
    QString format = QString::fromLatin1(kHandoffPackFormat);
    QString key;
    QString session;
    qint64 gen = 0;
    QString toString() const;
};

// The caller no longer owns the apply; nothing was sent.
class HandoffOwnerLostException final : public AppException
{
public:
    explicit HandoffOwnerLostException(QString site) : site(std::move(site)) {}
    QString toString() const override;
    QString site;
};

// The connection changed since the descriptor was captured; nothing was sent.
class HandoffNotSentException final : public AppException
{
public:
    explicit HandoffNotSentException(QString method) : method(std::move(method)) {}
    QString toString() const override;
    QString method;
};

// How long a call to the core waits for a core to be connected before it
// gives up without writing anything.
inline constexpr qint64 kCoreConnectWaitMs = 10000;

// Why a call to the core yielded nothing.
enum class CoreCallMiss
{
    // No core was connected within the connect wait; nothing was written.
    noConnection,
    // The link's connection had closed (its core had gone): the call ended at
    // once and nothing was written.
    notWritten,
    // The request was written and no reply came within the call's limit (or
    // the reply's data was null, which cannot be told apart).
    noReply,
};

// A call to the core that was never written because the link had no open
// connection. It ended at once: it is neither a time-out nor a sign of a
// hung core.
class CoreCallNotSentException final : public AppException
{
public:
    explicit CoreCallNotSentException(QString call) : call(std::move(call)) {}
    QString toString() const override;
    QString call;
};

// Neither a hand-off nor a safe plaintext file could be given to the core.
class HandoffNoUsableSourceException final : public AppException
{
public:
    HandoffNoUsableSourceException(QString reason, QString fixedPath)
        : reason(std::move(reason)), fixedPath(std::move(fixedPath))
    {
    }
    QString toString() const override;
    QString reason;
    QString fixedPath;
};

// A write or delete is still queued; the core was not called this time.
class HandoffStagingTimeoutException final : public AppException
{
public:
    HandoffStagingTimeoutException(QString reason, QString fixedPath)
        : reason(std::move(reason)), fixedPath(std::move(fixedPath))
    {
    }
    QString toString() const override;
    QString reason;
    QString fixedPath;
};

BW_HAND_TEXT_FORM(ConfigApplyReceipt)
BW_HAND_TEXT_FORM(ApplyFailureNotice)
BW_HAND_TEXT_FORM(DesktopHandoffRouting)
BW_HAND_TEXT_FORM(HandoffDescriptor)

} // namespace bw
