/*
 * Tests readDroppedItems, which turns a drag's QMimeData into an ordered list of DroppedItem
 * values: files, links or a single image. Each case compares the list's describe() text with the
 * expected lines, and image items are also turned into PNG with toPng and decoded back to compare
 * pixels. Data-driven rows fill a QMimeData through its setters. DraggedUriList instead hands over
 * raw URI-list bytes, which checks that links stay byte for byte and that oversized drops are
 * refused. The fixture pictures are rebuilt in code so that decoded files can be compared with
 * them exactly.
 */
#include "notch/DroppedItem.h"
#include "saving/RemoteFile.h"
#include "support/DraggedUriList.h"
#include "support/Pictures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTest>

using TestSupport::dataPath;
using TestSupport::describe;
using TestSupport::encodedImage;
using TestSupport::fortyMegapixels;
using TestSupport::fortyMegapixelTiff;

// QtTest runs each slot once per row that the slot of the same name with _data added supplies.
class DroppedItemsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readDroppedItems_data();
    void readDroppedItems();
    void linksAreTakenAsDragged_data();
    void linksAreTakenAsDragged();
    void filesOfRemotePlacesAreFiles();
    void fortyMegapixelTiffGivesOneImage();
    void brokenPictureFailsWhenConverted_data();
    void brokenPictureFailsWhenConverted();
    void noMimeDataGivesNothing();
    void oversizedDropsAreRefused_data();
    void oversizedDropsAreRefused();
};

namespace {

// Reads a fixture from the test data folder whole; a missing file aborts the whole run through
// qFatal rather than failing a single row.
QByteArray fileContents(const QString &name)
{
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The pictures of the fixtures in tests/data/images, written out pixel by pixel.
QImage opaquePicture()
{
    // Pixels run row by row: i % 3 is the column and i / 3 the row, so index 4 (black) lands at
    // (1, 1).
    QImage picture(3, 2, QImage::Format_ARGB32);
    const QRgb pixels[] = {qRgb(255, 0, 0),     qRgb(0, 255, 0), qRgb(0, 0, 255),
                           qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(255, 128, 0)};
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, pixels[i]);
    return picture;
}

QImage translucentPicture()
{
    // Same 3 x 2 picture with the first two pixels of the bottom row made translucent; the 16-bit
    // TIFF with alpha row expects exactly this picture.
    QImage picture = opaquePicture();
    picture.setPixel(0, 1, qRgba(255, 255, 255, 128));
    picture.setPixel(1, 1, qRgba(0, 0, 0, 0));
    return picture;
}

QImage otherPicture()
{
    // Its size and colour differ from opaquePicture, so a row that mixes it with the TIFF fixture
    // shows which encoding was used.
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.fill(qRgb(10, 20, 30));
    return picture;
}

// Carries the PNG signature but no picture after it, so it looks like image data yet cannot be
// decoded; rows use it as PNG or as TIFF bytes.
const QByteArray undecodable = QByteArrayLiteral("\x89PNG\r\n\x1a\n this is not an image");

} // namespace

