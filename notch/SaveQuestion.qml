pragma ComponentBehavior: Bound

import QtQuick
import Stowy

// The card's question before files opened with the app are saved: what would be saved, and
// "Save" and "Cancel". Return and Escape answer it while it has the keyboard; the view model
// holds the question and its answers.
Column {
    id: question

    required property NotchViewModel vm

    spacing: 10

    Keys.onReturnPressed: question.vm.saveAsked()
    Keys.onEnterPressed: question.vm.saveAsked()
    Keys.onEscapePressed: question.vm.cancelAsked()

    SymbolIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 30
        height: 30
        source: "qrc:/stowy/notch/icons/tray-and-arrow-down-fill.svg"
        color: Qt.rgba(1, 1, 1, 0.55)
    }

    Text {
        objectName: "questionText"
        width: question.width
        // A file's name comes from outside: never read as markup.
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        font.bold: true
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideMiddle
        horizontalAlignment: Text.AlignHCenter

        // Keeps the question while the card fades to what follows.
        Binding on text {
            when: question.vm.question !== ""
            value: question.vm.question
            restoreMode: Binding.RestoreNone
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        QuestionButton {
            objectName: "questionCancel"
            label: qsTr("Cancel")
            fill: Qt.rgba(1, 1, 1, 0.14)
            onClicked: question.vm.cancelAsked()
        }

        QuestionButton {
            objectName: "questionSave"
            label: qsTr("Save")
            fill: "#0a84ff"
            onClicked: question.vm.saveAsked()
        }
    }

    // One answer: a pill with its label, pressed by the pointer or by assistive technologies.
    component QuestionButton: Rectangle {
        id: button

        required property string label
        required property color fill
        signal clicked

        width: Math.max(72, buttonLabel.implicitWidth + 24)
        height: 26
        radius: height / 2
        color: fill

        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.ignored: !button.visible
        Accessible.onPressAction: button.clicked()

        // Lightens the pill under the pointer, more while pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: tap.pressed ? 0.18 : hover.hovered ? 0.09 : 0
        }

        Text {
            id: buttonLabel

            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: button.label
            // The button carries it.
            Accessible.ignored: true
            color: "white"
            font.pixelSize: 11
            font.bold: true
        }

        HoverHandler {
            id: hover
        }

        TapHandler {
            id: tap

            onTapped: button.clicked()
        }
    }
}
