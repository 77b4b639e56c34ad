pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stowy

// A full-width button of a sign-in provider: its symbol and its text, centred.
Button {
    id: button

    required property url symbol

    Layout.fillWidth: true
    padding: 7
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    // Shown only where the backend offers the provider.
    Accessible.ignored: !button.visible

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        RowLayout {
            id: row

            anchors.centerIn: parent
            spacing: 6

            SymbolIcon {
                implicitWidth: 16
                implicitHeight: 16
                source: button.symbol
                color: label.color
            }

            Label {
                id: label

                text: button.text
                textFormat: Text.PlainText
                color: button.palette.buttonText
            }
        }
    }
}
