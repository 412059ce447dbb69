import QtQuick
import Brindlewave

// A row of equal-width bars, each an upper and a lower amount stacked, with
// an optional label row under them. The geometry is StackedBarChartModel's;
// this item only paints it. With tapAction set, a tap anywhere in a bar's column
// reports its index.
Item {
    id: chart
    objectName: "stackedBarChart"

    // [{label, upper, lower, noData}].
    property var bars: []
    property int selectedIndex: -1
    property bool compact: false
    property bool mini: false
    // function(index), or null for bars that do not react.
    property var tapAction: null
    readonly property StackedBarChartModel layout: StackedBarChartModel {
        bars: chart.bars
        chartWidth: chart.width
        selectedIndex: chart.selectedIndex
        compact: chart.compact
        mini: chart.mini
    }

    implicitHeight: layout.barAreaHeight + (layout.showLabels ? 4 + labelRow.height : 0)

    Item {
        id: barArea
        width: chart.width
        height: chart.layout.barAreaHeight
        Repeater {
            model: chart.layout.pieces
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "stackedBarPiece_" + index
                readonly property string kind: modelData.kind
                readonly property int bar: modelData.bar
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                opacity: modelData.opacity
                clip: true
                // The upper segment curves its top corners only: the
                // rectangle runs past the bottom edge, which clips it.
                Rectangle {
                    width: parent.width
                    height: parent.height + (parent.kind === "upper" ? 2 : 0)
                    radius: parent.kind === "lower" ? 0 : 2
                    color: parent.kind === "noData" ? AppColors.surfaceVariant : AppColors.primary
                }
            }
        }
        MouseArea {
            objectName: "stackedBarTap"
            anchors.fill: parent
            enabled: typeof chart.tapAction === "function"
            onClicked: (mouse) => {
                const index = chart.layout.barAt(mouse.x)
                if (index >= 0)
                    chart.tapAction(index)
            }
        }
    }
    // A label wider than its cell (90 one-day cells) spreads over its
    // neighbours, centred on its bar and kept inside the chart; one that would
    // run into the label before it is left out rather than drawn clipped.
    FontMetrics {
        id: labelMetrics
        font.pixelSize: 9
    }
    readonly property var labelPlaces: {
        const places = []
        const cells = chart.layout.showLabels ? chart.layout.cells : []
        let taken = -Infinity
        for (let i = 0; i < cells.length; ++i) {
            const cell = cells[i]
            const width = Math.max(cell.width, Math.ceil(labelMetrics.advanceWidth(cell.label)))
            const x = Math.max(0, Math.min(cell.x + (cell.width - width) / 2, chart.width - width))
            const fits = cell.label !== "" && x >= taken
            if (fits)
                taken = x + width + 4
            places.push({ x: x, width: width, label: fits ? cell.label : "" })
        }
        return places
    }
    Item {
        id: labelRow
        y: barArea.height + 4
        width: chart.width
        height: 12
        visible: chart.layout.showLabels
        Repeater {
            model: chart.labelPlaces
            delegate: Text {
                required property var modelData
                required property int index
                objectName: "stackedBarLabel_" + index
                x: modelData.x
                width: modelData.width
                height: labelRow.height
                text: modelData.label
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideNone
                maximumLineCount: 1
                font.pixelSize: 9
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
