pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One group of a settings form: a heading over a box that holds the group's rows.
ColumnLayout {
    id: section

    required property string title
    default property alias rows: rowsColumn.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        Layout.leftMargin: 4
        text: section.title
        textFormat: Text.PlainText
        font.bold: true
        opacity: 0.7
    }

    Frame {
        Layout.fillWidth: true
        // Read as a named group, its heading the name.
        Accessible.role: Accessible.Grouping
        Accessible.name: section.title
        padding: 10
        background: Rectangle {
            color: section.palette.base
            border.color: section.palette.mid
            radius: 6
        }

        ColumnLayout {
            id: rowsColumn

            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8
        }
    }
}
