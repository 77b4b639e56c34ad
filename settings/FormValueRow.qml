pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled value of a settings form: the label at the leading edge, the value at the
// trailing one.
RowLayout {
    id: row

    required property string label
    required property string value

    Layout.fillWidth: true
    spacing: 12

    Label {
        Layout.fillWidth: true
        text: row.label
        textFormat: Text.PlainText
        Accessible.ignored: true
    }

    Label {
        objectName: row.objectName + "Value"
        // Long values (an e-mail address) give way in the middle rather than push the label.
        Layout.maximumWidth: 240
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        opacity: 0.7
        // Read as one: the label names the value.
        Accessible.role: Accessible.StaticText
        Accessible.name: row.label + " " + row.value
    }
}
