import QtQuick
import QtQuick.Controls
import Brindlewave

// One user rule: a bar on the left edge (error colour for an invalid rule,
// the same at 55 % for a reject rule), the pattern as plain text (struck
// through when off), what it matches or why it is invalid, its switch
// (disabled while invalid) and "删除".
Rectangle {
    id: row

    // {id, pattern, match, target, enabled, lastError ("" when valid)}
    property var rule: ({})
    readonly property bool invalid: (rule.lastError || "").length > 0
    readonly property var matchLabels: ({
        suffix: "包含子域名", exact: "仅这个域名", keyword: "包含关键词", ipcidr: "IP 或网段", process: "按应用"
    })

    signal tap()
    signal toggle(bool enabled)
    signal deleteRule()

    objectName: "userRuleRow"
    width: parent ? parent.width : 360
    implicitHeight: Math.max(texts.implicitHeight, ruleSwitch.implicitHeight) + 16
    radius: 8
    color: tapArea.pressed ? Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.06)
                           : "transparent"

    MouseArea {
        id: tapArea
        anchors.fill: parent
        onClicked: row.tap()
    }
    Rectangle {
        objectName: "userRuleEdgeBar"
        width: 3
        height: parent.height
        color: row.invalid ? AppColors.error
             : row.rule.target === "reject" ? Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.55)
             : "transparent"
    }
    Column {
        id: texts
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - x - ruleSwitch.width - deleteButton.width - 16
        spacing: 2
        Label {
            objectName: "userRulePattern"
            width: parent.width
            text: row.rule.pattern || ""
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideRight
            font.strikeout: row.rule.enabled === false
            color: row.invalid ? AppColors.error : AppColors.onSurface
        }
        Label {
            objectName: "userRuleSubtitle"
            width: parent.width
            text: row.invalid ? "格式错误：" + row.rule.lastError : (row.matchLabels[row.rule.match] || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: row.invalid ? AppColors.error : AppColors.onSurfaceVariant
        }
    }
    Switch {
        id: ruleSwitch
        objectName: "userRuleSwitch"
        anchors.right: deleteButton.left
        anchors.verticalCenter: parent.verticalCenter
        enabled: !row.invalid
        checked: row.rule.enabled === true && !row.invalid
        onToggled: {
            const value = checked
            checked = Qt.binding(() => row.rule.enabled === true && !row.invalid)
            row.toggle(value)
        }
    }
    Button {
        id: deleteButton
        objectName: "userRuleDelete"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        text: "🗑 删除"
        onClicked: row.deleteRule()
    }
}
