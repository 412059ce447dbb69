#pragma once

// Who holds the mixed port, for support: the host lists the processes that
// listen on it and their connected Unix sockets; we mark for each whether one
// of those sockets leads back to this app's own processes, bracket the answer
// with our own port observation, and keep the whole group small enough to ride
// in the upload bundle.

#include "models/records/enums_diagnostics.h"
#include "platform/json.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace bw {

class PortProbe;

inline constexpr qint64 kCoreForensicsLimitMs = 3500;
inline constexpr qint64 kForensicsByteBudget = 32768;

QString guiLinkName(GuiLink link);

// The app's own Unix sockets as the host saw them.
struct GuiSocketIndex
{
    QString scanStatus;
    bool anyHandleNonzero = false;
    QSet<QString> handleTokens;
    QSet<QString> localPaths;
    bool malformed = false;
};

GuiSocketIndex readGuiSocketIndex(const Json &envelope);

struct ConnectedUnixSocket
{
    qint64 stateRaw = 0;
    QString connToken;
    QString peerPath;
};

struct CandidateSocketEvidence
{
    QString socketStatus;
    QList<ConnectedUnixSocket> sockets;
    bool truncated = false;
    bool identityChanged = false;
    QStringList problems;
    bool malformed() const { return !problems.isEmpty(); }
};

CandidateSocketEvidence readCandidateEvidence(const Json &candidate);

GuiLink classifyGuiLink(const CandidateSocketEvidence &candidate, const GuiSocketIndex &index);

// A "candidates" value that is not a list: the host's answer cannot be read
// at all, and the caller reports the group as unavailable.
class MalformedForensicsEnvelope : public std::runtime_error
{
public:
    MalformedForensicsEnvelope() : std::runtime_error("candidates is not a list") {}
};

// The UTF-8 length of the map's JSON text; a map that cannot be encoded
// counts as far too large.
qint64 encodedJsonSize(const Json &map);

// The host's answer as a map; a failure, a time-out or a null reply is the
// "unavailable" map with its reason.
QCoro::Task<Json> probeCoreForensics(QStringList acceptedBaseNames, int port);

// The probe's latest observation in short, or null when there is none.
Json portObservationSummary(const PortProbe &probe, int configuredPort);

// Throws MalformedForensicsEnvelope; see above.
Json shapeForensicsEvidence(const Json &envelope, const Json &before, const Json &after, const QString &probeStartedAt,
                            const QString &probeFinishedAt);

// The whole step for the runtime snapshot; never throws.
QCoro::Task<Json> captureCoreForensics(int configuredPort);

// Channel values as JSON: maps keep their keys, numbers stay integers where
// they are, anything unknown becomes its text.
Json jsonFromVariant(const QVariant &value);

} // namespace bw
