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
            objectName: "heading"
            Layout.fillWidth: true
            text: root.prompt.openFailed ? qsTr("Couldn't open the sign-in window.")
                                         : qsTr("Continue in your browser")
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 15
        }

        Label {
            Layout.fillWidth: true
            text: root.prompt.openFailed
                  ? qsTr("Copy the link, open it in a browser and sign in there. "
                         + "stowy picks up from there.")
                  : qsTr("Finish signing in on the page that just opened in your browser. "
                         + "stowy picks up from there.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            opacity: 0.7
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8

            Button {
                objectName: "copyLinkButton"
                text: qsTr("Copy link")
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.prompt.copyLink()
            }

            Button {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.prompt.cancel()
            }
        }
    }
}
