import QtQuick
import QtQuick.Templates as T

// The keys of the window this sits in: Escape and the desktop's Close keys (Ctrl+W) close it,
// an open popup taking its Escape first; Return and Enter press the button that has the focus,
// as Space does. In a text field they stay the field's own (its accepted action).
Item {
    id: keys

    readonly property Item focusItem: keys.Window.window ? keys.Window.window.activeFocusItem : null

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: keys.Window.window.close()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: keys.Window.window.close()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: keys.focusItem instanceof T.AbstractButton && !keys.focusItem.checkable
                 && keys.focusItem.enabled
        onActivated: keys.focusItem.clicked()
    }
}
