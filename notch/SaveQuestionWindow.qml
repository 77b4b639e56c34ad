pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stowy

// The question before files opened with the app are saved, where the notch cannot ask it.
// Return saves, Escape and closing the window cancel.
Window {
    id: root

    required property NotchViewModel vm

    title: qsTr("Save to stowy")
    flags: Qt.Dialog
    width: 360
    height: layout.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: palette.window

    // Closing it is no answer to save: nothing is sent.
    onClosing: root.vm.cancelAsked()

    ColumnLayout {
        id: layout

        anchors.fill: parent
        anchors.margins: 20
        spacing: 8
        focus: true

        Keys.onReturnPressed: root.vm.saveAsked()
        Keys.onEnterPressed: root.vm.saveAsked()
        Keys.onEscapePressed: root.vm.cancelAsked()

        Label {
            objectName: "questionText"
            Layout.fillWidth: true
            // A file's name comes from outside: never read as markup.
            textFormat: Text.PlainText
            text: root.vm.question
            font.bold: true
            font.pixelSize: 15
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideMiddle
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8

            Button {
                objectName: "questionCancel"
                text: qsTr("Cancel")
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: root.vm.cancelAsked()
                onClicked: root.vm.cancelAsked()
            }

            Button {
                objectName: "questionSave"
                text: qsTr("Save")
                highlighted: true
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: root.vm.saveAsked()
                onClicked: root.vm.saveAsked()
            }
        }
    }
}
