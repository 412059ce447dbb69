/*
 * Supplies the tools page and the settings switches to QML. Getters compute their rows and texts
 * on each read, and a single changed signal per model tells QML to read them again. The page model
 * caches only the update state; the unread counter, the settings and the navigation are followed
 * but read from their source. The switches find a bool field of the settings by name through
 * compile-time reflection, so a newly described public bool field becomes a switch without an edit
 * here.
 */
#include "settings/tools_page_model.h"

#include "shell/support_chat.h"

#include "l10n/message_lookup.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/state/unread_messages.h"
#include "pages/home/tools_page.h"
#include "shell/open_external_url.h"
#include "settings/more_tools.h"
#include "settings/tool_actions.h"
#include "shell/startup_failure_report.h"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

namespace bw {
namespace {

QVariantList rowsOf(const QList<ToolsRow> &rows)
{
    QVariantList list;
    for (const ToolsRow &row : rows)
        list.append(QVariantMap{{QStringLiteral("id"), row.id},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("subtitle"), row.subtitle},
                                {QStringLiteral("icon"), row.icon}});
    return list;
}

// Calls fn with the bool member of the settings named name; false when none is.
template <class Props, class F>
bool withSwitch(Props &props, const QString &name, F fn)
{
    // Props may be const or mutable. fn gets a reference to the member itself, which lets value
    // read through it and setValue write through it.
    bool found = false;
    // mp_for_each visits every described public member and has no early exit, so found is what
    // keeps fn from running twice.
    boost::mp11::mp_for_each<boost::describe::describe_members<AppSettingProps, boost::describe::mod_public>>(
        [&](auto member) {
            using M = std::remove_cvref_t<decltype(props.*member.pointer)>;
            // M has const and the reference stripped, so the test holds for const settings too.
            // Other members are discarded at compile time, and the name of a non-bool field
            // therefore counts as not found.
            if constexpr (std::is_same_v<M, bool>) {
                if (!found && name == QLatin1String(member.name)) {
                    found = true;
                    fn(props.*member.pointer);
                }
            }
        });
    return found;
}

} // namespace

ToolsPageModel::ToolsPageModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_update(updateBadgeNotifier().value()),
      m_unread(&unreadMessageCounter())
{
    UpdateBadgeNotifier &badge = updateBadgeNotifier();
    // The cached state must be replaced before the signal goes out, because QML may call the
    // getters during the emit and they read m_update.
    connect(&badge, &UpdateBadgeNotifier::changed, this, [this, &badge] {
        m_update = badge.value();
        emit changed();
    });
    connect(m_unread.data(), &UnreadMessageCounter::changed, this, &ToolsPageModel::changed);
    // The texts follow the language and the developer mode.
    m_settings = container.listen(appSettingProvider, [this](const AppSettingProps &old, const AppSettingProps &now) {
        // A settings write that leaves the rebuild key equal is ignored, which spares the page a
        // rebuild of all its rows.
        if (toolsPageRebuildKey(old) != toolsPageRebuildKey(now))
            emit changed();
    });
    m_more = container.listen(moreToolsSelectorStateProvider, [this](const auto &, const auto &) { emit changed(); });
}

QVariantList ToolsPageModel::moreItems() const
{
    QVariantList items;
    const QList<NavigationItem> navigation = m_container.read(moreToolsSelectorStateProvider).navigationItems;
    for (const MoreToolsRow &row : moreToolsRows(navigation, currentLocalizedTexts()))
        items.append(QVariantMap{{QStringLiteral("label"), row.label},
                                 {QStringLiteral("icon"), row.icon},
                                 {QStringLiteral("title"), row.title},
                                 {QStringLiteral("subtitle"), row.subtitle},
                                 {QStringLiteral("divider"), row.divider}});
    return items;
}

QVariantList ToolsPageModel::serviceRows() const { return rowsOf(toolsServiceRows(m_update)); }

QVariantList ToolsPageModel::settingsEntries() const { return rowsOf(toolsSettingsEntries()); }

// The counter is not owned here. If it has been destroyed, the QPointer is null and the badge is
// computed for zero messages.
QString ToolsPageModel::messageBadge() const { return messageBadgeText(m_unread ? m_unread->value() : 0); }

QString ToolsPageModel::updateSubtitle() const { return updateRowSubtitle(m_update); }

bool ToolsPageModel::updateDot() const { return showsUpdateDot(m_update); }

bool ToolsPageModel::updateTappable() const { return updateRowTappable(m_update); }

void ToolsPageModel::openWebsite() { (void)openExternalUrlOrCopy(accountPageUrl()); }

void ToolsPageModel::checkForUpdates()
{
    // QML can call this whatever the row shows, so the condition behind updateTappable is tested
    // again before the hook runs.
    if (updateRowTappable(m_update))
        toolsPageHooks().checkForUpdates();
}

// A QCoro task starts at once and keeps running after its Task object is dropped, so this call can
// return while the chat is still opening.
void ToolsPageModel::openSupportChat() { QCoro::Task<void> opening = bw::openSupportChat(this); }

void ToolsPageModel::uploadDiagnostics() { generateAndSendDiagnostics(m_container, this); }

AppSettingSwitches::AppSettingSwitches(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    // The signal carries no field name: any settings change makes QML ask for each shown switch
    // again.
    m_watch = container.listen(appSettingProvider, [this](const auto &, const auto &) { emit changed(); });
}

bool AppSettingSwitches::value(const QString &name) const
{
    const AppSettingProps props = m_container.read(appSettingProvider);
    bool on = false;
    // An unknown name leaves on at false, the same result as a switch that is off; has tells the
    // two apart.
    withSwitch(props, name, [&](const bool &v) { on = v; });
    return on;
}

bool AppSettingSwitches::has(const QString &name) const
{
    // The field names belong to the type, not to the stored values, so a default-constructed
    // record is enough and the container is not read.
    const AppSettingProps props;
    return withSwitch(props, name, [](const bool &) {});
}

void AppSettingSwitches::setValue(const QString &name, bool on)
{
    // Without this test an unknown name would still write back an unchanged copy of the settings.
    if (!has(name))
        return;
    // The copy starts from the value handed in by the update, so setValue("autoRun", true) sets
    // autoRun and carries autoLaunch and the rest over as they are.
    updateNotifierValue(m_container, appSettingProvider, [&](const AppSettingProps &old) {
        AppSettingProps next = old;
        withSwitch(next, name, [&](bool &v) { v = on; });
        return std::optional<AppSettingProps>(next);
    });
}

} // namespace bw
