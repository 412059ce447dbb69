#pragma once

// The tools page's "More" section, which lists the pages the current layout
// leaves out of its navigation bar, and the settings the tools page redraws
// for.

#include "l10n/localized_texts.h"
#include "models/records/app_setting_props.h"
#include "models/records/derived_states.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

struct MoreToolsRow
{
    // The page label's name ("resources", "logs", ...): the row's key.
    QString label;
    quint32 icon = 0;
    // The catalogue's text of the label.
    QString title;
    // The description key's text; empty for an item without one.
    QString subtitle;
    // Every row but the last has a divider after it.
    bool divider = true;
    bool operator==(const MoreToolsRow &) const = default;
};

// One row per item, in list order; none for an empty list.
QList<MoreToolsRow> moreToolsRows(const QList<NavigationItem> &items, const LocalizedTexts &texts);

// The only settings the tools page redraws for: the language and the
// developer mode.
struct ToolsPageRebuildKey
{
    std::optional<QString> locale;
    bool developerMode = false;
    bool operator==(const ToolsPageRebuildKey &) const = default;
};
ToolsPageRebuildKey toolsPageRebuildKey(const AppSettingProps &props);

} // namespace bw