void DroppedItemsTest::readDroppedItems_data()
{
    // An empty byte array, null image or empty text in a row means that format is left out of the
    // mime data entirely.
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QByteArray>("tiff");
    QTest::addColumn<QImage>("qtImage");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QImage>("expectedPicture");

    // Sorting by name would put fileB first; the first row checks that the drag's own order is
    // kept.
    const QUrl fileA = QUrl::fromLocalFile(QStringLiteral("/home/me/b-second.png"));
    const QUrl fileB = QUrl::fromLocalFile(QStringLiteral("/home/me/a first.mov"));
    const QUrl fileC = QUrl::fromLocalFile(QStringLiteral("/tmp/c.jpg"));
    const QUrl link(QStringLiteral("https://example.com/post?id=1"));
    const QUrl folder = QUrl::fromLocalFile(dataPath(QStringLiteral("images")));
    const QByteArray tiff = fileContents(QStringLiteral("images/rgb-3x2.tiff"));
    const QByteArray tiff16 = fileContents(QStringLiteral("images/rgba16-lzw-3x2.tiff"));
    // Whatever format the picture arrived in, the expected item is a PNG named image.png.
    const QStringList oneImage = {QStringLiteral("image image/png image.png")};
    const auto files = [](const QList<QUrl> &urls) {
        QStringList described;
        for (const QUrl &url : urls)
            described.append(QStringLiteral("file ") + url.toString());
        return described;
    };

    QTest::newRow("three files keep their order")
        << QList{fileA, fileB, fileC} << QByteArray() << QByteArray() << QImage() << QString()
        << files({fileA, fileB, fileC}) << QImage();
    // Once any file is present, links in the same drop are left out rather than becoming link
    // items.
    QTest::newRow("files and an http link give the files only")
        << QList{fileA, link, fileC} << QByteArray() << QByteArray() << QImage() << QString()
        << files({fileA, fileC}) << QImage();
    // URLs take precedence over image data: a file that also carries TIFF bytes gives only the
    // file, and no image item.
    QTest::newRow("file with image data gives the file")
        << QList{fileC} << QByteArray() << tiff << QImage() << QString() << files({fileC})
        << QImage();
    QTest::newRow("folder gives a file item")
        << QList{folder} << QByteArray() << QByteArray() << QImage() << QString() << files({folder})
        << QImage();
    QTest::newRow("one link") << QList{link} << QByteArray() << QByteArray() << QImage()
                              << QString() << QStringList{"link " + link.toString()} << QImage();
    // Every scheme other than file becomes a link, mailto and magnet included, in the order
    // dragged.
    QTest::newRow("links of any scheme but file keep their order")
        << QList{QUrl("mailto:me@example.com"), link, QUrl("magnet:?xt=urn:btih:c12fe1")}
        << QByteArray() << QByteArray() << QImage() << QString()
        << QStringList{"link mailto:me@example.com", "link " + link.toString(),
                       "link magnet:?xt=urn:btih:c12fe1"}
        << QImage();
    QTest::newRow("link with TIFF data gives the link")
        << QList{link} << QByteArray() << tiff << QImage() << QString()
        << QStringList{"link " + link.toString()} << QImage();
    QTest::newRow("TIFF alone gives one PNG") << QList<QUrl>() << QByteArray() << tiff << QImage()
                                              << QString() << oneImage << opaquePicture();
    QTest::newRow("16-bit compressed TIFF with alpha")
        << QList<QUrl>() << QByteArray() << tiff16 << QImage() << QString() << oneImage
        << translucentPicture();
    QTest::newRow("PNG alone") << QList<QUrl>() << encodedImage(otherPicture(), "png")
                               << QByteArray() << QImage() << QString() << oneImage
                               << otherPicture();
    QTest::newRow("Qt image data alone")
        << QList<QUrl>() << QByteArray() << QByteArray() << translucentPicture() << QString()
        << oneImage << translucentPicture();
    // When one encoding cannot be decoded the other is used, and only one image item results
    // whichever it is.
    QTest::newRow("undecodable PNG and a TIFF give one image")
        << QList<QUrl>() << undecodable << tiff << QImage() << QString() << oneImage
        << opaquePicture();
    QTest::newRow("PNG and undecodable TIFF give one image")
        << QList<QUrl>() << encodedImage(otherPicture(), "png") << undecodable << QImage()
        << QString() << oneImage << otherPicture();
    // Two encodings of the same picture still give a single image, not one per MIME type.
    QTest::newRow("PNG and TIFF encodings of one picture give one image")
        << QList<QUrl>() << encodedImage(opaquePicture(), "png") << tiff << QImage() << QString()
        << oneImage << opaquePicture();
    QTest::newRow("only undecodable image data gives nothing")
        << QList<QUrl>() << undecodable << undecodable << QImage() << QString() << QStringList()
        << QImage();
    // A URL given only as plain text is not taken as a link.
    QTest::newRow("plain text is ignored")
        << QList<QUrl>() << QByteArray() << QByteArray() << QImage()
        << QStringLiteral("https://example.com/") << QStringList() << QImage();
    QTest::newRow("nothing at all") << QList<QUrl>() << QByteArray() << QByteArray() << QImage()
                                    << QString() << QStringList() << QImage();
}

