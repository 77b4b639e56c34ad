import QtQuick

// Escape and the desktop's Close keys (Ctrl+W) close the window this sits in. An open popup
// takes its Escape first.
Item {
    id: keys

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: keys.Window.window.close()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: keys.Window.window.close()
    }
}
