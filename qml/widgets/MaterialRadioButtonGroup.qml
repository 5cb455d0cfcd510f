import QtQuick

// Keeps at most one of its registered radio buttons on. Buttons join by
// registering themselves; the group does not look at the item tree.
Item {
    id: group

    property var buttons: []
    property var initialChecked: undefined
    property var initialCheckedId: ""

    signal buttonChecked(var button, bool value, string buttonId)

    function addButton(button) {
        button.valueChanged.connect(buttonValueChanged)
        // A destroyed button leaves the group, so a refilled Repeater does
        // not leave dead entries behind.
        button.Component.destruction.connect(function () { group.__forget(button) })
        if (initialChecked !== undefined && initialChecked === button)
            button.forceStateNoAnimation("on")
        if (initialCheckedId && initialCheckedId.length > 0 && initialCheckedId === button.buttonId)
            button.forceStateNoAnimation("on")
        if (button.getState() === "on") {
            for (var i = 0; i < buttons.length; ++i)
                buttons[i].forceStateNoAnimation("off")
        }
        buttons.push(button)
    }

    function buttonValueChanged(thebutton, value) {
        if (value !== true)
            return
        for (var i = 0; i < buttons.length; ++i) {
            if (buttons[i] !== thebutton)
                buttons[i].forceState("off")
        }
        buttonChecked(thebutton, value, thebutton.buttonId)
    }

    // A removed button no longer speaks to the group.
    function removeButton(button) {
        if (buttons.indexOf(button) >= 0)
            button.valueChanged.disconnect(buttonValueChanged)
        buttons = buttons.filter(function (b) { return b !== button })
    }

    function removeAll() {
        for (var i = 0; i < buttons.length; ++i)
            buttons[i].valueChanged.disconnect(buttonValueChanged)
        buttons = []
    }

    function getCheckedButton() {
        for (var i = 0; i < buttons.length; ++i) {
            if (buttons[i].checked)
                return buttons[i]
        }
        return undefined
    }

    function getCheckedButtonId() {
        var button = getCheckedButton()
        return button === undefined ? undefined : button.buttonId
    }

    function setCheckedButtonId(targetId) {
        for (var i = 0; i < buttons.length; ++i) {
            var button = buttons[i]
            if (button.buttonId === targetId)
                button.forceStateNoAnimation("on")
            else if (button.checked)
                button.forceStateNoAnimation("off")
        }
    }

    function __forget(button) {
        buttons = buttons.filter(function (b) { return b !== button })
    }
}