void DroppedItemsTest::readDroppedItems()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QByteArray, png);
    QFETCH(QByteArray, tiff);
    QFETCH(QImage, qtImage);
    QFETCH(QString, plainText);
    QFETCH(QStringList, expected);
    QFETCH(QImage, expectedPicture);

    QMimeData mimeData;
    // Formats are set only when the row holds something, so an absent format is missing from the
    // mime data rather than present with empty bytes.
    if (!urls.isEmpty())
        mimeData.setUrls(urls);
    if (!png.isEmpty())
        mimeData.setData(QStringLiteral("image/png"), png);
    if (!tiff.isEmpty())
        mimeData.setData(QStringLiteral("image/tiff"), tiff);
    if (!qtImage.isNull())
        mimeData.setImageData(qtImage);
    if (!plainText.isEmpty())
        mimeData.setText(plainText);

    const QList<DroppedItem> items = ::readDroppedItems(&mimeData);

    QCOMPARE(describe(items), expected);

    // Only image items have pixels to check; files and links are covered by the describe()
    // comparison above.
    for (const DroppedItem &item : items) {
        const auto *image = std::get_if<DroppedImage>(&item);
        if (!image)
            continue;
        const std::optional<QByteArray> png = image->toPng();
        QVERIFY(png);
        QVERIFY2(png->startsWith("\x89PNG\r\n\x1a\n"), "the bytes are PNG");
        const QImage decoded = QImage::fromData(*png, "PNG");
        // Both sides go to ARGB32 so that whichever format the decoder picks, the pixels compare
        // one for one.
        QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32),
                 expectedPicture.convertToFormat(QImage::Format_ARGB32));
    }
}

void DroppedItemsTest::linksAreTakenAsDragged_data()
{
    QTest::addColumn<QByteArray>("uriList");
    QTest::addColumn<QStringList>("expected");

    // Each expected link is the dragged line exactly: no lowering of case, no change of escapes,
    // no dropping of the default port or of an empty query and fragment.
    QTest::newRow("case and escapes that parsing would rewrite")
        << QByteArray("HTTPS://WWW.Example.COM/a%7eb?x=%7E\r\n")
        << QStringList{"link HTTPS://WWW.Example.COM/a%7eb?x=%7E"};
    QTest::newRow("lower-case escapes of reserved characters")
        << QByteArray("https://example.com/a%2fb%3a?q=%26&r=a+b")
        << QStringList{"link https://example.com/a%2fb%3a?q=%26&r=a+b"};
    QTest::newRow("non-ASCII host and path as UTF-8")
        << QByteArray("https://b\xc3\xbc" "cher.example/stra\xc3\x9f""e")
        << QStringList{QString::fromUtf8("link https://b\xc3\xbc" "cher.example/stra\xc3\x9f""e")};
    QTest::newRow("default port, empty query and fragment stay")
        << QByteArray("https://example.com:443/?#")
        << QStringList{"link https://example.com:443/?#"};
    // Comment lines starting with # and blank lines are skipped, spaces around a URI are trimmed,
    // and both CRLF and LF end lines.
    QTest::newRow("several lines, a comment and blanks around them")
        << QByteArray("# dragged from a browser\r\n  https://example.com/One  \r\n\r\n"
                      "http://EXAMPLE.com/two\n")
        << QStringList{"link https://example.com/One", "link http://EXAMPLE.com/two"};
}

