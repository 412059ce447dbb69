import QtQuick

// Stands in for the window's own title bar until the shell provides it: the
// same name and height, drawing nothing.
Item {
    objectName: "windowTitleBar"
    implicitHeight: 28
}
