import QtQuick
import QtQuick.Controls.Basic
import "../Commons"

// The busy indicator shown while a request is under way.
BusyIndicator {
    running: true
    visible: true
    width: 30 * ScreenRM.scale
    height: 30 * ScreenRM.scale
}
