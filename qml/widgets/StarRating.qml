import QtQuick
import "../Commons"

// Five stars that ask how good the call was. Pointer or keyboard lights the
// stars and names the rating; choosing a star emits rated(1 to 5).
Column {
    id: root

    property Item tabNavigation: null
    property Item backTabNavigation: null
    property alias starValue: starRepeater.starValue
    property alias descriptionLabel: ratingDescription
    property alias stars: starRepeater

    signal rated(int rating)

    function show() { starRepeater.starValue = -1 }

    spacing: 4 * ScreenRM.scale

    // Focus given to the rating goes on to a star: the highest lit one, or
    // the fifth with all five lit.
    onActiveFocusChanged: {
        if (!activeFocus)
            return
        if (starRepeater.starValue === -1)
            starRepeater.starValue = 4
        var cell = starRepeater.itemAt(Math.max(0, starRepeater.starValue))
        if (cell)
            cell.forceActiveFocus()
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 11 * ScreenRM.scale
        anchors.rightMargin: 11 * ScreenRM.scale

        Text {
            id: description
            width: parent.width
            text: qsTr("How was the quality of your call?")
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Branding.palette_cal_p1
            font.family: fonts.osSemiBold
            font.weight: Font.DemiBold
            font.pointSize: 13.8 * ScreenRM.fontScale
            Accessible.description: "Header"
        }
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 11 * ScreenRM.scale
        anchors.rightMargin: 11 * ScreenRM.scale

        Text {
            id: ratingDescription
            readonly property var descriptions: [" ", qsTr("Awful"), qsTr("Poor"), qsTr("Fair"), qsTr("Good"),
                                                 qsTr("Excellent")]
            width: parent.width
            text: descriptions[Math.min(Math.max(starRepeater.starValue + 1, 0), 5)]
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Branding.palette_cal_p1
            font.family: fonts.osReg
            font.pointSize: 11.8 * ScreenRM.fontScale
        }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 11 * ScreenRM.scale
        spacing: 4 * ScreenRM.scale

        Repeater {
            id: starRepeater
            property int starValue: -1
            model: 5

            Item {
                id: starRoot
                objectName: "star" + index
                width: 28 * ScreenRM.scale
                height: 28 * ScreenRM.scale

                function starSelected() { root.rated(index + 1) }

                Keys.onLeftPressed: (event) => {
                    event.accepted = true
                    if (index > 0) {
                        starRepeater.itemAt(index - 1).forceActiveFocus()
                        starRepeater.starValue = index - 1
                    }
                }
                Keys.onRightPressed: (event) => {
                    event.accepted = true
                    if (index < starRepeater.count - 1) {
                        starRepeater.itemAt(index + 1).forceActiveFocus()
                        starRepeater.starValue = index + 1
                    }
                }
                Keys.onEnterPressed: starSelected()
                Keys.onReturnPressed: starSelected()
                Keys.onSpacePressed: starSelected()
                Keys.onTabPressed: (event) => {
                    if (root.tabNavigation)
                        root.tabNavigation.forceActiveFocus()
                    else
                        event.accepted = false
                }
                Keys.onBacktabPressed: (event) => {
                    if (root.backTabNavigation)
                        root.backTabNavigation.forceActiveFocus()
                    else
                        event.accepted = false
                }

                WrappedImage {
                    id: starOuter1
                    anchors.centerIn: parent
                    width: 28 * ScreenRM.scale
                    height: 28 * ScreenRM.scale
                    source: starRoot.activeFocus ? "qrc:/images/rating-focus.png" : ""
                }

                WrappedImage {
                    id: star1
                    objectName: "starImage"
                    anchors.centerIn: parent
                    width: 23 * ScreenRM.scale
                    height: 21 * ScreenRM.scale
                    source: starRepeater.starValue >= index ? "qrc:/images/rating-star-hover.png"
                                                            : "qrc:/images/rating-star.png"
                }

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onEntered: starRepeater.starValue = index
                    onExited: starRepeater.starValue = -1
                    onClicked: starRoot.starSelected()
                }
            }
        }
    }
}
