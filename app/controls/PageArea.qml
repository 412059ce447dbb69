pragma Singleton
import QtQuick

// Where the home's current page lies in the window (window coordinates),
// kept by the home scaffold that shows it; empty while none does. Views that
// float over every page stay inside it, clear of the navigation around it.
QtObject {
    property rect rect: Qt.rect(0, 0, 0, 0)
    // The scaffold that set it: a scaffold going away clears only its own.
    property Item owner: null
}
