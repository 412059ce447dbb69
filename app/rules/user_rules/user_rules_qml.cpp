/*
 * Makes the rule dialog and page models creatable from QML. The initialiser of a function-local
 * static runs once per process, so later calls register nothing again; the first call must come
 * before QML that imports these types is loaded.
 */
#include "rules/user_rules/user_rules_qml.h"

#include "rules/user_rules/custom_rules_page_model.h"
#include "rules/user_rules/intranet_page_model.h"
#include "rules/user_rules/user_rule_dialog.h"

#include <QQmlEngine>

namespace bw {

void registerUserRuleQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<UserRuleDialogModel>("Brindlewave", 1, 0, "UserRuleDialogModel");
        qmlRegisterType<IntranetPageModel>("Brindlewave", 1, 0, "IntranetPageModel");
        qmlRegisterType<CustomRulesPageModel>("Brindlewave", 1, 0, "CustomRulesPageModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
