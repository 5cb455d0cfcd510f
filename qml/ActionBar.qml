import QtQuick
import "Commons"
import "widgets"

// The strip with a cancel and a continue button at the bottom of a panel;
// it turns their clicks into its own signals.
Rectangle {
    id: root

    property alias continueText: continueButton.btnLabelText
    property alias cancelText: cancelButton.btnLabelText
    property alias continueBtn: continueButton
    property bool showCancelButton: true
    property bool showContinueButton: true
    property bool cancelEnabled: true
    property bool continueEnabled: false
    property bool continuePrimaryStyle: true
    property bool compact: false
    property bool stealFocusWhenEnabled: false

    signal continueClicked()
    signal cancelClicked()

    height: 45 * ScreenRM.scale
    width: parent ? parent.width : 0
    color: Branding.palette_gbl_p8
    border.width: 1 * ScreenRM.scale
    border.color: Branding.palette_gbl_p7

    Row {
        anchors.centerIn: parent
        spacing: 20 * ScreenRM.scale

        StandardButton {
            id: cancelButton
            anchors.verticalCenter: parent.verticalCenter
            style: "standard"
            weight: "med"
            primary: false
            btnLabelText: qsTr("CANCEL")
            enabled: root.cancelEnabled
            compact: root.compact
            visible: root.showCancelButton
            onClicked: root.cancelClicked()
        }

        StandardButton {
            id: continueButton
            anchors.verticalCenter: parent.verticalCenter
            style: "standard"
            weight: "med"
            primary: root.continuePrimaryStyle
            enabled: root.continueEnabled
            compact: root.compact
            visible: root.showContinueButton
            onClicked: root.continueClicked()
            // Taken whether or not the button is enabled; a disabled button
            // holding the focus shows no border and ignores Return.
            onVisibleChanged: {
                if (visible && root.stealFocusWhenEnabled)
                    forceActiveFocus()
            }
        }
    }
}
