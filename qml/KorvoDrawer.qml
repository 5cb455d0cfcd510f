import QtQuick
import "Commons"
import "widgets"
import "dropBlocker.js" as DropBlocker

// The base of the side panels: a filled rectangle that slides in from one
// edge of its parent while fading in, and back out, over 300 ms each,
// reporting every phase. Requests during a movement are dropped.
Rectangle {
    id: root

    property bool closing: false
    property bool useOverlays: true
    property bool leftSide: true
    property bool opened: false
    readonly property string dropBlockerName: DropBlocker.uniqueName("drawer")

    signal opening()
    signal drawerOpened()
    signal drawerOpenCompleted()
    signal drawerClosing()
    signal drawerClosed()

    function _inMainWindow() { return typeof korvoWindow !== "undefined" && korvoWindow !== null }
    function _inCallWindow() { return typeof audioVideoWall !== "undefined" && audioVideoWall !== null }
    function _parentWidth() { return parent ? parent.width : 0 }
    function _openX() { return leftSide ? 0 : _parentWidth() - width }
    function _closedX() { return leftSide ? -width * ScreenRM.scale : _parentWidth() }
    function _moving() { return openDrawerAnimation.running || closeDrawerAnimation.running }

    function openDrawer() {
        if (_moving() || opened)
            return
        opening()
        openDrawerAnimation.restart()
        if (useOverlays && _inMainWindow())
            korvoWindow.dragDropArea.setBlocker(dropBlockerName)
    }

    function closeDrawer() {
        if (_moving() || !opened)
            return
        closeDrawerAnimation.restart()
        if (useOverlays && _inMainWindow())
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
        opened = false
    }

    function _followWidth() {
        if (leftSide)
            return
        if (opened)
            x = _parentWidth() - width
        else if (priv.closed)
            x = _parentWidth()
    }

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    color: Branding.palette_gbl_p2
    visible: false

    Component.onCompleted: x = leftSide ? -width * ScreenRM.scale : (visible ? _parentWidth() - width : _parentWidth())
    Component.onDestruction: {
        if (useOverlays && _inMainWindow())
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
    }

    QtObject {
        id: priv
        property bool closed: true
    }

    Connections {
        target: root._inMainWindow() ? korvoWindow : (root._inCallWindow() ? audioVideoWall : null)
        ignoreUnknownSignals: true
        function onWidthChanged() { root._followWidth() }
    }

    MouseTrap {}

    SequentialAnimation {
        id: openDrawerAnimation
        ScriptAction {
            script: {
                root.drawerOpened()
                root.visible = true
                root.opened = false
            }
        }
        ParallelAnimation {
            NumberAnimation { target: root; property: "x"; to: root._openX(); duration: 300; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.InOutCubic }
        }
        ScriptAction {
            script: {
                root.drawerOpenCompleted()
                root.opened = true
            }
        }
    }

    SequentialAnimation {
        id: closeDrawerAnimation
        ScriptAction {
            script: {
                priv.closed = false
                root.closing = true
                root.drawerClosing()
            }
        }
        ParallelAnimation {
            NumberAnimation { target: root; property: "x"; to: root._closedX(); duration: 300; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "opacity"; from: 1; to: 0; duration: 300; easing.type: Easing.InOutCubic }
        }
        ScriptAction {
            script: {
                root.visible = false
                root.closing = false
                priv.closed = true
                root.drawerClosed()
            }
        }
    }
}
