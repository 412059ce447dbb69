#pragma once

// The dashboard's mode, TUN, switch and status cards as pure functions: which
// state each shows, its texts, its colours and its chart points. Colours are
// either a colour role of the theme by name ("onSurfaceVariant") or a fixed
// "#AARRGGBB", as in the connect block's look.

#include "core/core_memory.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_link.h"
#include "models/records/traffic_text.h"
#include "models/state/text_metrics.h"
#include "system_proxy/connect_button.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace bw {

// ---- proxy mode ------------------------------------------------------------

// The modes the cards offer: rule, then global. Direct is never offered.
QList<Mode> offeredModes();
// What the dashboard's mode card shows for the stored mode: direct reads as
// rule (the card then corrects the stored mode).
Mode shownProxyMode(Mode stored);
QString proxyModeDescription(Mode mode);
// Orange 700 for the global warning, the neutral role for rule.
QString proxyModeDescriptionColor(Mode mode);

inline constexpr const char *kDarken3PrimaryContainer = "darken3PrimaryContainer";
inline constexpr const char *kDarken2SecondaryContainer = "darken2SecondaryContainer";

// The colour between `from` and black (light theme) or white (dark theme),
// `amount` of the way (0..1); alpha is kept.
quint32 towardContrast(quint32 from, double amount, bool dark);

// "darken3PrimaryContainer" (the primary container 30 % toward the contrast)
// or "darken2SecondaryContainer" (the secondary container 20 %), kept in the
// record's colour cache under its name. Without a record it is computed every
// time; an unknown name gives the primary container.
quint32 modeAccentColour(ScaleRecord *record, const QString &name, quint32 primaryContainer,
                         quint32 secondaryContainer, bool dark);

// ---- TUN card --------------------------------------------------------------

enum class TunCardState { off, pendingConnection, pendingCore, on };
BOOST_DESCRIBE_ENUM(TunCardState, off, pendingConnection, pendingCore, on)

// The connect button's state read with the requested run state equal to the
// running one (nothing pending); degraded but connected counts as connected.
TunCardState tunCardState(bool tunSetting, CoreStatus coreStatus, bool applyPreparing, bool initialised,
                          bool running, bool systemSettingsRestricted, const CoreRecoveryUiSnapshot &recovery,
                          bool tunInEffect);

// Empty for off.
QString tunStatusText(TunCardState state);
// Green 700 when on, else the neutral role.
QString tunStateColor(TunCardState state);
// The short text under the title and the tooltip's sentence; a metered plan
// warns of traffic use, any other case (nobody signed in too) of slower
// domestic sites.
QString tunShortDescription(bool metered);
QString tunDescription(bool metered);

// ---- status cards ----------------------------------------------------------

// A two-character code as its regional-indicator flag (upper-cased first);
// any other text as it is.
QString countryFlagEmoji(const QString &code);

// The speed chart: (0, 0), (1, 0), then (i + 2, up + down) for each sample,
// oldest first.
QList<QPointF> networkSpeedPoints(const QList<Traffic> &samples);

// The application's resident memory in bytes from /proc/self/statm (resident
// pages times the page size); 0 when it cannot be read.
qint64 residentMemoryBytes();

} // namespace bw
