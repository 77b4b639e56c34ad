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
    }

    Label {
        objectName: row.objectName + "Value"
        Layout.maximumWidth: row.width * 0.65
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        opacity: 0.7
    }
}
