pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stowy

// The settings window's content: one form of five groups. Every control acts at once through
// the stores; there is nothing to apply or cancel.
Pane {
    id: root

    required property SettingsStore settings
    required property AuthManager auth
    required property ProjectsStore projects
    required property AppInfo appInfo
    required property WindowsController windows

    readonly property bool showsAccount: root.auth.userEmail.length > 0

    padding: 0
    implicitWidth: 420
    implicitHeight: 420

    WindowKeys {}

    // The first control has the focus when the window opens, and again when signing in or out
    // swaps it for another.
    function focusFirstControl() {
        (root.showsAccount ? signOutButton : signInButton).forceActiveFocus(Qt.OtherFocusReason)
    }

    Component.onCompleted: root.focusFirstControl()
    onShowsAccountChanged: root.focusFirstControl()

    Connections {
        target: root.Window.window

        function onActiveFocusItemChanged() {
            scroller.reveal(root.Window.activeFocusItem)
        }
    }

    PinListModel {
        id: pinList

        projects: root.projects
        settings: root.settings
    }

    ScrollView {
        id: scroller

        anchors.fill: parent
        padding: 16
        contentWidth: availableWidth

        // The control the keyboard moves to scrolls into view.
        function reveal(item: Item) {
            const flickable = scroller.contentItem
            let within = item
            while (within && within !== flickable.contentItem)
                within = within.parent
            if (!within)
                return
            const top = item.mapToItem(flickable.contentItem, 0, 0).y
            const bottom = top + item.height
            if (top < flickable.contentY)
                flickable.contentY = Math.max(0, top - scroller.topPadding)
            else if (bottom > flickable.contentY + flickable.height)
                flickable.contentY = Math.min(flickable.contentHeight - flickable.height,
                                              bottom - flickable.height + scroller.bottomPadding)
        }

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 16

            FormSection {
                title: qsTr("Account")

                FormValueRow {
                    objectName: "accountRow"
                    label: root.showsAccount ? qsTr("Signed in as") : qsTr("Account")
                    value: root.showsAccount ? root.auth.userEmail : qsTr("Not signed in")
                }

                Button {
                    id: signOutButton

                    objectName: "signOutButton"
                    visible: root.showsAccount
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.ignored: !visible
                    text: qsTr("Sign out")
                    Accessible.description: qsTr("Sign out of %1").arg(root.auth.userEmail)
                    onClicked: root.auth.signOut()
                }

                Button {
                    id: signInButton

                    objectName: "signInButton"
                    visible: !root.showsAccount
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.ignored: !visible
                    text: qsTr("Sign in…")
                    onClicked: root.windows.showSignIn()
                }
            }

            FormSection {
                title: qsTr("Notch")

                SettingSwitch {
                    id: notchSwitch

                    objectName: "notchSwitch"
                    text: qsTr("Show the notch drop zone")
                    checked: root.settings.notchEnabled
                    onToggled: root.settings.notchEnabled = checked
                }

                RowLayout {
                    Layout.fillWidth: true
                    // In line with the switches' texts and switches.
                    Layout.leftMargin: notchSwitch.leftPadding
                    Layout.rightMargin: notchSwitch.rightPadding
                    spacing: 12

                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Position")
                        textFormat: Text.PlainText
                    }

                    ComboBox {
                        objectName: "positionBox"
                        Accessible.name: qsTr("Position")
                        // In the order of NotchPositions, whose values are their indexes.
                        model: [qsTr("Centre"), qsTr("Left"), qsTr("Right"), qsTr("Over the top panel")]
                        currentIndex: root.settings.notchPosition
                        onActivated: index => root.settings.notchPosition = index
                    }
                }

                SettingSwitch {
                    objectName: "openAfterSaveSwitch"
                    text: qsTr("Open stowy after saving")
                    checked: root.settings.openAppAfterSave
                    onToggled: root.settings.openAppAfterSave = checked
                }

                MutedText {
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("Drag images, videos and links onto the notch at the top of your screen to save them to stowy.")
                }

                MutedText {
                    objectName: "notchUnavailableText"
                    visible: !root.appInfo.notchAvailable
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("This Wayland session offers no XWayland, which the notch needs: it is not shown.")
                }

                MutedText {
                    objectName: "waylandDragsUnavailableText"
                    visible: root.appInfo.notchAvailable && !root.appInfo.waylandDragsReachNotch
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("Drags from Wayland programs do not reach the notch in this session: drag from X11 programs, or use “Open with stowy” or “Save clipboard” in the tray menu.")
                }

                MutedText {
                    objectName: "unreadableWaitingText"
                    visible: root.appInfo.unreadableWaitingCount > 0
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("%n waiting item(s) of an earlier outbox could not be read and will not be saved.", "", root.appInfo.unreadableWaitingCount)
                }
            }

            FormSection {
                title: qsTr("Notch drop zones")

                MutedText {
                    objectName: "pinsSignedOutText"
                    visible: !root.auth.isSignedIn
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("Sign in to pin projects as drop zones.")
                }

                MutedText {
                    objectName: "pinsEmptyText"
                    visible: root.auth.isSignedIn && pinList.count === 0
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("Create projects on %1, then pin them here to drop straight into the right project.").arg(root.appInfo.webSiteHost)
                }

                Repeater {
                    model: root.auth.isSignedIn ? pinList : null

                    delegate: SettingSwitch {
                        id: pinRow

                        required property string projectId
                        required property string title
                        required property var swatchColor
                        required property string emoji
                        required property string imageUrl
                        required property string initial
                        required property bool pinned

                        objectName: "pin:" + pinRow.projectId
                        Accessible.description: qsTr("Pin as a drop zone")
                        text: pinRow.title
                        checked: pinRow.pinned
                        onToggled: root.settings.togglePin(pinRow.projectId)

                        contentItem: RowLayout {
                            spacing: 8

                            ProjectSwatch {
                                tint: pinRow.swatchColor
                                imageUrl: pinRow.imageUrl
                                emoji: pinRow.emoji
                                initial: pinRow.initial
                            }

                            Label {
                                Layout.fillWidth: true
                                Layout.rightMargin: pinRow.indicator.width + pinRow.spacing
                                text: pinRow.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                // The row carries the title.
                                Accessible.ignored: true
                            }
                        }
                    }
                }

                MutedText {
                    objectName: "pinsHintText"
                    visible: root.auth.isSignedIn && pinList.count > 0
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("Pinned projects appear as separate drop targets in the expanded notch.")
                }
            }

            FormSection {
                title: qsTr("General")

                SettingSwitch {
                    objectName: "launchAtLoginSwitch"
                    text: qsTr("Launch stowy at login")
                    checked: root.settings.launchAtLogin
                    onToggled: root.settings.launchAtLogin = checked
                }
            }

            FormSection {
                title: qsTr("About")

                FormValueRow {
                    objectName: "serverRow"
                    label: qsTr("Server")
                    value: root.appInfo.serverText
                }

                Button {
                    objectName: "openWebSiteButton"
                    text: qsTr("Open %1").arg(root.appInfo.webSiteHost)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: root.appInfo.openWebSite()
                }

                FormValueRow {
                    objectName: "versionRow"
                    label: qsTr("Version")
                    value: root.appInfo.versionText
                }
            }
        }
    }
}
