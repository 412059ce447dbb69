import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The home screen: the pages and the navigation between them, a side rail
// beside the page area, or a bottom bar under it in the mobile view.
HomeBackHandler {
    id: homePage
    objectName: "homePage"

    property alias pageBuilder: pageView.pageBuilder
    readonly property alias pageView: pageView

    HomeScaffold {
        anchors.fill: parent
        home: homePage.home

        Rectangle {
            anchors.fill: parent
            color: AppColors.surface

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                HomePageView {
                    id: pageView
                    home: homePage.home
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
                NavigationBar {
                    visible: homePage.home.mobile
                    home: homePage.home
                    Layout.fillWidth: true
                }
            }
        }
    }
}
