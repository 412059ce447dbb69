#include "rules/user_rules/user_rules_qml.h"

#include "rules/user_rules/intranet_page_model.h"

#include <QtQml>

namespace bw {

void registerUserRulesQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<IntranetPageModel>("Brindlewave", 1, 0, "IntranetPageModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
