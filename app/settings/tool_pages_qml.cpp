/*
 * Builds the models QML pages ask for and registers their types with the QML engine. A factory
 * call resolves the home object by qobject_cast, reads its container and constructs a new model
 * over it; an object of the wrong type gives null instead. Models that need just the container and
 * a parent go through make, and the others are constructed in their own method. Nothing is cached
 * here, so asking twice gives two independent models.
 */
#include "settings/tool_pages_qml.h"

#include "config/scripts_page_model.h"
#include "settings/editor_factory.h"
#include "pages/home/hot_key_models.h"
#include "settings/providers_view_model.h"
#include "settings/tools_page_model.h"
#include "pages/dashboard/dashboard_cards_model.h"
#include "pages/home/dns_reset.h"
#include "pages/home/home_view_model.h"
#include "models/state/account_session.h"
#include "models/state/settings_providers.h"
#include "rules/overrides/added_rules_model.h"
#include "storage/db/app_database.h"
#include "settings/core_setting_item.h"
#include "settings/lan_address_card.h"
#include "settings/dns_settings_model.h"
#include "settings/geo_data_item.h"
#include "settings/tool_actions.h"
#include "pages/profiles/profile_texts.h"
#include "settings/language_setting.h"
#include "settings/port_settings.h"
#include "system_proxy/dns_rescue.h"

#include <QPointer>
#include <QQmlEngine>

