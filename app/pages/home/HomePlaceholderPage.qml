import QtQuick
import QtQuick.Controls
import Brindlewave

// Stands for a page whose screen is not built yet: its title in the page area.
Pane {
    id: page

    required property string label
    objectName: "page_" + label
    background: null

    Label {
        anchors.centerIn: parent
        text: L10n.revision, L10n.tr(page.label)
        font.pixelSize: Math.round(22 * Style.textScale)
        color: AppColors.onSurfaceVariant
    }
}
