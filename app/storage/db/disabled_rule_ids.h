#pragma once

// The global rules one profile switches off, as the rules page flips them:
// each change shows in the profile's list at once and is written afterwards
// without waiting, and the stored list replaces it when the query delivers.

#include "platform/state/provider_container.h"

#include <QList>

namespace bw {

class ProfileStore;

class DisabledRuleIdsNotifier final
{
public:
    DisabledRuleIdsNotifier(ProviderContainer &container, ProfileStore &store, qint64 profileId);

    // The loaded list becomes exactly ids.
    void setDisabledRuleIds(QList<qint64> ids);
    // Empty while the list loads or after a failed read.
    QList<qint64> currentDisabledRuleIds() const;
    // A new id goes to the front; one already listed leaves the list as it is.
    void addDisabledRuleId(qint64 ruleId);
    void disableRule(qint64 ruleId);
    // Also asks the database to delete a row for an id the list lacks.
    void enableRule(qint64 ruleId);

private:
    ProviderContainer &m_container;
    ProfileStore &m_store;
    qint64 m_profileId;
};

} // namespace bw
