pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stowy

// The sign-in window's content, one narrow column: the e-mail form, which turns into the code
// form once the e-mail is sent; the providers' buttons when the backend offers them; the last
// error; a footer. It keeps only the two typed texts; all else is the auth manager's.
Pane {
    id: root

    required property AuthManager auth
    required property AppInfo appInfo
    // The two typed texts, which the window keeps while it is closed.
    property alias email: emailField.text
    property alias code: codeField.text

    // Text and symbols of failures: a red that reads on the window's colour, light or dark (4.5:1
    // and more, also in high contrast).
    readonly property color errorColor: root.palette.window.hslLightness > 0.5 ? "#b3261e"
                                                                                : "#ff6b63"

    // The window hands the keyboard focus on to the first control: a control is a focus
    // scope, and holds the focus of its children only while it has the focus itself.
    focus: true
    padding: 0
    implicitWidth: 360

    WindowKeys {}
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column

        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 8
            spacing: 6

            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40
                implicitHeight: 40
                source: "qrc:/stowy/accounts/tray-arrow-down-fill.svg"
                Accessible.ignored: true
                color: root.palette.highlight
            }

            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Sign in to stowy")
                textFormat: Text.PlainText
                font.bold: true
                font.pointSize: Qt.application.font.pointSize * 1.45
            }

            MutedText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Save images, videos and links from your notch.")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                MutedText {
                    text: qsTr("Email")
                    relativeSize: 0.95
                    // The field carries it.
                    Accessible.ignored: true
                }

                TextField {
                    id: emailField

                    objectName: "emailField"
                    Layout.fillWidth: true
                    focus: true
                    topPadding: 7
                    bottomPadding: 7
                    placeholderText: qsTr("you@example.com")
                    Accessible.name: qsTr("Email")
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    enabled: !root.auth.isWorking && !root.auth.otpEmailSent
                    onAccepted: root.auth.submitEmail(text)
                }

                Button {
                    objectName: "sendLinkButton"
                    visible: !root.auth.otpEmailSent
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.ignored: !visible
                    Layout.fillWidth: true
                    padding: 7
                    text: qsTr("Email me a sign-in link")
                    highlighted: true
                    enabled: !root.auth.isWorking && emailField.text.length > 0
                    onClicked: root.auth.submitEmail(emailField.text)
                }

                MutedText {
                    objectName: "instructions"
                    visible: root.auth.otpEmailSent
                    Layout.fillWidth: true
                    relativeSize: 0.9
                    text: qsTr("Check your email. Click the sign-in link, or paste that link (or the code, if your email has one) below.")
                }

                RowLayout {
                    visible: root.auth.otpEmailSent
                    Layout.fillWidth: true
                    // The e-mail field is disabled now: the code can be typed at once.
                    onVisibleChanged: if (visible)
                                          codeField.forceActiveFocus()

                    TextField {
                        id: codeField

                        objectName: "codeField"
                        Layout.fillWidth: true
                        Accessible.ignored: !visible
                        topPadding: 7
                        bottomPadding: 7
                        placeholderText: qsTr("Paste sign-in link or code")
                        Accessible.name: qsTr("Sign-in link or code")
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onAccepted: root.auth.submitCode(emailField.text, text)
                    }

                    Button {
                        objectName: "verifyButton"
                        padding: 7
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.ignored: !visible
                        text: qsTr("Verify")
                        enabled: !root.auth.isWorking && codeField.text.length > 0
                        onClicked: root.auth.submitCode(emailField.text, codeField.text)
                    }
                }

                Button {
                    id: differentEmail

                    objectName: "differentEmailButton"
                    visible: root.auth.otpEmailSent
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.ignored: !visible
                    padding: 0
                    flat: true
                    text: qsTr("Use a different email")
                    // A link's look, with the focus ring of the other controls.
                    background: Rectangle {
                        color: "transparent"
                        radius: 2
                        border.width: differentEmail.visualFocus ? 2 : 0
                        border.color: root.palette.highlight
                    }
                    contentItem: Label {
                        text: differentEmail.text
                        textFormat: Text.PlainText
                        color: root.palette.link
                        font.pointSize: Qt.application.font.pointSize * 0.9
                        font.underline: differentEmail.hovered
                    }
                    onClicked: {
                        codeField.clear()
                        root.auth.useDifferentEmail()
                    }
                }
            }

            RowLayout {
                objectName: "providersSeparator"
                visible: root.auth.googleEnabled || root.auth.appleEnabled
                Layout.fillWidth: true

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: root.palette.mid
                }

                MutedText {
                    text: qsTr("or")
                    relativeSize: 0.9
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: root.palette.mid
                }
            }

            ProviderButton {
                objectName: "appleButton"
                visible: root.auth.appleEnabled
                text: qsTr("Continue with Apple")
                symbol: "qrc:/stowy/accounts/apple.svg"
                enabled: !root.auth.isWorking
                onClicked: root.auth.continueWithApple()
            }

            ProviderButton {
                objectName: "googleButton"
                visible: root.auth.googleEnabled
                text: qsTr("Continue with Google")
                symbol: "qrc:/stowy/accounts/globe.svg"
                enabled: !root.auth.isWorking
                onClicked: root.auth.continueWithGoogle()
            }

            RowLayout {
                visible: root.auth.lastError.length > 0
                Layout.fillWidth: true
                spacing: 6

                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    implicitWidth: 15
                    implicitHeight: 15
                    source: "qrc:/stowy/accounts/exclamation-triangle-fill.svg"
                    color: root.errorColor
                    Accessible.ignored: true
                }

                Label {
                    objectName: "errorText"
                    // Read out as an alert: the colour alone tells nothing.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: root.auth.lastError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.errorColor
                }
            }

            MutedText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                tertiary: true
                relativeSize: 0.85
                text: qsTr("Your stowys sync with %1 - use the same account everywhere.").arg(root.appInfo.webSiteHost)
            }
        }
    }

    // In the top right corner, beside the header: over it, it would hide the app's symbol.
    // The window hides once a sign-in succeeds, while the work is still under way: the
    // indicator stops by itself then (the style's busy indicator would turn on unseen).
    ActivityIndicator {
        objectName: "busyIndicator"
        Accessible.role: Accessible.Animation
        Accessible.name: qsTr("Working…")
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 18
        height: 18
        color: root.palette.windowText
        visible: root.auth.isWorking
    }
}
