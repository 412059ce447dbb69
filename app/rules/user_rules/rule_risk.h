#pragma once

// The warnings shown before a user rule or an intranet suffix is stored: an
// entry that matches nearly everything, one that never takes effect, or a
// well-known foreign site sent direct. Nothing is refused; the user decides.

#include "models/records/enums_storage.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// The ready-to-show warning for one entry, or none. The first check that
// applies wins. `desktop` is on where this client already sends private
// ranges direct by itself (every rule editor but the intranet one).
std::optional<QString> ruleRiskWarning(UserRuleMatch match, const QString &pattern, UserRuleTarget target,
                                       bool desktop = false);

// True for an IPv4 address or range (prefix ignored) that this client
// reaches directly anyway: the private, shared, link-local and multicast
// blocks and the limited broadcast address. Never for IPv6.
bool isDesktopDirectRange(const QString &pattern);

// The registrable domains of the popular foreign sites, in the order that
// decides which one a warning names.
const QStringList &popularSiteDomains();

} // namespace bw
