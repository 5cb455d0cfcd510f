import QtQuick
import "../Commons"

// One named icon in one colour at its design size whatever the pixel ratio,
// optionally over a second icon in another colour.
WrappedImage {
    id: root

    property string name: ""
    property string color: ""
    property string backgroundName: ""
    property string backgroundColor: Branding.palette_gbl_p1
    property bool enableHighDpiImage: true
    property string resRatio: ScreenRM.imageScaleStr
    property string resRatioParam: enableHighDpiImage && resRatio !== "" ? ":" + resRatio : ""
    property alias foreground: foreground

    function __request(icon, colour) {
        return "image://standardiconprovider/" + icon + ":" + colour + resRatioParam
    }

    width: sourceSize.width / ScreenRM.imageScale * ScreenRM.scale
    height: sourceSize.height / ScreenRM.imageScale * ScreenRM.scale
    fillMode: Image.PreserveAspectFit
    source: backgroundName !== "" ? __request(backgroundName, backgroundColor)
                                  : (name !== "" ? __request(name, color) : "")

    WrappedImage {
        id: foreground
        anchors.centerIn: parent
        visible: root.backgroundName !== ""
        source: root.backgroundName !== "" && root.name !== "" ? root.__request(root.name, root.color) : ""
        width: sourceSize.width / ScreenRM.imageScale * ScreenRM.scale
        height: sourceSize.height / ScreenRM.imageScale * ScreenRM.scale
    }
}
