import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One destination of the rail or the bar: the icon in its indicator pill and
// the label under it. The label is the catalogue's text for the page name;
// one too wide for the room it is given is set smaller until it fits, so a
// long name ("Инструменты", bold while selected) is never cut.
AbstractButton {
    id: destination

    property string label
    property int codePoint
    property bool selected: false
    property bool dot: false
    // The widest the label may be; none when negative.
    property real labelRoom: -1

    signal tapped()

    // The installed icon font names its glyphs; the code points stand for
    // pages it has no name for.
    readonly property var glyphNames: ({
        "dashboard": "dashboard", "proxies": "language", "profiles": "folder_open",
        "requests": "swap_vert", "connections": "device_hub", "resources": "folder",
        "logs": "description", "shop": "shopping_cart", "tools": "build"
    })
    readonly property string glyph: glyphNames[label] !== undefined ? glyphNames[label]
                                                                     : String.fromCodePoint(codePoint)

    implicitWidth: Math.max(64, column.implicitWidth)
    implicitHeight: column.implicitHeight + 8
    Accessible.name: labelText.text
    hoverEnabled: true
    onClicked: tapped()

    contentItem: Item {
        ColumnLayout {
            id: column
            anchors.centerIn: parent
            spacing: 4

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 56
                implicitHeight: 32
                radius: 16
                readonly property color hoverTint: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g,
                                                           AppColors.onSurface.b, 0.08)
                color: destination.selected ? AppColors.secondaryContainer
                                            : destination.hovered ? hoverTint : "transparent"
                UpdateBadgeIcon {
                    anchors.centerIn: parent
                    glyph: destination.glyph
                    dot: destination.dot
                    color: destination.selected ? AppColors.onSecondaryContainer : AppColors.onSurfaceVariant
                }
            }
            Label {
                id: labelText
                objectName: "destinationLabel"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: destination.labelRoom >= 0 ? destination.labelRoom : Number.POSITIVE_INFINITY
                text: L10n.revision, L10n.tr(destination.label)
                horizontalAlignment: Text.AlignHCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(8 * Style.textScale)
                elide: Text.ElideRight
                font.pixelSize: Math.round(12 * Style.textScale)
                font.weight: destination.selected ? Font.DemiBold : Font.Medium
                color: destination.selected ? AppColors.onSurface : AppColors.onSurfaceVariant
            }
        }
    }
}
