#pragma once

// The database's watched queries as the state providers see them. The
// database lives above this folder, so it hands its streams in through this
// interface while one is open. Before that (and after the last one closed)
// every stream stays loading, and a build that asked is built again once the
// streams arrive, so a container made before the database still follows it.

#include "models/records/profile.h"
#include "platform/state/provider_container.h"

namespace bw {

class DatabaseStreams
{
public:
    virtual ~DatabaseStreams() = default;

    // The stored profiles in list order.
    virtual const StreamProvider<QList<Profile>> &profiles() const = 0;
    virtual const StreamProvider<QList<Script>> &scripts() const = 0;
    // The rules in force for a profile.
    virtual const StreamProvider<QList<Rule>> &effectiveRules(qint64 profileId) const = 0;
};

// The installed streams, or the closed ones (forever loading) when none are;
// in that case ref's build runs again after the next install.
const DatabaseStreams &databaseStreams(Ref &ref);

// Installs streams (none to close them) and returns those installed before.
// Builds that found none are rebuilt from the event loop, never inside this
// call, since the installer may be half-way through opening the database.
const DatabaseStreams *installDatabaseStreams(const DatabaseStreams *streams);

} // namespace bw
