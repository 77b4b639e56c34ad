pragma ComponentBehavior: Bound

import QtQuick
import Stowy

// Everything the notch panel draws: the black notch body at the top centre, the size of the
// camera housing while collapsed and a card while expanded, and in the card the sign-in
// invitation, the drop invitation or the zone chips, the progress of a save, or its outcome.
// The rest of the panel stays transparent.
Item {
    id: root

    required property NotchViewModel vm
    required property AuthManager auth
    required property ProjectsStore projects
    required property SettingsStore settings
    // Where the sign-in invitation and a right-click lead.
    required property NotchWindowController controller
    property real expandedWidth: 340
    property real expandedHeight: 176
    // Off where no compositor draws the panel's transparent parts: the window is cut to the body.
    property bool drawsShadow: true

    // What the card shows: a question about files opened with the app first, then by the
    // session and the phase of the last save.
    readonly property string content: vm.question !== "" ? "question"
        : !auth.isSignedIn ? "signIn"
        : vm.phase.kind === Phase.Uploading ? "uploading"
        : vm.phase.kind === Phase.Success ? "success"
        : vm.phase.kind === Phase.Failure ? "failure"
        : vm.phase.kind === Phase.Waiting ? "waiting"
        : zoneModel.count >= 2 ? "zones" : "invitation"

    // What a screen reader says of the notch: the line the card shows for its content.
    readonly property string spokenState: root.content === "question" ? root.vm.question
        : root.content === "signIn" ? qsTr("Sign in to stowy")
        : root.content === "uploading"
            ? (root.vm.phase.total < 2 ? qsTr("Saving")
               : qsTr("Saving %1 of %2").arg(root.vm.phase.saved.toLocaleString(Qt.locale(), 'f', 0))
                                      .arg(root.vm.phase.total.toLocaleString(Qt.locale(), 'f', 0)))
        : root.content === "success" || root.content === "failure" || root.content === "waiting"
            ? root.vm.phase.message
        : qsTr("Drop to stowy")

    // The part of the panel the notch covers now, its shadow included while it shows. The
    // panel lets the pointer through everywhere else.
    readonly property rect paintedRect: shadow.visible
        ? Qt.rect(body.x - 10, body.y, body.width + 20, body.height + 15)
        : Qt.rect(body.x, body.y, body.width, body.height)

    anchors.fill: parent

    SystemPalette {
        id: systemPalette
    }

    DropZoneModel {
        id: zoneModel

        store: root.projects
        pinnedIds: root.settings.pinnedProjectIds
    }

    // Each expansion brings projects that are 6 seconds old or older up to date.
    Connections {
        target: root.vm

        function onIsExpandedChanged() {
            if (root.vm.isExpanded)
                root.projects.refreshIfStale(6);
        }
    }

    // Blur 10, dropped by 5, black at 0.28 while expanded: ten rings of the body's shape, each a
    // point larger and as faint, that add up to a shadow fading out over 10 points.
    Item {
        id: shadow

        opacity: root.vm.isExpanded ? 1 : 0
        visible: opacity > 0 && root.drawsShadow

        Behavior on opacity {
            SpringAnimation {
                spring: 5.5
                damping: 0.47
                epsilon: 0.005
            }
        }

        Repeater {
            model: 10

            Rectangle {
                required property int index
                readonly property real spread: index + 1

                // Reaching above the panel, like the body's shape, so that only the bottom
                // corners are rounded.
                x: body.x - spread
                y: body.y - 40
                width: body.width + 2 * spread
                height: body.height + 40 + 5 + spread
                radius: 20 + spread
                // Ten layers of 0.032 make 0.28 where they all overlap.
                color: Qt.rgba(0, 0, 0, 0.032)
            }
        }
    }

    Item {
        id: body

        objectName: "notchBody"
        // A drop target for assistive technologies: named, its state in the description. It
        // never takes the keyboard focus.
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("stowy drop zone")
        Accessible.description: root.spokenState
        Accessible.focusable: false
        x: Math.round((root.width - width) / 2)
        y: 0
        width: root.vm.isExpanded ? root.expandedWidth : root.vm.compactSize.width
        height: root.vm.isExpanded ? root.expandedHeight : root.vm.compactSize.height
        clip: true

        // Response 0.34 s, damping fraction 0.8: the spring steps every 16 ms, so its pull and
        // friction are the continuous ones (347 and 29.6 per second) times 0.016.
        Behavior on width {
            SpringAnimation {
                spring: 5.5
                damping: 0.47
                epsilon: 0.25
            }
        }
        Behavior on height {
            SpringAnimation {
                spring: 5.5
                damping: 0.47
                epsilon: 0.25
            }
        }

        NotchBackground {
            anchors.fill: parent
        }

        HoverHandler {
            onHoveredChanged: root.vm.isHovering = hovered
        }

        // Tells assistive technologies each outcome once, as a live region would: a notification
        // that shows with the outcome's line as its name. It hides before it takes a new name, so
        // that every outcome shows once and none is renamed while it shows.
        Item {
            id: announcement

            readonly property string outcome: root.content === "success"
                || root.content === "failure" || root.content === "waiting" ? root.vm.phase.message
                                                                             : ""

            objectName: "outcomeAnnouncement"
            width: 1
            height: 1
            visible: false
            Accessible.role: Accessible.Notification
            Accessible.focusable: false

            onOutcomeChanged: {
                announcement.visible = false;
                announcement.Accessible.name = announcement.outcome;
                announcement.visible = announcement.outcome !== "";
            }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (eventPoint, button) => root.controller.showMenu(eventPoint.globalPosition)
        }

        // Laid out at the card's size inside its padding, and shown while the notch is expanded.
        Item {
            id: content

            objectName: "expandedContent"
            x: (body.width - width) / 2
            y: 12
            width: root.expandedWidth - 32
            height: root.expandedHeight - 24
            opacity: root.vm.isExpanded ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 200
                    easing.type: Easing.InOutQuad
                }
            }

            ContentPage {
                id: questionPage

                shown: root.content === "question"

                SaveQuestion {
                    objectName: "saveQuestion"
                    anchors.centerIn: parent
                    width: parent.width
                    vm: root.vm
                    // Return and Escape answer it while the panel has the keyboard.
                    focus: questionPage.shown
                }
            }

            ContentPage {
                shown: root.content === "signIn"

                ExpandedMessage {
                    id: signInMessage

                    objectName: "signInMessage"
                    anchors.centerIn: parent
                    width: parent.width
                    symbol: "qrc:/stowy/notch/icons/person-crop-circle-badge-exclamationmark.svg"
                    title: qsTr("Sign in to stowy")
                    subtitle: qsTr("Click here, then drop to save")
                    tint: "#ff9f0a"

                    // A button to assistive technologies too, pressed the way a click presses it.
                    Accessible.role: Accessible.Button
                    Accessible.name: signInMessage.title
                    Accessible.description: signInMessage.subtitle
                    Accessible.focusable: false
                    Accessible.ignored: !signInMessage.visible
                    Accessible.onPressAction: root.controller.showSignIn()

                    TapHandler {
                        onTapped: root.controller.showSignIn()
                    }
                }
            }

            ContentPage {
                shown: root.content === "invitation"

                ExpandedMessage {
                    objectName: "dropInvitation"
                    anchors.centerIn: parent
                    width: parent.width
                    symbol: "qrc:/stowy/notch/icons/tray-and-arrow-down-fill.svg"
                    title: qsTr("Drop to stowy")
                    subtitle: qsTr("Images, videos & links")
                    tint: root.vm.isTargeted ? systemPalette.highlight : Qt.rgba(1, 1, 1, 0.55)
                }
            }

            ContentPage {
                shown: root.content === "zones"

                ZoneRow {
                    objectName: "zoneRow"
                    anchors.centerIn: parent
                    width: parent.width
                    zones: zoneModel
                    vm: root.vm
                    projects: root.projects
                }
            }

            ContentPage {
                shown: root.content === "uploading"

                Column {
                    anchors.centerIn: parent
                    spacing: 8

                    ActivityIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                    }

                    Text {
                        objectName: "progressText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12

                        // Keeps the last count while it fades out.
                        Binding on text {
                            when: root.content === "uploading"
                            value: root.vm.phase.message !== "" ? root.vm.phase.message
                                   : root.vm.phase.total < 2
                                   ? qsTr("Saving…")
                                   : qsTr("Saving %1/%2…").arg(root.vm.phase.saved.toLocaleString(Qt.locale(), 'f', 0))
                                                          .arg(root.vm.phase.total.toLocaleString(Qt.locale(), 'f', 0))
                            restoreMode: Binding.RestoreNone
                        }
                    }

                    UploadProgress {
                        anchors.horizontalCenter: parent.horizontalCenter
                        vm: root.vm
                    }
                }
            }

            OutcomePage {
                kind: "success"
                messageName: "successMessage"
                symbol: "qrc:/stowy/notch/icons/checkmark-circle-fill.svg"
                tint: "#30d158"
            }

            OutcomePage {
                kind: "failure"
                messageName: "failureMessage"
                symbol: "qrc:/stowy/notch/icons/exclamationmark-triangle-fill.svg"
                tint: "#ff453a"
            }

            OutcomePage {
                kind: "waiting"
                messageName: "waitingMessage"
                symbol: "qrc:/stowy/notch/icons/clock-fill.svg"
                fixedSubtitle: qsTr("Saved as soon as it can be sent")
                tint: "#ff9f0a"
            }
        }
    }

    // One of the card's contents; they cross-fade when the phase changes.
    component ContentPage: Item {
        required property bool shown

        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: 180
                easing.type: Easing.InOutQuad
            }
        }
    }

    // The outcome of the last save run: a symbol, the run's message and under it why an item
    // failed, or a fixed line.
    component OutcomePage: ContentPage {
        id: page

        required property string kind
        required property string messageName
        required property url symbol
        required property color tint
        property string fixedSubtitle: ""

        shown: root.content === kind

        ExpandedMessage {
            objectName: page.messageName
            anchors.centerIn: parent
            anchors.verticalCenterOffset: undoButton.visible ? -12 : 0
            width: parent.width - 32
            symbol: page.symbol
            tint: page.tint
            title: ""

            // Keep the last message while it fades out.
            Binding on title {
                when: page.shown
                value: root.vm.phase.message
                restoreMode: Binding.RestoreNone
            }
            Binding on subtitle {
                when: page.shown
                value: page.fixedSubtitle !== "" ? page.fixedSubtitle : root.vm.phase.detail
                restoreMode: Binding.RestoreNone
            }
        }

        UndoButton {
            id: undoButton

            objectName: page.messageName + "Undo"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            visible: page.shown && root.vm.canUndo
            onClicked: root.vm.undo()
        }
    }

    // Takes the drop just saved back.
    component UndoButton: Rectangle {
        id: button

        signal clicked

        width: undoLabel.implicitWidth + 24
        height: 24
        radius: height / 2
        color: undoTap.pressed ? Qt.rgba(1, 1, 1, 0.3)
             : undoHover.hovered ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(1, 1, 1, 0.14)

        Accessible.role: Accessible.Button
        Accessible.name: undoLabel.text
        Accessible.focusable: false
        Accessible.ignored: !button.visible
        Accessible.onPressAction: button.clicked()

        Text {
            id: undoLabel

            anchors.centerIn: parent
            text: qsTr("Undo")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            font.bold: true
            // The button carries it.
            Accessible.ignored: true
        }

        HoverHandler {
            id: undoHover
        }

        TapHandler {
            id: undoTap

            onTapped: button.clicked()
        }
    }
}
