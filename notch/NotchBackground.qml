import QtQuick

// The notch's black shape. Its top corners are square, to meet the screen's top edge; its bottom
// corners are rounded, by at most its height (the slim tab below a panel is only a few pixels
// high). It fills whatever size it is given.
Item {
    id: background

    readonly property real bottomRadius: Math.min(20, height)

    // A rounded rectangle reaching one radius above the top edge, so that only its bottom corners
    // are rounded; the notch body clips what lies above.
    Rectangle {
        y: -background.bottomRadius
        width: background.width
        height: background.height + background.bottomRadius
        radius: background.bottomRadius
        color: "black"
    }
}
