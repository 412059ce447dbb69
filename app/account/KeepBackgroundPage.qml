import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// "保持后台连接": whether the system lets the app run on in the background,
// read when the page opens and again at each return to the foreground. This
// desktop has no vendor guide, so the page shows the status alone.
TitledPageScaffold {
    id: page
    objectName: "keepBackgroundPage"
    title: "保持后台连接"

    // Tests hand in their own model.
    property KeepBackgroundPageModel model: KeepBackgroundPageModel {}
    isLoading: !model.guideLoaded

    Component.onCompleted: model.open()
    Component.onDestruction: model.close()

    Label {
        objectName: "keepBackgroundStatus"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        y: 16
        text: page.model.statusText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
