// What a drag from any program carries: a URI list, a text, PNG or TIFF bytes. The input's
// first byte chooses the formats it fills; the rest is their content.
#include "FuzzInput.h"
#include "notch/DroppedItem.h"

#include <QGuiApplication>
#include <QMimeData>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Image plugins (TIFF) are found through the application.
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t formats = data[0];
    const QByteArray content = FuzzInput::bytes(data + 1, size - 1);
    QMimeData mimeData;
    if (formats & 1)
        mimeData.setData(QStringLiteral("text/uri-list"), content);
    if (formats & 2)
        mimeData.setData(QStringLiteral("text/plain;charset=utf-8"), content);
    if (formats & 4)
        mimeData.setData(QStringLiteral("image/png"), content);
    if (formats & 8)
        mimeData.setData(QStringLiteral("image/tiff"), content);
    if (formats & 16)
        mimeData.setData(QStringLiteral("text/x-moz-url"), content);
    const QList<DroppedItem> items = readDroppedItems(&mimeData);
    for (const DroppedItem &item : items) {
        // Decoding is slow for what claims to be a large picture; small ones are decoded.
        if (const auto *image = std::get_if<DroppedImage>(&item); image && content.size() < 4096)
            image->toPng();
    }
    return 0;
}