// A link goes on as the drag carried it: parsing it and writing it out again would change its
// case and its escapes, and the link recognition keeps links exactly as they were.
void DroppedItemsTest::linksAreTakenAsDragged()
{
    QFETCH(QByteArray, uriList);
    QFETCH(QStringList, expected);
    // DraggedUriList passes the bytes as they are; QMimeData::setUrls would parse them into QUrl
    // first and lose the spelling under test.
    const DraggedUriList mimeData(uriList);

    QCOMPARE(describe(::readDroppedItems(&mimeData)), expected);
}

// File managers drag files of network and device places as their GIO URIs: they are files.
void DroppedItemsTest::filesOfRemotePlacesAreFiles()
{
    const QUrl onServer(QStringLiteral("sftp://me@127.0.0.1:2222/photos/beach.jpg"));
    const QUrl onShare(QStringLiteral("smb://nas/photos/clip.mov"));
    // Checks first that RemoteFile recognises both URIs, so a machine without the GIO backends
    // skips the test rather than failing it.
    if (!RemoteFile::isRemoteFile(onServer) || !RemoteFile::isRemoteFile(onShare))
        QSKIP("GIO reads no sftp:// or smb:// here: install gvfs-backends (and run with a "
              "session bus)");
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/home/me/a.png"));
    const QUrl link(QStringLiteral("https://example.com/beach.jpg"));
    QMimeData mimeData;
    // The link comes first and files are interleaved: the expectation keeps the three files in
    // order and leaves the link out, as with local files.
    mimeData.setUrls({link, onServer, local, onShare});

    QCOMPARE(describe(::readDroppedItems(&mimeData)),
             (QStringList{"file " + onServer.toString(), "file " + local.toString(),
                          "file " + onShare.toString()}));
    // An http link, a local file and a mailto link are not remote files, so only places that GIO
    // reads count as remote.
    QVERIFY(!RemoteFile::isRemoteFile(link));
    QVERIFY(!RemoteFile::isRemoteFile(local));
    QVERIFY(!RemoteFile::isRemoteFile(QUrl(QStringLiteral("mailto:me@example.com"))));
}

// A 40-megapixel photo needs 160 MB decoded, more than Qt decodes by default.
void DroppedItemsTest::fortyMegapixelTiffGivesOneImage()
{
    const QSize size = fortyMegapixels;
    QMimeData mimeData;
    mimeData.setData(QStringLiteral("image/tiff"), fortyMegapixelTiff());

    // A single image item is expected, so the drop is not refused for its size.
    const QList<DroppedItem> items = ::readDroppedItems(&mimeData);

    QCOMPARE(items.size(), 1);
    const auto *image = std::get_if<DroppedImage>(&items.first());
    QVERIFY(image);
    std::optional<QByteArray> png = image->toPng();
    QVERIFY(png);
    // The buffer reads the bytes inside the optional; png stays alive until the reader is done
    // with them.
    QBuffer buffer(&*png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QCOMPARE(reader.size(), size);
    // Decoding only the two bottom-right pixels through a clip rectangle checks the far corner
    // without decoding the whole picture again.
    reader.setClipRect(QRect(size.width() - 2, size.height() - 1, 2, 1));
    const QImage corner = reader.read();
    // These must match the colours that fortyMegapixelTiff put in its last two pixels.
    QCOMPARE(corner.pixel(0, 0), qRgb(40, 90, 160));
    QCOMPARE(corner.pixel(1, 0), qRgb(255, 0, 0));
}

void DroppedItemsTest::brokenPictureFailsWhenConverted_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray png = encodedImage(otherPicture(), "png");
    // Its one strip of pixels (tag 273, one long) said to start far past the end.
    QByteArray tiff = fileContents(QStringLiteral("images/rgb-3x2.tiff"));
    // The eight bytes of that tag's entry are found, and the four bytes right after them, its
    // value, are overwritten.
    const QByteArray stripOffsets("\x11\x01\x04\x00\x01\x00\x00\x00", 8);
    tiff.replace(tiff.indexOf(stripOffsets) + 8, 4, QByteArray("\x00\x00\x01\x00", 4));
    // Cut six bytes after the start of the IDAT chunk name: the header chunks stay whole, but the
    // pixel data is cut short.
    QTest::newRow("PNG cut in its pixels") << "image/png" << png.left(png.indexOf("IDAT") + 6);
    QTest::newRow("TIFF whose pixels lie past its end") << "image/tiff" << tiff;
}

