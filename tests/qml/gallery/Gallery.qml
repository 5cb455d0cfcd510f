import QtQuick
import com.korvo.widgets 1.0
import Validators 1.0
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"
import "qrc:/qml"

// The controls gallery: one section per kind of control, each drawn from
// the real branding and screen scale. Later controls add their sections.
Rectangle {
    id: gallery
    width: Math.max(sections.width, 400)
    height: sections.height
    color: "#ffffff"

    property int completions: 0
    Component.onCompleted: completions++

    readonly property var paletteNames: qmlTestHost.propertyNames(branding).filter(function (n) {
        return n.indexOf("palette_") === 0 && n !== "palette_url"
    })
    readonly property var stringNames: qmlTestHost.propertyNames(Branding).filter(function (n) {
        return n.indexOf("images_") === 0 || n.indexOf("copy_") === 0
    })
    readonly property var iconNames: ["square", "check-square", "icon_check_mark_orange", "ic_checkmark", "ic_back",
        "chevron-right", "caret-down", "error", "ic_netsettings", "ic_search_grey", "ic_art_close_white_8x8",
        "ic_timer_grey", "ic_start", "ic_mobile", "ic_notifications_grey", "ic_local_phone_black_24_px", "ic_add_device"]
    // The looks a control can show at rest: each state is set through the
    // control's own flags, and focus through a focus scope of its own, so
    // several controls can show it at once.
    readonly property var buttonStates: [
        { name: "normal" }, { name: "hover", hovered: true }, { name: "focus", focus: true },
        { name: "pressed", pressed: true, focus: true }, { name: "disabled", disabled: true }]

    readonly property var styleNames: ["standardLargePrimary", "standardLargeSecondary", "standardMedPrimary",
        "standardSmallPrimary", "standardLarge", "standardMed", "standardSmall", "NormalPrimary", "LargePrimary",
        "LoginPrimary", "VideoPrimary", "TextButtonPrimary", "Normal", "Large", "Login", "Video", "TextButton",
        "BlueTextButton", "BackButton", "standardMedPrimaryCompact", "standardMedCompact", "ssoButton",
        "toastButton", "complianceContinue"]

    Column {
        id: sections
        spacing: 8 * ScreenRM.scale

        Flow {
            objectName: "section_palette"
            width: 4 * 104 * ScreenRM.scale
            spacing: 4 * ScreenRM.scale
            Repeater {
                model: gallery.paletteNames
                Rectangle {
                    objectName: "swatch_" + modelData.substring(8)
                    width: 100 * ScreenRM.scale
                    height: 24 * ScreenRM.scale
                    color: Branding[modelData] !== "" ? Branding[modelData] : "transparent"
                    border.width: Branding[modelData] !== "" ? 0 : 1
                    Text {
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.margins: 2 * ScreenRM.scale
                        text: modelData.substring(8)
                        font.family: fonts.osReg
                        font.pointSize: 6 * ScreenRM.fontScale
                        color: "#808080"
                    }
                }
            }
        }

        Column {
            objectName: "section_strings"
            Repeater {
                model: gallery.stringNames
                Text {
                    width: 800 * ScreenRM.scale
                    elide: Text.ElideRight
                    text: modelData + ": " + Branding[modelData]
                    textFormat: Text.PlainText
                    font.family: fonts.osReg
                    font.pointSize: 8 * ScreenRM.fontScale
                }
            }
        }

        Column {
            objectName: "section_fonts"
            Repeater {
                model: ["osBold", "osBoldItal", "osExBold", "osExBoldItal", "osItal", "osLt", "osLtItal",
                        "osReg", "osSemiBold", "osSemiBoldItal", "inReg", "inBold"]
                Text {
                    text: modelData + " " + fonts[modelData] + ": The quick brown fox 0123456789"
                    font.family: fonts[modelData]
                    font.italic: modelData.indexOf("Ital") >= 0
                    font.bold: modelData === "inBold"
                    font.pointSize: 11 * ScreenRM.fontScale
                }
            }
        }

        Flow {
            objectName: "section_buttons"
            width: 800 * ScreenRM.scale
            spacing: 6 * ScreenRM.scale
            Repeater {
                model: gallery.styleNames
                IconTextButton {
                    id: button
                    width: buttonWidth * ScreenRM.scale
                    height: (style.styleHelper.mainRectHeight || 0) * ScreenRM.scale
                    styleHelper: StyleHelper { id: style; styleName: modelData }
                    rectItem: Rectangle {
                        z: -1
                        anchors.fill: parent
                        radius: (style.styleHelper.mainRectRadius || 0) * ScreenRM.scale
                        color: style.styleHelper.mainRectColor ? style.styleHelper.mainRectColor[1] : "transparent"
                        border.width: style.styleHelper.borderWidth ? style.styleHelper.borderWidth[1] : 0
                        border.color: style.styleHelper.btnBorderColor ? style.styleHelper.btnBorderColor[1] : "black"
                    }
                    textItem: Text {
                        x: (button.iconMargin() + (style.styleHelper.textMargin || 0)) * ScreenRM.scale
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        font.family: fonts.osReg
                        font.pointSize: (style.styleHelper.btnFontSize || 12) * ScreenRM.fontScale
                        font.underline: !!style.styleHelper.fontUnderline
                        color: style.styleHelper.fontColor ? style.styleHelper.fontColor[1] : "black"
                    }
                }
            }
        }

        Row {
            objectName: "section_helpers"
            spacing: 8 * ScreenRM.scale
            // Stretched to its minimum height: the label sits nudge pixels down.
            ScrollRectangle {
                objectName: "scrollRectangle"
                width: 120 * ScreenRM.scale
                height: 20 * ScreenRM.scale
                minimumHeight: 40 * ScreenRM.scale
                radius: 6 * ScreenRM.scale
                color: "#3060c0"
                Text {
                    y: parent.nudge
                    x: 4 * ScreenRM.scale
                    text: "nudge " + parent.nudge
                    color: "white"
                    font.family: fonts.osReg
                    font.pointSize: 8 * ScreenRM.fontScale
                }
            }
            Rectangle {
                width: 200 * ScreenRM.scale
                height: 24 * ScreenRM.scale
                border.width: 1
                border.color: emailCheck.valid ? "green" : "red"
                TextInput {
                    id: emailField
                    objectName: "validatedField"
                    anchors.fill: parent
                    anchors.margins: 4 * ScreenRM.scale
                    text: "alice@example.com"
                    font.family: fonts.osReg
                    font.pointSize: 9 * ScreenRM.fontScale
                }
                EmailValidator { id: emailCheck; forceEmailCheck: true; email: emailField.text }
            }
        }

        Column {
            objectName: "section_icons"
            spacing: 4 * ScreenRM.scale
            Repeater {
                model: ["#000000", "#f39200", "#008fff"]
                Row {
                    spacing: 6 * ScreenRM.scale
                    property string colour: modelData
                    Repeater {
                        model: gallery.iconNames
                        LayeredImage {
                            objectName: index === 1 && colour === "#008fff" ? "probe_icon" : ""
                            name: modelData
                            color: colour
                        }
                    }
                    // Ratio 1 even on a high-density screen: the plain file
                    // at half its pixel size.
                    LayeredImage { name: "ic_back"; color: colour; enableHighDpiImage: false }
                    FramedImage {
                        width: 28 * ScreenRM.scale; height: 28 * ScreenRM.scale; radius: 14 * ScreenRM.scale
                        name: "ic_start"; backgroundColor: colour; foregroundColor: "#ffffff"
                    }
                    LayeredImage { name: "ic_art_close_white_8x8"; color: "#ffffff"; backgroundName: "error"; backgroundColor: colour }
                }
            }
        }

        Row {
            objectName: "section_focus"
            spacing: 16 * ScreenRM.scale
            padding: 8 * ScreenRM.scale
            Rectangle {
                width: 80 * ScreenRM.scale; height: 30 * ScreenRM.scale; color: "#e6e6e6"
                FocusBorder { objectName: "probe_focusRing" }
            }
            Rectangle {
                width: 80 * ScreenRM.scale; height: 30 * ScreenRM.scale; color: "#f39200"
                InsetFocusBorder {}
            }
            NavigableItem {
                width: 80 * ScreenRM.scale; height: 30 * ScreenRM.scale
                Text { anchors.centerIn: parent; text: "navigable"; font.family: fonts.osReg; font.pointSize: 9 * ScreenRM.fontScale }
            }
            SpinningBusyIndicator {}
            Rectangle {
                width: 80 * ScreenRM.scale; height: 30 * ScreenRM.scale; color: "#3060c0"
                MouseTrap {}
                Text { anchors.centerIn: parent; text: "trap"; color: "white"; font.family: fonts.osReg; font.pointSize: 9 * ScreenRM.fontScale }
            }
        }

        Column {
            objectName: "section_standardButtons"
            spacing: 6 * ScreenRM.scale
            Repeater {
                model: [
                    { style: "standard", primary: true, weight: "med" },
                    { style: "standard", primary: false, weight: "med" },
                    { style: "standard", primary: true, weight: "med", warning: true },
                    { style: "standard", primary: true, weight: "sm" },
                    { style: "normal", primary: true },
                    { style: "large", primary: false },
                    { style: "textButton", primary: false }]
                Row {
                    spacing: 8 * ScreenRM.scale
                    property var look: modelData
                    property int lookIndex: index
                    Repeater {
                        model: gallery.buttonStates
                        FocusScope {
                            width: button.width; height: button.height
                            StandardButton {
                                id: button
                                objectName: lookIndex === 0 && modelData.name === "normal" ? "probe_primaryEnabled"
                                          : (lookIndex === 0 && modelData.name === "disabled" ? "probe_primaryDisabled" : "")
                                style: look.style
                                weight: look.weight || "med"
                                primary: look.primary
                                warning: !!look.warning
                                btnLabelText: modelData.name
                                enabled: !modelData.disabled
                                btnIsHovered: !!modelData.hovered
                                btnIsPressed: !!modelData.pressed
                                focus: !!modelData.focus
                            }
                        }
                    }
                }
            }
        }

        Row {
            objectName: "section_headerButtons"
            spacing: 12 * ScreenRM.scale
            BackButton {}
            FocusScope { width: back.width; height: back.height; BackButton { id: back; focus: true } }
            ToolButton {}
            ToolButton { hoverState: true }
            FocusScope { width: tool.width; height: tool.height; ToolButton { id: tool; focus: true } }
        }

        Column {
            objectName: "section_bars"
            spacing: 8 * ScreenRM.scale
            width: 500 * ScreenRM.scale
            ActionBar { continueText: "Save"; continueEnabled: true }
            ActionBar { continueText: "Invite"; showCancelButton: false; compact: true }
            KorvoInputPanel {
                height: 200 * ScreenRM.scale
                headerText: "Sign in"
                backBtnEnable: true
                toolBtnEnable: true
            }
        }

        Row {
            objectName: "section_checks"
            spacing: 16 * ScreenRM.scale
            Column {
                spacing: 6 * ScreenRM.scale
                MaterialCheckBox { width: 200 * ScreenRM.scale; label: "off" }
                MaterialCheckBox { width: 200 * ScreenRM.scale; label: "on"; checked: true }
                MaterialCheckBox { width: 200 * ScreenRM.scale; label: "on, other colour"; checked: true; onColor: "#f39200" }
            }
            Column {
                spacing: 6 * ScreenRM.scale
                KorvoCheckBox { width: 220 * ScreenRM.scale; text: "off" }
                FocusScope { width: 220 * ScreenRM.scale; height: focusedBox.height
                    KorvoCheckBox { id: focusedBox; width: parent.width; text: "on, focus"; checked: true } }
                KorvoCheckBox { width: 220 * ScreenRM.scale; text: "disabled"; enabled: false; focus: false }
            }
            Column {
                spacing: 6 * ScreenRM.scale
                MaterialRadioButtonGroup { id: radioGroup; initialCheckedId: "on" }
                MaterialRadioButton { label: "off"; buttonId: "off"; buttonGroup: radioGroup }
                MaterialRadioButton { label: "on"; buttonId: "on"; buttonGroup: radioGroup }
            }
            Column {
                spacing: 12 * ScreenRM.scale
                topPadding: 4 * ScreenRM.scale
                Row {
                    spacing: 8 * ScreenRM.scale
                    MaterialSwitch {}
                    MaterialSwitch { checked: true }
                }
                Row {
                    spacing: 8 * ScreenRM.scale
                    MaterialSwitch { enabled: false }
                    MaterialSwitch { checked: true; enabled: false }
                }
            }
            Column {
                width: 260 * ScreenRM.scale
                OptionButton { text: "off"; showSeparator: true }
                OptionButton { text: "on, bold"; checked: true; labelBold: true }
                OptionButton { text: "disabled"; enabled: false; anchorLabelToSwitch: true }
            }
        }

        Row {
            objectName: "section_lineEdits"
            spacing: 16 * ScreenRM.scale
            Column {
                spacing: 24 * ScreenRM.scale
                MaterialLineEdit { placeHolderText: "Empty" }
                FocusScope { width: focusedEdit.width; height: focusedEdit.height
                    MaterialLineEdit { id: focusedEdit; placeHolderText: "Focus"; lineE.focus: true } }
                MaterialLineEdit { placeHolderText: "With text"; text: "alice@example.com" }
                MaterialLineEdit { placeHolderText: "Error"; text: "alice@"; error: true; errorText: "Not an e-mail address" }
                MaterialLineEdit { placeHolderText: "Password"; text: "secret"; passwordMode: true }
            }
            Column {
                spacing: 12 * ScreenRM.scale
                StandardLineEdit { width: 300 * ScreenRM.scale; placeHolderText: "Invite code" }
                StandardLineEdit {
                    width: 300 * ScreenRM.scale; text: "ABCD-1234"; redLine: true
                    iconImgFileName: "image://standardiconprovider/error:#e00000"; limitTextBoundary: true
                }
                StandardLineEdit { width: 300 * ScreenRM.scale; text: "hidden"; editEchoMode: TextInput.Password }
            }
        }

        DialogsPage {}
        MenusPage {}
    }
}
