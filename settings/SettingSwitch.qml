import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// An on/off row of a settings form. The keyboard reaches it with Tab like the other controls
// (Space turns it); screen readers read its state.
SwitchDelegate {
    id: row

    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.text
}