namespace bw {
namespace {

// An object without a parent that an invokable returns would by default belong to the QML engine
// and could be garbage collected. Explicit C++ ownership leaves the lifetime to the QObject parent
// passed as owner. Null passes through, so callers need no test of their own.
QObject *ownedByPage(QObject *model)
{
    if (model)
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The settings the rows edit, from the home page's model or, for the rows of
// the dashboard's sheets, from its cards' model.
ProviderContainer *containerOf(QObject *home)
{
    // qobject_cast gives null for a null pointer as well as for a foreign type, so whatever QML
    // passed can be tried against both models. The pointer returned is borrowed from the model
    // that matched.
    if (auto *model = qobject_cast<HomeViewModel *>(home))
        return &model->container();
    if (auto *cards = qobject_cast<DashboardCardsModel *>(home))
        return &cards->container();
    return nullptr;
}

// Serves models whose constructor takes the container and a parent, and accepts both kinds of home
// that containerOf knows. Without a container no model is constructed and QML receives null.
template <class Model>
QObject *make(QObject *home, QObject *owner)
{
    ProviderContainer *container = containerOf(home);
    return ownedByPage(container ? new Model(*container, owner) : nullptr);
}

} // namespace

QObject *ToolPages::tools(QObject *home, QObject *owner) const { return make<ToolsPageModel>(home, owner); }

QObject *ToolPages::switches(QObject *home, QObject *owner) const { return make<AppSettingSwitches>(home, owner); }

QObject *ToolPages::language(QObject *home, QObject *owner) const { return make<LanguageSetting>(home, owner); }

QObject *ToolPages::hotKeys(QObject *home, QObject *owner) const { return make<HotKeysModel>(home, owner); }

QObject *ToolPages::providers(QObject *home, QObject *owner) const { return make<ProvidersViewModel>(home, owner); }

QObject *ToolPages::globalAddedRules(QObject *home, QObject *owner) const
{
    // Takes only the home page's model; the dashboard cards' model, which make would accept, gives
    // null here.
    auto *model = qobject_cast<HomeViewModel *>(home);
    return ownedByPage(model ? new AddedRulesListModel(model->container(), appDatabase(), std::nullopt, owner) : nullptr);
}

QObject *ToolPages::scripts(QObject *home, QObject *owner) const
{
    auto *model = qobject_cast<HomeViewModel *>(home);
    return ownedByPage(model ? new ScriptsPageModel(model->container(), appDatabase(), owner) : nullptr);
}

QObject *ToolPages::portForm(QObject *home, QObject *owner) const { return make<PortSettingsForm>(home, owner); }

QObject *ToolPages::coreSetting(QObject *home, const QString &row, QObject *owner) const
{
    ProviderContainer *container = containerOf(home);
    const std::optional<CoreSettingRow> which = coreSettingRowNamed(row);
    // Both lookups must succeed before either is dereferenced below, so a wrong home and an
    // unknown row name end the same way, with null and no model built.
    if (!container || !which)
        return nullptr;
    const bool signedIn = accountSession().authState() == AuthState::authenticated;
    return ownedByPage(new CoreSettingItem(*container, *which, signedIn, owner));
}

QObject *ToolPages::editors(QObject *home, QObject *owner) const { return make<EditorFactory>(home, owner); }

QString ToolPages::mixedPort(QObject *home) const
{
    // This is a plain call without a notify signal, so a change of the port alone does not
    // re-evaluate a QML binding that uses it. The caller has to ask again.
    auto *model = qobject_cast<HomeViewModel *>(home);
    return model ? QString::number(model->container().read(patchClashConfigProvider).mixedPort) : QString();
}

QObject *ToolPages::dns(QObject *home, QObject *owner) const { return make<DnsSettingsModel>(home, owner); }

QObject *ToolPages::geoData(QObject *home, const QString &name, QObject *owner) const
{
    auto *model = qobject_cast<HomeViewModel *>(home);
    const std::optional<GeoDataEntry> entry = geoDataEntryNamed(name);
    if (!model || !entry)
        return nullptr;
    return ownedByPage(new GeoDataItemModel(model->container(), *entry, &formatTrafficAndTime, nullptr, owner));
}

QObject *ToolPages::listEditor(QObject *home, const QStringList &items) const
{
    auto *model = qobject_cast<HomeViewModel *>(home);
    // The factory is a temporary that is destroyed at the end of this statement, so the editor it
    // returns must not be its child or refer back to it. The result skips ownedByPage on purpose
    // of its lifetime: no page is passed in to be its parent.
    return model ? EditorFactory(model->container()).listEditor(items) : nullptr;
}

QObject *ToolPages::keyValueEditor(QObject *home, const QVariantList &entries) const
{
    auto *model = qobject_cast<HomeViewModel *>(home);
    return model ? EditorFactory(model->container()).keyValueEditor(entries) : nullptr;
}

void ToolPages::resetDns(QObject *home, const QJSValue &done) const
{
    auto *model = qobject_cast<HomeViewModel *>(home);
    if (!model)
        return;
    // The reset may report back after the home model was destroyed. The QPointer notices that, and
    // the script callback is then left alone.
    QPointer<QObject> alive(home);
    resetDnsToDefaults(model->container(), [done, alive](bool made) mutable {
        // A done that is not a function, such as undefined, is ignored; that drops only the report
        // and has no effect on the reset.
        if (alive && done.isCallable())
            done.call({QJSValue(made)});
    });
}

// The bw:: prefix selects the free function. Unqualified, the name would find this member first
// and call itself without end.
void ToolActions::copyLogNumber(const QString &number, QObject *dialog) const { bw::copyLogNumber(number, dialog); }

void registerToolPagesQmlTypes()
{
    // A static local is initialised once, so the registrations in the lambda run on the first call
    // only. The true it returns merely gives the static a value.
    static const bool registered = [] {
        const char *why = "made by the page";
        // An uncreatable type is known to QML by name, but an attempt to instantiate it there
        // fails with the text in why.
        qmlRegisterUncreatableType<ToolsPageModel>("Brindlewave", 1, 0, "ToolsPageModel", why);
        qmlRegisterUncreatableType<AppSettingSwitches>("Brindlewave", 1, 0, "AppSettingSwitches", why);
        qmlRegisterUncreatableType<DnsSettingsModel>("Brindlewave", 1, 0, "DnsSettingsModel", why);
        qmlRegisterUncreatableType<GeoDataItemModel>("Brindlewave", 1, 0, "GeoDataItemModel", why);
        qmlRegisterUncreatableType<LanguageSetting>("Brindlewave", 1, 0, "LanguageSetting", why);
        qmlRegisterUncreatableType<CoreSettingItem>("Brindlewave", 1, 0, "CoreSettingItem", why);
        qmlRegisterUncreatableType<EditorFactory>("Brindlewave", 1, 0, "EditorFactory", why);
        // This type and the next are creatable from QML itself, so both need a constructor that
        // works without arguments.
        qmlRegisterType<LanAddressCardModel>("Brindlewave", 1, 0, "LanAddressCardModel");
        qmlRegisterType<SystemDnsCardState>("Brindlewave", 1, 0, "SystemDnsCardState");
        qmlRegisterUncreatableType<HotKeysModel>("Brindlewave", 1, 0, "HotKeysModel", why);
        qmlRegisterUncreatableType<HotKeyRecorderModel>("Brindlewave", 1, 0, "HotKeyRecorderModel", why);
        qmlRegisterUncreatableType<ProvidersViewModel>("Brindlewave", 1, 0, "ProvidersViewModel", why);
        // The engine calls the factory when the singleton is first used and then owns the object,
        // so each engine gets its own. Neither singleton class has fields, so separate instances
        // share nothing that could diverge.
        qmlRegisterSingletonType<ToolActions>("Brindlewave", 1, 0, "ToolActions",
                                              [](QQmlEngine *, QJSEngine *) -> QObject * { return new ToolActions; });
        qmlRegisterSingletonType<ToolPages>("Brindlewave", 1, 0, "ToolPages",
                                            [](QQmlEngine *, QJSEngine *) -> QObject * { return new ToolPages; });
        return true;
    }();
    (void)registered;
}

} // namespace bw
