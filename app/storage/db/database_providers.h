#pragma once

// State providers that stream the app database's queries: each delivers its
// list when first watched and again after every write to a table it reads,
// and is loading until the first list arrives.

#include "platform/state/provider_container.h"
#include "storage/db/app_database.h"

namespace bw {

extern const StreamProvider<QList<Profile>> profilesStreamProvider;
extern const StreamProvider<QList<Script>> scriptsProvider;
// The global rule list.
extern const StreamProvider<QList<Rule>> globalRulesProvider;
// A profile's added rules.
extern const StreamProviderFamily<QList<Rule>, qint64> profileAddedRulesProvider;
// The ids of the global rules a profile switched off, in query order.
extern const StreamProviderFamily<QList<qint64>, qint64> profileDisabledRuleIdsProvider;
// Makes ids that provider's loaded list in this container until its query
// delivers again.
void setProfileDisabledRuleIds(ProviderContainer &container, qint64 profileId, QList<qint64> ids);
// The rules in force for a profile.
extern const StreamProviderFamily<QList<Rule>, qint64> addedRuleStreamProvider;

// Hands the streams above to the state providers below storage while at least
// one database is open; every AppDatabase calls these from its constructor
// and destructor.
void databaseOpened();
void databaseClosed();

} // namespace bw
