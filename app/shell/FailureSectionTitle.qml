import QtQuick
import QtQuick.Controls

// A heading of the start-up failure page ("可能的原因", "可以这样处理").
Label {
    objectName: "failureSectionTitle"
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 14
    font.weight: Font.DemiBold
}
