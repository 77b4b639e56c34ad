import QtQuick
import Stowy

// How far the file being saved has got, a thin bar over "12 of 45 MB", and beside them the
// control that cancels the save. Shown while a run can be cancelled.
Row {
    id: progress

    required property NotchViewModel vm

    spacing: 8
    visible: vm.canCancel

    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: progress.vm.transfer.isKnown

        Rectangle {
            objectName: "transferBar"
            width: 120
            height: 3
            radius: 1.5
            color: Qt.rgba(1, 1, 1, 0.2)

            Rectangle {
                width: parent.width * progress.vm.transfer.fraction
                height: parent.height
                radius: parent.radius
                color: "white"
            }
        }

        Text {
            objectName: "transferText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: progress.vm.transfer.text
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 10
        }
    }

    Rectangle {
        id: cancel

        objectName: "cancelSaving"
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 9
        color: cancelArea.containsMouse ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(1, 1, 1, 0.15)

        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Cancel saving")
        Accessible.ignored: !cancel.visible
        Accessible.onPressAction: progress.vm.cancelSaving()

        Text {
            anchors.centerIn: parent
            text: "\u2715"
            textFormat: Text.PlainText
            // A symbol: the button's name says what it does.
            Accessible.ignored: true
            color: "white"
            font.pixelSize: 9
        }

        MouseArea {
            id: cancelArea

            anchors.fill: parent
            hoverEnabled: true
            onClicked: progress.vm.cancelSaving()
        }
    }
}
