import QtQuick

// The attempt passed its soft limit and goes on.
GateWaitingColumn {
    objectName: "linePreparingScreen"
    icon: "\u21C4"
    title: "正在为您准备线路"
    line: "正在分配获取线路中,软件第一次进入通常需要 30 秒到 3 分钟"
    busy: true
    secondaryLine: "已在后台继续尝试"
}
