import QtQuick
import Brindlewave

// Start the proxy when the app opens; read at the next start.
AppSettingSwitchItem {
    field: "autoRun"
    objectName: "autoRunItem"
    glyph: "play_circle"
    titleText: (L10n.revision, L10n.tr("autoRun"))
    subtitleText: (L10n.revision, L10n.tr("autoRunDesc"))
}
