pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stowy

// Shown while a sign-in goes on in the browser.
Window {
    id: root

    required property WebAuthPrompt prompt

    title: qsTr("Sign in to stowy")
    flags: Qt.Dialog
    width: 360
    height: layout.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: palette.window

    onClosing: root.prompt.cancel()

    ColumnLayout {
        id: layout

        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: qsTr("Continue in your browser")
            font.bold: true
            font.pixelSize: 15
        }

        Label {
            Layout.fillWidth: true
            text: qsTr("Finish signing in on the page that just opened in your browser. "
                       + "stowy picks up from there.")
            wrapMode: Text.WordWrap
            opacity: 0.7
        }

        Button {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            text: qsTr("Cancel")
            onClicked: root.prompt.cancel()
        }
    }
}
