pragma ComponentBehavior: Bound

import QtQuick
import Stowy

// One drop zone of the expanded notch: a round swatch over the zone's title. The swatch shows
// the zone's image, else its emoji, else the All symbol (for the All zone), else the title's
// initial. It fills with the zone's colour and grows a little while a drag is over it.
Column {
    id: chip

    required property string title
    // Each is undefined when the zone has none.
    required property var emoji
    required property var imageUrl
    required property var projectId
    // The zone's colour; white at 0.6 for a zone without one.
    required property color baseColor
    required property bool targeted

    readonly property color fillColor: targeted ? baseColor : Qt.rgba(baseColor.r, baseColor.g,
                                                                          baseColor.b,
                                                                          baseColor.a * 0.22)
    readonly property bool hasImage: typeof imageUrl === "string" && /^[A-Za-z][A-Za-z0-9+.-]*:[^\s]+$/.test(imageUrl)
    readonly property bool hasEmoji: !hasImage && typeof emoji === "string" && emoji !== ""
    readonly property bool isAllZone: !hasImage && !hasEmoji && projectId === undefined

    width: 56
    spacing: 4
    scale: targeted ? 1.08 : 1

    // Response 0.25 s, damping fraction 0.7.
    Behavior on scale {
        SpringAnimation {
            spring: 10.1
            damping: 0.56
            epsilon: 0.001
        }
    }

    Item {
        id: swatch

        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 40

        // The faint circle behind a picture still loading, or one that failed.
        Rectangle {
            objectName: "chipFill"
            anchors.fill: parent
            radius: width / 2
            color: chip.hasImage ? Qt.rgba(chip.baseColor.r, chip.baseColor.g, chip.baseColor.b,
                                           chip.baseColor.a * 0.22)
                                 : chip.fillColor
        }

        Text {
            objectName: "chipEmoji"
            anchors.centerIn: parent
            visible: chip.hasEmoji
            text: chip.hasEmoji ? chip.emoji : ""
            textFormat: Text.PlainText
            font.pixelSize: 18
        }

        SymbolIcon {
            objectName: "chipAllSymbol"
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: chip.isAllZone
            source: "qrc:/stowy/notch/icons/square-stack-3d-up-fill.svg"
            color: "white"
        }

        Text {
            objectName: "chipInitial"
            anchors.centerIn: parent
            visible: !chip.hasImage && !chip.hasEmoji && !chip.isAllZone
            text: chip.title.length > 0 ? String.fromCodePoint(chip.title.codePointAt(0)).toUpperCase() : ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
            font.bold: true
        }

        Image {
            id: picture

            visible: false
            source: chip.hasImage ? chip.imageUrl : ""
            asynchronous: true
            onStatusChanged: cutOut.requestPaint()
        }

        // The picture, filling the circle with its proportions kept.
        Canvas {
            id: cutOut

            objectName: "chipPicture"
            anchors.fill: parent
            visible: picture.status === Image.Ready
            onPaint: {
                const context = getContext("2d");
                context.reset();
                if (picture.status !== Image.Ready)
                    return;
                const side = Math.min(picture.implicitWidth, picture.implicitHeight);
                context.beginPath();
                context.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
                context.clip();
                context.drawImage(picture, (picture.implicitWidth - side) / 2,
                                  (picture.implicitHeight - side) / 2, side, side, 0, 0, width,
                                  height);
            }
        }

        Rectangle {
            objectName: "chipOutline"
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: chip.baseColor
            border.width: chip.targeted ? 2.5 : 1.5
        }
    }

    Text {
        objectName: "chipTitle"
        width: Math.min(implicitWidth, 56)
        anchors.horizontalCenter: parent.horizontalCenter
        text: chip.title
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: 10
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
