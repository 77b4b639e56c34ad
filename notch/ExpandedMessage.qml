import QtQuick
import Stowy

// What the expanded notch says: a symbol over a title and, when there is one, a subtitle.
Column {
    id: message

    required property url symbol
    required property string title
    property string subtitle: ""
    required property color tint

    spacing: 6

    SymbolIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 30
        height: 30
        source: message.symbol
        color: message.tint
    }

    Text {
        objectName: "messageTitle"
        width: message.width
        text: message.title
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        font.bold: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    Text {
        objectName: "messageSubtitle"
        width: message.width
        visible: message.subtitle !== ""
        text: message.subtitle
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.6)
        font.pixelSize: 10
        wrapMode: Text.Wrap
        // A server's error text can be long: what does not fit the card is cut.
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
    }
}
