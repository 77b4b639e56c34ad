pragma ComponentBehavior: Bound

import QtQuick
import Stowy

// The drop zones of the expanded notch under a caption: a chip per zone, each a drop target of
// its own, in a row that scrolls sideways when it is wider than the card.
Column {
    id: row

    required property DropZoneModel zones
    required property NotchViewModel vm
    // Turns the zones' colour texts into colours.
    required property ProjectsStore projects

    spacing: 8

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Drop to file")
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 10
        font.bold: true
    }

    Flickable {
        id: scroller

        objectName: "zoneScroller"
        width: row.width
        height: chips.height
        contentWidth: chips.width
        contentHeight: chips.height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // Brings the chip under a drag fully into view with a glimpse of the next one, so that a
        // drag moved along a row wider than the card walks through it.
        function reveal(zoneId: string) {
            let zone = null;
            for (let i = 0; i < chips.children.length && !zone; ++i) {
                if (chips.children[i].zoneId === zoneId)
                    zone = chips.children[i];
            }
            if (!zone)
                return;
            const glimpse = 24;
            const end = Math.max(0, contentWidth - width);
            const left = Math.max(0, zone.x - glimpse);
            const right = Math.min(end, zone.x + zone.width + glimpse - width);
            const target = Math.min(left, Math.max(right, contentX));
            if (target === contentX)
                return;
            revealing.to = target;
            revealing.restart();
        }

        NumberAnimation {
            id: revealing

            target: scroller
            property: "contentX"
            duration: 180
            easing.type: Easing.OutCubic
        }

        Connections {
            target: row.vm

            function onTargetedZoneIdChanged() {
                if (row.vm.targetedZoneId !== "")
                    scroller.reveal(row.vm.targetedZoneId);
            }
        }

        // A mouse wheel turned up or down moves the row sideways, as in any sideways list on
        // the desktop; touchpads scroll the row by themselves.
        WheelHandler {
            acceptedDevices: PointerDevice.Mouse
            onWheel: event => {
                const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y;
                const end = Math.max(0, scroller.contentWidth - scroller.width);
                scroller.contentX = Math.min(end, Math.max(0, scroller.contentX - delta * 0.4));
            }
        }

        Row {
            id: chips

            // Fewer chips than the card is wide sit centred under the caption.
            x: Math.max(0, (scroller.width - width) / 2)
            leftPadding: 4
            rightPadding: 4
            spacing: 10

            Repeater {
                model: row.zones

                // The chip, and over it the drop target that reports to the view model.
                Item {
                    id: zone

                    required property string zoneId
                    required property string title
                    required property var colorHex
                    required property var emoji
                    required property var imageUrl
                    required property var projectId

                    objectName: "zone-" + zoneId
                    Accessible.role: Accessible.Button
                    Accessible.name: zone.title
                    Accessible.description: qsTr("Drop here to save to %1").arg(zone.title)
                    Accessible.focusable: false
                    Accessible.ignored: !zone.visible
                    width: chip.width
                    height: chip.height

                    ZoneChip {
                        id: chip

                        objectName: "zoneChip"
                        title: zone.title
                        emoji: zone.emoji
                        imageUrl: zone.imageUrl
                        projectId: zone.projectId
                        baseColor: typeof zone.colorHex === "string"
                                   ? row.projects.colorFromHex(zone.colorHex)
                                   : Qt.rgba(1, 1, 1, 0.6)
                        targeted: row.vm.targetedZoneId === zone.zoneId
                    }

                    ZoneDropView {
                        id: target

                        anchors.fill: parent

                        function attach() {
                            row.vm.attachZone(target, zone.zoneId, zone.projectId ?? "");
                        }

                        Component.onCompleted: attach()
                    }

                    onZoneIdChanged: target.attach()
                    onProjectIdChanged: target.attach()
                }
            }
        }
    }
}
