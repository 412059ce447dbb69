import QtQuick
import QtQuick.Controls
import Brindlewave

// The rules whose pattern the core refused: tap to edit, "删除" to delete;
// their switches stay off until they are mended.
Rectangle {
    id: banner

    property var rules: []

    signal edit(var rule)
    signal deleteRule(var rule)

    objectName: "invalidRulesBanner"
    width: parent ? parent.width : 360
    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.10)

    Column {
        id: content
        x: 14
        y: 14
        width: banner.width - 28
        spacing: 6
        Row {
            spacing: 8
            Label { text: "⚠"; color: AppColors.error; font.pixelSize: 18 }
            Label {
                objectName: "invalidRulesCount"
                text: "有 " + banner.rules.length + " 条规则格式错误，未生效"
                color: AppColors.error
                font.weight: Font.DemiBold
            }
        }
        Repeater {
            model: banner.rules
            delegate: UserRuleRow {
                required property var modelData
                objectName: "invalidRuleRow_" + modelData.id
                width: content.width
                rule: modelData
                onTap: banner.edit(modelData)
                onDeleteRule: banner.deleteRule(modelData)
            }
        }
    }
}
