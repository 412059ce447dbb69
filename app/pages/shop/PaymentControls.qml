import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The payment part of a purchase sheet: the amount to pay and the ways to
// pay it. The embedding page gives the plan ({name, price} in fen), the
// payable amount, the balance and whether the catalogue sells from the
// balance, and holds the chosen way; a quote's own options
// ({balance, direct, split}) replace the catalogue's when given.
ColumnLayout {
    id: controls
    objectName: "paymentControls"

    property var plan: ({})
    property int amountFen: 0
    property int balanceFen: 0
    property bool balanceEnabled: false
    property var paymentOptions: null
    // A quote that carried no usable options: only the warning shows.
    property bool optionsMissing: false
    property string selectedWay
    signal wayChosen(string way)

    spacing: 12

    function yuan(fen) { return "¥" + (fen / 100).toFixed(2) }

    RowLayout {
        Layout.fillWidth: true
        Label { text: "应付金额"; Layout.fillWidth: true }
        Label {
            objectName: "paymentControlsAmount"
            text: controls.yuan(controls.amountFen)
            font.bold: true
            color: AppColors.primary
        }
    }

    PaymentMethodSelector {
        Layout.fillWidth: true
        hasOptions: !controls.optionsMissing
        balanceAllowed: controls.paymentOptions ? controls.paymentOptions.balance : controls.balanceEnabled
        directAllowed: controls.paymentOptions ? controls.paymentOptions.direct : true
        splitAllowed: controls.paymentOptions ? controls.paymentOptions.split : true
        selectedWay: controls.selectedWay
        balanceFen: controls.balanceFen
        onWayChosen: way => controls.wayChosen(way)
    }
}
