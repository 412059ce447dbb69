import QtQuick

// Tells the expanding buttons inside it whether to show their labels.
Item {
    objectName: "expansionScope"
    readonly property bool isExpansionScope: true
    property bool expanded: true
}
