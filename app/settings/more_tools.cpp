#include "settings/more_tools.h"

#include <boost/describe/enum_to_string.hpp>

namespace bw {

QList<MoreToolsRow> moreToolsRows(const QList<NavigationItem> &items, const LocalizedTexts &texts)
{
    QList<MoreToolsRow> rows;
    rows.reserve(items.size());
    for (const NavigationItem &item : items) {
        MoreToolsRow row;
        row.label = QString::fromLatin1(boost::describe::enum_to_string(item.label, ""));
        row.icon = item.icon;
        row.title = texts.text(row.label);
        row.subtitle = item.description ? texts.text(*item.description) : QString();
        // Found by equality with the last item: an equal item earlier in the
        // list goes without a divider too.
        row.divider = !(item == items.last());
        rows.append(std::move(row));
    }
    return rows;
}

ToolsPageRebuildKey toolsPageRebuildKey(const AppSettingProps &props) { return {props.locale, props.developerMode}; }

} // namespace bw
