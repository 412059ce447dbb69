#include "account/tools_account_qml.h"

#include "account/tools_account_entries.h"

#include <QQmlEngine>

namespace bw {

void registerToolsAccountQmlType()
{
    static const bool registered = [] {
        qmlRegisterType<ToolsAccountEntries>("Brindlewave", 1, 0, "ToolsAccountEntries");
        return true;
    }();
    (void)registered;
}

} // namespace bw