// A drop reads only the picture's header; a picture broken beyond it is an item that cannot
// become PNG.
void DroppedItemsTest::brokenPictureFailsWhenConverted()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QMimeData mimeData;
    mimeData.setData(format, bytes);

    const QList<DroppedItem> items = ::readDroppedItems(&mimeData);

    // The broken picture is still listed as an image item; the failure only shows when toPng is
    // called.
    QCOMPARE(describe(items), QStringList{QStringLiteral("image image/png image.png")});
    // toPng answers nullopt rather than empty or partial bytes.
    QCOMPARE(std::get<DroppedImage>(items.first()).toPng(), std::nullopt);
}

void DroppedItemsTest::noMimeDataGivesNothing()
{
    // A null pointer gives an empty list, not a crash.
    QVERIFY(::readDroppedItems(nullptr).isEmpty());
}

void DroppedItemsTest::oversizedDropsAreRefused_data()
{
    QTest::addColumn<QByteArray>("uriList");
    QTest::addColumn<qsizetype>("itemCount");
    QTest::addColumn<QByteArray>("logged");

    // One file URI ending in CRLF, repeated to reach the item counts below.
    const QByteArray file("file:///home/ann/Beach.png\r\n");
    // Exactly maxItems is accepted in full, with nothing logged.
    QTest::newRow("as many items as allowed")
        << file.repeated(DropLimits::maxItems) << DropLimits::maxItems << QByteArray();
    // One item over the limit refuses the whole drop: zero items, not the first maxItems.
    QTest::newRow("one item more") << file.repeated(DropLimits::maxItems + 1) << qsizetype(0)
                                   << QByteArray("stowy: refused a drop of more than 10000 items");
    // The # lines are comments, so only one line is an item; the drop is still refused on the size
    // of its bytes alone.
    QTest::newRow("a URI list beyond its size")
        << QByteArray("#").repeated(DropLimits::maxUriListBytes) + "\n" + file << qsizetype(0)
        << QByteArray("stowy: refused a drop: its URI list is larger than 16777216 bytes");
    // Only the overlong link is refused; the short one after it still gives one item, so this
    // limit applies per link, not to the whole drop.
    QTest::newRow("an overlong link beside a good one")
        << "https://example.com/?q=" + QByteArray("a").repeated(DropLimits::maxLinkLength)
            + "\nhttps://example.com/short\n"
        << qsizetype(1) << QByteArray("stowy: refused a dropped link longer than 65536 bytes");
}

// A drop is read whole into memory: beyond its limits it is refused, in one log line.
void DroppedItemsTest::oversizedDropsAreRefused()
{
    QFETCH(QByteArray, uriList);
    QFETCH(qsizetype, itemCount);
    QFETCH(QByteArray, logged);
    const DraggedUriList mimeData(uriList);

    // Captures what reading writes to stderr; the trailing newline is trimmed before comparing,
    // and rows that must log nothing expect an empty array.
    TestSupport::StderrCapture capture;
    const QList<DroppedItem> items = ::readDroppedItems(&mimeData);
    const QByteArray log = capture.finish();

    QCOMPARE(items.size(), itemCount);
    QCOMPARE(log.trimmed(), logged);
}

// QTEST_MAIN creates the application and runs the slots in turn; the moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(DroppedItemsTest)
#include "tst_droppeditems.moc"
