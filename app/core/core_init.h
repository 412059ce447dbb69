#pragma once

// Initialising a core that has just connected back, and learning what it can
// do. The capabilities are bound to the connection they were read on, so a
// reconnect can never inherit another core's declaration.

#include "core/core_client.h"
#include "models/records/core_start_outcomes.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class HandoffStore;

// Any reply shape reads as a status; nothing here throws.
CoreInitStatus parseCoreInitStatus(const std::optional<Json> &reply);

// The capabilities as published, with the connection they belong to.
struct PublishedCoreCaps
{
    CoreConnectionToken token;
    CoreCapabilityVersions caps;
    QString toString() const;
};

// Stores them in the hand-off store, where the vault and hand-off gates
// accept them only for that connection.
void publishCaps(HandoffStore &store, const PublishedCoreCaps &caps);
void invalidateCaps(HandoffStore &store, const QString &reason);

// One per initialisation run.
struct CapsHandshake
{
    std::function<bool()> isCurrent;
    std::function<std::optional<CoreConnectionToken>()> currentToken;
    std::function<void(const PublishedCoreCaps &)> publish;
    bool wasCurrent = false;
    std::optional<CoreConnectionToken> tokenBefore;
    std::optional<CoreInitStatus> status;
    bool published = false;
};

CapsHandshake beginCapsHandshake(std::function<bool()> isCurrent,
                                 std::function<std::optional<CoreConnectionToken>()> currentToken,
                                 std::function<void(const QString &)> invalidate,
                                 std::function<void(const PublishedCoreCaps &)> publish);
void completeCapsHandshake(CapsHandshake &handshake);

// The geo data files the core needs, in the order they are written.
const QList<QString> &geoDataFileNames();
// Copies the missing ones from the application's assets into homeDir; a
// failure is logged and ends the copying; never throws.
void initGeo(const QString &homeDir);
// initGeo, then initClash; true only when the core answered true.
QCoro::Task<bool> initCore(CoreClient &client, QString homeDir, qint64 version);

// The selected profile's files as start-up sees them. Apart from the
// subscription's readability check of storage, which opens the files: this
// one only looks whether they are there.
namespace startup {

// A plain existence test of "<id>.bin", else of the legacy "<id>.yaml".
bool isProfileReadable(const QString &homeDir, qint64 profileId);
std::optional<QString> probeLegacyProfileYaml(const QString &homeDir, qint64 profileId);
QString profileFileFacts(const QString &homeDir, qint64 profileId);
// The facts plus whether the profile list has the id (none: could not be
// read) and the environment scan's security findings.
QString staleProfileSnapshot(const QString &homeDir, qint64 profileId, std::optional<bool> listed);

} // namespace startup

} // namespace bw
