#pragma once

// The tools page's rows and the texts that follow the app's state: the
// message badge, the update row's subtitle and dot, and the actions that
// belong to other rooms, reached through hooks until those rooms attach.

#include "models/state/update_badge.h"
#include "platform/replaceable.h"

#include <QList>
#include <QString>

namespace bw {

struct ToolsRow
{
    // What a tap does, and the row's objectName ("toolsRow_" + id).
    QString id;
    QString title;
    QString subtitle;
    int icon = 0;
    bool operator==(const ToolsRow &) const = default;
};

// The service section, top to bottom. The update row's subtitle is
// updateRowSubtitle of the current state.
QList<ToolsRow> toolsServiceRows(const UpdateBadgeState &update);
// The entries of the settings section that open a page ("chainProxy",
// "hotkeys", "basicConfig", "advancedConfig", "application"); the switches
// and the language row sit between them as the page lays them out.
QList<ToolsRow> toolsSettingsEntries();

// Empty at 0 (no badge), the digits up to 9, then "9+".
QString messageBadgeText(int unread);
// Checking, downloaded, announced, failed, else current; the row's title and
// those of its texts the catalogue has read in the window's language.
QString updateRowSubtitle(const UpdateBadgeState &state);
// A running check takes the row's tap away.
inline bool updateRowTappable(const UpdateBadgeState &state) { return !state.checking; }

// The actions of neighbouring rooms. Until they attach, a tap is logged and
// does nothing else.
class ToolsPageHooks
{
public:
    virtual ~ToolsPageHooks() = default;
    // The manual update check.
    virtual void checkForUpdates();
};
inline Replaceable<ToolsPageHooks *> &installedToolsPageHooks() { return processWideSlot<ToolsPageHooks *>(); }
ToolsPageHooks &toolsPageHooks();

// The running app's: "检查更新" runs the manual check the account page and
// the sign-in pages share, so one check runs at a time whichever row started it.
class SharedCheckToolsPageHooks final : public ToolsPageHooks
{
public:
    void checkForUpdates() override;
};

} // namespace bw
