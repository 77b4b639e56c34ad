pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window

// A small spinning indicator of work whose end is not known: twelve bars round a centre, fading
// behind the brightest as it goes round. It turns only while it is visible in a shown window.
//
// A plain animation, not an animator: an animator in a window that is hidden while it turns is
// never told to stop (that happens when a frame is drawn) and ticks 60 times a second for good.
Item {
    id: indicator

    property color color: "white"

    implicitWidth: 16
    implicitHeight: 16

    Item {
        id: wheel

        readonly property real barLength: height * 0.28
        readonly property real innerRadius: height * 0.2

        anchors.fill: parent

        Repeater {
            model: 12

            Rectangle {
                id: bar

                required property int index

                x: (wheel.width - width) / 2
                y: wheel.height / 2 - wheel.innerRadius - height
                width: Math.max(1.5, wheel.width / 10)
                height: wheel.barLength
                radius: width / 2
                color: indicator.color
                opacity: 1 - bar.index / 13
                transform: Rotation {
                    origin.x: bar.width / 2
                    origin.y: wheel.innerRadius + wheel.barLength
                    angle: -30 * bar.index
                }
            }
        }

        NumberAnimation on rotation {
            objectName: "turning"
            running: indicator.visible && indicator.Window.visibility !== Window.Hidden
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
