#pragma once

// Whether this process hands the configuration to the core as a sealed pack,
// and for which core connection. The core's own declaration (its published
// capabilities) says it may work; one consumed pack on the current connection
// proves it does; certain failures switch the hand-off off until the app
// restarts. Connections are named by their generation, compared as is.

#include "models/records/apply_outcomes.h"

#include <QString>

#include <optional>

namespace bw {

class HandoffStore;

// The only hand-off version this client speaks.
inline constexpr int kHandoffProtocolVersion = 2;

// Off for the rest of the process, logged once; a second call does nothing.
void disableHandoff(HandoffStore &store, const QString &reason);

// Capable, in the pack format, for exactly this connection.
bool isHandoffCapableFor(const HandoffStore &store, std::optional<qint64> connection);
// The core's published capabilities name this client's version on exactly
// this connection.
bool coreDeclaredHandoffFor(const HandoffStore &store, std::optional<qint64> connection);
// Capable for it, or declared by the core for it.
bool isHandoffEstablishedFor(const HandoffStore &store, std::optional<qint64> connection);
// Why the configuration goes by the compatible channel, when it does.
DesktopHandoffRouting handoffRoutingStatus(const HandoffStore &store, std::optional<qint64> connection);

} // namespace bw
