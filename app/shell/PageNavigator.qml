import QtQuick
import QtQuick.Controls
import Brindlewave

// The app's navigator: a stack of full pages that the logic can also drive.
StackView {
    id: navigator

    // Types made once per name for pushNamedPage.
    property var namedPages: ({})

    // Sign-out closes what lies above the gate's own screen.
    function popToFirst() {
        pop(null, StackView.Immediate)
        return depth
    }

    // Pushes a page named by its type in this module, with its properties,
    // and returns it; null when there is no such page. The stack made the
    // page, so it destroys it once the page is popped: that is how a caller
    // learns the page was closed.
    function pushNamedPage(name, properties) {
        if (typeof name !== "string" || !/^[A-Z][A-Za-z0-9]*$/.test(name))
            return null
        let component = namedPages[name]
        if (component === undefined) {
            try {
                component = Qt.createQmlObject("import QtQuick\nimport Brindlewave\nComponent { " + name + " {} }",
                                               navigator, name)
            } catch (e) {
                console.warn("page " + name + " could not be made: " + e)
                return null
            }
            namedPages[name] = component
        }
        return push(component, properties || {})
    }
}
