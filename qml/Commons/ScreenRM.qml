pragma Singleton
import QtQml

// The screen scale numbers of the native `screenRM`, for every QML file.
QtObject {
    readonly property real scale: screenRM.scale
    readonly property real fontScale: screenRM.fontScale
    readonly property string imageScaleStr: screenRM.imageScaleStr
    readonly property real imageScale: screenRM.imageScale

    // The zoom as the native monitor folds it in: a stored value that is
    // not a positive finite number means no zoom.
    readonly property real __zoom: {
        var z = korvoSettings.winTextScaleFactor
        return (isFinite(z) && z > 0) ? z : 1.0
    }
    // The scale without the user's text zoom (the native scale holds it on
    // Windows only).
    readonly property real densityScale: korvoSettings.isWindows ? screenRM.scale / Math.max(__zoom, 0.01)
                                                                 : screenRM.scale
}
