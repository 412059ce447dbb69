#pragma once

// Failures and outcomes of the profile vault and the profile files.

#include "models/records/apply_outcomes.h"
#include "models/records/enums_apply.h"

#include <optional>
#include <variant>

namespace bw {

// What the core is given to open a sealed pack for a validation. The key (the
// base64 content key) never appears in the text form, only its length.
struct VaultDescriptor
{
    QString name;
    QString key;
    int v = 1;
    QString format = QString::fromLatin1(kHandoffPackFormat);
    QString toString() const;
};

struct PlaintextCoreRead
{
    QString path;
};

struct SealedCoreRead
{
    QString handoffPath;
    VaultDescriptor descriptor;
    qint64 connectionGeneration = 0;
};

// What the core is told to read for one profile in one apply.
class CoreReadSource
{
public:
    CoreReadSource(PlaintextCoreRead plaintext) : m_source(std::move(plaintext)) {}
    CoreReadSource(SealedCoreRead sealed) : m_source(std::move(sealed)) {}

    bool isSealed() const { return std::holds_alternative<SealedCoreRead>(m_source); }
    const SealedCoreRead *sealed() const { return std::get_if<SealedCoreRead>(&m_source); }
    const PlaintextCoreRead *plaintext() const { return std::get_if<PlaintextCoreRead>(&m_source); }
    QString toString() const;

private:
    std::variant<PlaintextCoreRead, SealedCoreRead> m_source;
};

// A vault failure the core reported.
class VaultEnvelopeException final : public AppException
{
public:
    VaultEnvelopeException(VaultEnvelopeFailure kind, QString message) : kind(kind), message(std::move(message)) {}
    QString toString() const override;
    VaultEnvelopeFailure kind = VaultEnvelopeFailure::unknown;
    QString message;
};

// The core was not ready within the limit; nothing was sent.
class VaultPreflightNotReadyException final : public AppException
{
public:
    VaultPreflightNotReadyException(QString message, Duration waited) : message(std::move(message)), waited(waited) {}
    QString toString() const override;
    QString message;
    Duration waited{};
};

class SecureProfileValidationUnavailableException final : public AppException
{
public:
    explicit SecureProfileValidationUnavailableException(qint64 profileId) : profileId(profileId) {}
    QString toString() const override;
    qint64 profileId = 0;
};

class ProfileWriteOwnerLostException final : public AppException
{
public:
    explicit ProfileWriteOwnerLostException(QString site) : site(std::move(site)) {}
    QString toString() const override;
    QString site;
};

// The common base of the profile I/O budget failures; the apply path catches
// this type.
class TransientConfigIoTimeout : public AppException
{
};

class LegacyPlaintextIoBusyException final : public TransientConfigIoTimeout
{
public:
    LegacyPlaintextIoBusyException(QString scope, qint64 profileId, Duration budget)
        : scope(std::move(scope)), profileId(profileId), budget(budget)
    {
    }
    QString toString() const override;
    QString scope;
    qint64 profileId = 0;
    Duration budget{};
};

class ManagedTempWriteTimeout final : public TransientConfigIoTimeout
{
public:
    ManagedTempWriteTimeout(QString path, Duration budget) : path(std::move(path)), budget(budget) {}
    QString toString() const override;
    QString path;
    Duration budget{};
};

// The tally of one sweep of leftover files; tallies add field by field.
struct SweepReport
{
    qint64 scanned = 0;
    qint64 deleted = 0;
    qint64 tooYoung = 0;
    qint64 failed = 0;
    bool hitBudget = false;
    SweepReport &operator+=(const SweepReport &other);
    friend SweepReport operator+(SweepReport a, const SweepReport &b) { return a += b; }
    QString toString() const;
};

// A look at the profile-owner lock.
struct ProfileOwnerSnapshot
{
    std::optional<QString> owner;
    qint64 queued = 0;
    qint64 heldMs = 0;
    QString toString() const;
};

BW_HAND_TEXT_FORM(VaultDescriptor)
BW_HAND_TEXT_FORM(CoreReadSource)
BW_HAND_TEXT_FORM(SweepReport)
BW_HAND_TEXT_FORM(ProfileOwnerSnapshot)

} // namespace bw
