import QtQuick
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"
import "qrc:/qml"

// The dialogs, popups and toasts, each shown at rest in a frame of its own.
Column {
    id: page
    spacing: 8 * ScreenRM.scale

    readonly property real s: ScreenRM.scale

    component Frame: Rectangle {
        width: 380 * page.s
        height: 330 * page.s
        color: "#ffffff"
        border.width: 1
        border.color: "#c0c0c0"
        clip: true
    }

    Flow {
        objectName: "section_dialogBoxes"
        width: 4 * 388 * page.s
        spacing: 8 * page.s

        Frame {
            NewModalMessageBox {
                anchors.fill: parent
                visible: false
                titleText: "One button"
                messageText: "The file was saved."
                Component.onCompleted: show()
            }
        }
        Frame {
            NewModalMessageBox {
                anchors.fill: parent
                visible: false
                titleText: "Two buttons and a switch"
                messageText: "Sign out of this device?"
                buttons: ["Cancel", "Sign out"]
                optionSwitchEnabled: true
                optionSwitchText: "Also clear the local history"
                optionSwitchDefaultState: true
                Component.onCompleted: show()
            }
        }
        Frame {
            NewModalMessageBox {
                anchors.fill: parent
                visible: false
                titleText: "Save as"
                buttons: ["Cancel", "Keep both", "Save"]
                requireTextInput: true
                requireTextInputValidateFile: true
                requireTextInputPlaceholderText: "File name"
                fileExtension: ".pdf"
                Component.onCompleted: {
                    requireTextInputInitialText = "report\\2026"
                    show()
                }
            }
        }
        Frame {
            height: 470 * page.s
            NewModalMessageBox {
                anchors.fill: parent
                visible: false
                titleText: "Four buttons, long message"
                messageText: "This conversation has unread messages from several people. ".repeat(12)
                buttons: ["Later", "Mute", "Leave", "Open"]
                Component.onCompleted: show()
            }
        }
        Frame {
            ModalMessageBox {
                anchors.fill: parent
                visible: false
                titleText: "Notice"
                messageText: "This feature has been disabled."
                buttons: ["OK", "Help"]
                Component.onCompleted: show()
            }
        }
        Frame {
            // A popup opens only once its item is in a window.
            onWindowChanged: (w) => { if (w) Qt.callLater(popupBox.show) }
            PopupMessageBox {
                id: popupBox
                anchors.centerIn: parent
                visible: false
                titleText: "Code mismatch"
                messageText: "The codes on both devices differ."
                optionCheckboxEnabled: true
                optionCheckboxText: "Do not show again"
                buttons: ["Done", "Retry"]
                Component.onCompleted: {
                    popup.dim = false
                    optionCheckbox.checked = true
                }
            }
        }
        Frame {
            onWindowChanged: (w) => { if (w) Qt.callLater(simpleDialog.showMessageBox, "RESET APP",
                    "This will restore your application to its default settings. Are you sure you want to continue?",
                ["CANCEL", "RESET"], function (i) {}) }
            SimpleModalMessageBox { id: simpleDialog; modal: false }
        }
    }

    Flow {
        objectName: "section_dialogPanels"
        width: 4 * 388 * page.s
        spacing: 8 * page.s

        Frame {
            color: "#808080"
            KorvoDrawer {
                id: drawer
                width: 200 * page.s
                leftSide: false
                useOverlays: false
                Component.onCompleted: {
                    visible = true
                    opacity = 1
                    x = parent.width - width
                    opened = true
                }
                Text {
                    anchors.centerIn: parent
                    text: "Members"
                    font.family: fonts.osReg
                    font.pointSize: 14 * ScreenRM.fontScale
                }
            }
        }
        Frame {
            height: 700 * page.s
            width: 420 * page.s
            color: "#404040"
            KorvoPopupPanel {
                visible: true
                headerText: "Questions?"
                popupSubjectText: "Your administrator can help you with your account."
                popupSubjectFontSize: 16
                popupBodyMainText: "Read the answers to common questions."
                popupBodyMainIsLink: true
                popupBodySecondaryText: "Or write to sales."
                primaryButtonStyle: "textButton"
            }
        }
        Frame {
            height: 700 * page.s
            width: 420 * page.s
            color: "#404040"
            KorvoPopupPanelWL {
                visible: true
                panelOpacity: 1.0
                panelBorderWidth: 1
                headerText: "Claim your network"
                headerImageResource: "ic_netsettings"
                popupSubjectText: "Your company already uses this service."
                popupBodyMainText: "Ask to join the network of your company."
                btnLabelText: "Request access"
                btn2Visible: true
                btn2LabelText: "Not now"
                btn2Style: "textButton"
                backButtonEnabled: true
                btnSpinnerEnabled: true
                Component.onCompleted: submitSpinner.running = true
            }
        }
    }

    // The toasts are white cards: a grey backdrop shows their edges.
    Rectangle {
        objectName: "section_dialogToasts"
        width: toasts.width
        height: toasts.height
        color: "#808080"

        Flow {
            id: toasts
            width: 4 * 388 * page.s
            spacing: 8 * page.s
            padding: 8 * page.s

            Toast {
                starVisible: true
                width: Math.ceil(288 * page.s)
                Component.onCompleted: { show(); star.starValue = 3 }
            }
            Toast {
                notificationText: "The call could not be connected."
                primaryButtonText: "Retry"
                secondaryButtonText: "Dismiss"
                iconSource: "qrc:/images/rating-star-hover.png"
                Component.onCompleted: show()
            }
            Toast {
                notificationText: "Thanks for your feedback"
                Component.onCompleted: show()
            }
        }
    }
}
