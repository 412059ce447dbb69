#include "rules/user_rules/user_rules_qml.h"

#include "rules/user_rules/user_rule_dialog.h"

#include <QQmlEngine>

namespace bw {

void registerUserRuleQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<UserRuleDialogModel>("Brindlewave", 1, 0, "UserRuleDialogModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
