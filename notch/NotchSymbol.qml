import QtQuick

// A one-colour symbol: an SVG whose shape is drawn in color (its own colours are ignored).
Canvas {
    id: symbol

    required property url source
    required property color color

    onColorChanged: requestPaint()
    // A canvas that was hidden when it was asked to paint has not painted.
    onVisibleChanged: if (visible) requestPaint()
    onPaint: {
        const context = getContext("2d");
        context.reset();
        if (shape.status !== Image.Ready)
            return;
        context.drawImage(shape, 0, 0, width, height);
        context.globalCompositeOperation = "source-in";
        context.fillStyle = symbol.color;
        context.fillRect(0, 0, width, height);
    }

    Image {
        id: shape

        visible: false
        source: symbol.source
        sourceSize: Qt.size(symbol.width, symbol.height)
        onStatusChanged: symbol.requestPaint()
    }
}
