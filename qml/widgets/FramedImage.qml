import QtQuick
import "../Commons"

// A filled rectangle with a recoloured icon centred in it. The user gives
// it its size and, for curved corners, a radius.
Rectangle {
    id: root

    property string name: ""
    property string backgroundColor: Branding.palette_gbl_p1
    property string foregroundColor: Branding.palette_gbl_p2
    property bool enableHighDpiImage: true
    property string resRatio: ScreenRM.imageScaleStr
    property string resRatioParam: enableHighDpiImage && Number(resRatio) > 1 ? ":" + resRatio : ""
    property alias image: icon

    color: backgroundColor !== "" ? backgroundColor : Branding.palette_gbl_p2

    WrappedImage {
        id: icon
        anchors.centerIn: parent
        source: root.name !== "" ? "image://standardiconprovider/" + root.name + ":" + root.foregroundColor
                                   + root.resRatioParam : ""
        width: sourceSize.width / ScreenRM.imageScale * ScreenRM.scale
        height: sourceSize.height / ScreenRM.imageScale * ScreenRM.scale
    }
}
