pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// The small round badge of a project: its image, else its emoji, else its initial, on a tint
// of its colour inside a ring of that colour.
Item {
    id: swatch

    // The project's colour, or null for none (the muted text colour stands in).
    required property var tint
    // An image URL that reads as one, or "".
    required property string imageUrl
    // "" for none.
    required property string emoji
    // The title's first character in upper case.
    required property string initial

    readonly property color ringColor: tint ?? Qt.darker(palette.mid, 1.2)

    implicitWidth: 20
    implicitHeight: 20

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: swatch.ringColor
        opacity: 0.25
    }

    Label {
        objectName: "swatchEmoji"
        anchors.centerIn: parent
        visible: swatch.imageUrl === "" && swatch.emoji !== ""
        text: swatch.emoji
        textFormat: Text.PlainText
        font.pixelSize: 11
        // Decoration: the row it sits in names the project.
        Accessible.ignored: true
    }

    Label {
        objectName: "swatchInitial"
        anchors.centerIn: parent
        visible: swatch.imageUrl === "" && swatch.emoji === ""
        text: swatch.initial
        textFormat: Text.PlainText
        font.pixelSize: 10
        Accessible.ignored: true
        font.weight: Font.DemiBold
    }

    // Loads the picture; the canvas below draws it cut to the circle.
    Image {
        id: picture

        visible: false
        source: swatch.imageUrl
        asynchronous: true
        onStatusChanged: cutOut.requestPaint()
    }

    Canvas {
        id: cutOut

        objectName: "swatchPicture"
        anchors.fill: parent
        visible: picture.status === Image.Ready
        onPaint: {
            const context = getContext("2d");
            context.reset();
            if (picture.status !== Image.Ready)
                return;
            // Fills the circle, keeping the picture's proportions and cutting off the rest.
            const side = Math.min(picture.implicitWidth, picture.implicitHeight);
            context.beginPath();
            context.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
            context.clip();
            context.drawImage(picture, (picture.implicitWidth - side) / 2,
                              (picture.implicitHeight - side) / 2, side, side, 0, 0, width, height);
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: swatch.ringColor
        border.width: 1
    }
}
