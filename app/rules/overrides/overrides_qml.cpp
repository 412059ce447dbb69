/*
 * Registers the override QML types inside a static's initialiser, which the language runs only
 * once, however often or from wherever it is called.
 */
#include "rules/overrides/overrides_qml.h"

#include "rules/overrides/code_editor_document.h"
#include "rules/overrides/rule_editor_dialog.h"

#include <QQmlEngine>

namespace bw {

void registerOverrideQmlTypes()
{
    static const bool registered = [] {
        registerCodeEditorQmlTypes();
        qmlRegisterType<RuleEditorDialogModel>("Brindlewave", 1, 0, "RuleEditorDialogModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
