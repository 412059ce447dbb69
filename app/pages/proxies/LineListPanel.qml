import QtQuick
import Brindlewave

// The panels in place of an empty line list, in the service's own words: the
// lines loading, the subscription being prepared, or a search without a
// match. A column as small as its content, centred across with 32 on each
// side, a quarter of the way from the centre to the top. Nothing to tap.
Item {
    id: panel

    // "loading", "preparing" or "noMatch".
    property string kind: "loading"
    // The search text exactly as typed.
    property string query

    objectName: kind === "loading" ? "lineLoadingState"
                                   : kind === "preparing" ? "subscriptionPreparingState" : "lineNoMatchState"

    readonly property real firstSide: kind === "loading" ? 32 : kind === "preparing" ? 28 : 48
    readonly property real firstGap: kind === "loading" ? 24 : kind === "preparing" ? 20 : 16
    readonly property string titleText: kind === "loading" ? "线路加载中…"
                                        : kind === "preparing" ? "正在准备订阅配置" : "未找到匹配的线路"
    readonly property string bodyText: kind === "loading" ? "首次登录或网络较慢时可能需要 30 秒到 1 分钟"
                                       : kind === "preparing" ? "请稍候,稍后自动加载线路"
                                                              : "关键字「" + query + "」无匹配,试试其它关键字"
    readonly property color variantColor: AppColors.onSurfaceVariant

    Column {
        id: column
        readonly property real room: Math.max(0, panel.width - 64)
        width: Math.min(room, Math.max(titleLabel.implicitWidth, bodyLabel.implicitWidth, panel.firstSide))
        x: (panel.width - width) / 2
        // Alignment -0.25: a quarter of the way from the centre to the top.
        y: Math.max(0, (panel.height - height) * 0.375)

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: panel.firstSide
            height: panel.firstSide
            ProgressRing {
                anchors.fill: parent
                visible: panel.kind !== "noMatch"
                stroke: panel.kind === "loading" ? 2.5 : 2.0
            }
            Text {
                objectName: "lineNoMatchIcon"
                anchors.centerIn: parent
                visible: panel.kind === "noMatch"
                text: "search_off"
                font.family: "Material Icons"
                font.pixelSize: 48
                color: panel.variantColor
            }
        }
        Item { width: 1; height: panel.firstGap }
        Text {
            id: titleLabel
            objectName: "linePanelTitle"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.titleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(16 * Style.textScale)
            font.weight: 600
            color: AppColors.onSurface
        }
        Item { width: 1; height: 8 }
        Text {
            id: bodyLabel
            objectName: "linePanelText"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.bodyText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12 * Style.textScale)
            color: panel.variantColor
        }
    }
}
