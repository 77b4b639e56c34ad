pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// Secondary text (or tertiary, fainter still) in the window's text colour, at a size relative
// to the system font. It wraps within the width it is given, and shows its text as the
// characters they are: none of it is read as markup.
Label {
    property bool tertiary: false
    property real relativeSize: 1

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    opacity: tertiary ? 0.5 : 0.7
    font.pointSize: Qt.application.font.pointSize * relativeSize
}
