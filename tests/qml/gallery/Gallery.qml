import QtQuick
import com.korvo.widgets 1.0
import Validators 1.0
import "qrc:/qml/Commons"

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
    }
}
