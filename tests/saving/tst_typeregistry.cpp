/*
 * Data-driven Qt tests for four TypeRegistry lookups: extension to MIME type, MIME type to a
 * preferred extension, URL to a lowercased path extension, and MIME type to an image or video
 * kind. Each test slot has a matching _data slot that declares named columns and adds rows. QtTest
 * runs the test slot once per row, fetching the columns by name and comparing the registry's
 * answer with the expected value. An empty optional in a row asserts that the registry gives no
 * answer rather than a fallback.
 */
#include "saving/TypeRegistry.h"
#include "support/TestSupport.h"

#include <QTest>
#include <optional>

using OptionalText = std::optional<QString>;
using TypeRegistry::MediaKind;

class TypeRegistryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mimeTypeForExtension_data();
    void mimeTypeForExtension();
    void preferredExtension_data();
    void preferredExtension();
    void pathExtension_data();
    void pathExtension();
    void isImageOrVideoFile_data();
    void isImageOrVideoFile();
    void mediaKind_data();
    void mediaKind();
};

namespace {

// Wraps a UTF-8 literal in an engaged optional so a row can state a known result briefly, while
// OptionalText() states that no result is expected.
OptionalText text(const char *value)
{
    return OptionalText(QString::fromUtf8(value));
}

} // namespace

void TypeRegistryTest::mimeTypeForExtension_data()
{
    QTest::addColumn<QString>("extension");
    // The column type must match the QFETCH type in the test slot exactly, or the fetch fails at
    // run time.
    QTest::addColumn<OptionalText>("expected");

    QTest::newRow("jpg") << "jpg" << text("image/jpeg");
    QTest::newRow("JPG in capitals") << "JPG" << text("image/jpeg");
    QTest::newRow("jpeg") << "jpeg" << text("image/jpeg");
    QTest::newRow("png") << "png" << text("image/png");
    QTest::newRow("gif") << "gif" << text("image/gif");
    QTest::newRow("webp") << "webp" << text("image/webp");
    QTest::newRow("tif") << "tif" << text("image/tiff");
    QTest::newRow("tiff") << "tiff" << text("image/tiff");
    // heic and heif are expected to stay distinct, each keeping its own MIME type.
    QTest::newRow("heic is not folded into heif") << "heic" << text("image/heic");
    QTest::newRow("heif") << "heif" << text("image/heif");
    QTest::newRow("mov") << "mov" << text("video/quicktime");
    QTest::newRow("MOV in capitals") << "MOV" << text("video/quicktime");
    QTest::newRow("mp4") << "mp4" << text("video/mp4");
    // m4v maps to video/mp4, but preferredExtension of video/mp4 gives mp4, so this mapping is
    // many-to-one and does not round-trip.
    QTest::newRow("m4v") << "m4v" << text("video/mp4");
    QTest::newRow("mkv") << "mkv" << text("video/x-matroska");
    QTest::newRow("webm") << "webm" << text("video/webm");
    QTest::newRow("ts is video, not a translation file") << "ts" << text("video/mp2t");
    QTest::newRow("pdf") << "pdf" << text("application/pdf");
    QTest::newRow("txt") << "txt" << text("text/plain");
    // An extension whose only match would be the generic octet-stream type must yield no value
    // rather than that catch-all type.
    QTest::newRow("only octet-stream known") << "bin" << OptionalText();
    QTest::newRow("unknown") << "qqqzz" << OptionalText();
    QTest::newRow("empty") << "" << OptionalText();
}

void TypeRegistryTest::mimeTypeForExtension()
{
    QFETCH(QString, extension);
    QFETCH(OptionalText, expected);
    QCOMPARE(TypeRegistry::mimeTypeForExtension(extension), expected);
}

void TypeRegistryTest::preferredExtension_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<OptionalText>("expected");

    QTest::newRow("jpeg") << "image/jpeg" << text("jpg");
    // MIME type lookup is expected to ignore case, so IMAGE/JPEG resolves like image/jpeg.
    QTest::newRow("JPEG in capitals") << "IMAGE/JPEG" << text("jpg");
    QTest::newRow("png") << "image/png" << text("png");
    QTest::newRow("PNG in capitals") << "IMAGE/PNG" << text("png");
    QTest::newRow("tiff") << "image/tiff" << text("tiff");
    QTest::newRow("heic") << "image/heic" << text("heic");
    QTest::newRow("heif") << "image/heif" << text("heif");
    QTest::newRow("gif") << "image/gif" << text("gif");
    QTest::newRow("webp") << "image/webp" << text("webp");
    QTest::newRow("svg") << "image/svg+xml" << text("svg");
    QTest::newRow("quicktime") << "video/quicktime" << text("mov");
    QTest::newRow("mp4") << "video/mp4" << text("mp4");
    // An alias resolves to the canonical type's extension, so video/x-m4v gives mp4, not m4v.
    QTest::newRow("alias of mp4") << "video/x-m4v" << text("mp4");
    QTest::newRow("transport stream") << "video/mp2t" << text("ts");
    QTest::newRow("matroska") << "video/x-matroska" << text("mkv");
    QTest::newRow("pdf") << "application/pdf" << text("pdf");
    QTest::newRow("unknown video type") << "video/x-custom" << OptionalText();
    // The generic binary type has no preferred extension, matching the empty result for bin above.
    QTest::newRow("octet-stream has none") << "application/octet-stream" << OptionalText();
    QTest::newRow("not a MIME type") << "nonsense" << OptionalText();
    QTest::newRow("empty") << "" << OptionalText();
}

void TypeRegistryTest::preferredExtension()
{
    QFETCH(QString, mimeType);
    QFETCH(OptionalText, expected);
    QCOMPARE(TypeRegistry::preferredExtension(mimeType), expected);
}

void TypeRegistryTest::pathExtension_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("expected");

    // The extension is returned lowercased, so MOV becomes mov.
    QTest::newRow("lower-cased") << QUrl::fromLocalFile("/tmp/Clip.MOV") << "mov";
    QTest::newRow("last dot counts") << QUrl::fromLocalFile("/tmp/archive.tar.gz") << "gz";
    QTest::newRow("blank in the name") << QUrl::fromLocalFile("/tmp/my photo.JPG") << "jpg";
    // The percent-encoded dot is decoded before splitting, so shot%2Epng yields png.
    QTest::newRow("percent-encoded dot") << QUrl("file:///tmp/shot%2Epng") << "png";
    // A trailing slash is ignored and the last named segment is used, giving jpg from c.jpg/.
    QTest::newRow("folder with a trailing slash") << QUrl("file:///tmp/c.jpg/") << "jpg";
    // Only the final path segment is searched for a dot, so a dot in a folder name gives an empty
    // extension.
    QTest::newRow("dot in a folder only") << QUrl::fromLocalFile("/tmp/a.d/file") << "";
    QTest::newRow("no dot") << QUrl::fromLocalFile("/tmp/README") << "";
    QTest::newRow("dot at the end") << QUrl::fromLocalFile("/tmp/photo.") << "";
    // A name that starts with its only dot counts as a hidden file with no extension, not as the
    // extension png.
    QTest::newRow("hidden file") << QUrl::fromLocalFile("/tmp/.png") << "";
    // Only the path is examined, so the query's x=1.jpg is ignored and webp comes from a.webp.
    QTest::newRow("web link ignores its query")
        << QUrl("https://example.com/a.webp?x=1.jpg") << "webp";
}

void TypeRegistryTest::pathExtension()
{
    QFETCH(QUrl, url);
    QFETCH(QString, expected);
    QCOMPARE(TypeRegistry::pathExtension(url), expected);
}

void TypeRegistryTest::isImageOrVideoFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    QTest::newRow("JPG in capitals") << "/tmp/IMG_0001.JPG" << true;
    QTest::newRow("png") << "/tmp/shot.png" << true;
    QTest::newRow("heic") << "/tmp/photo.heic" << true;
    QTest::newRow("MOV in capitals") << "/tmp/Clip.MOV" << true;
    QTest::newRow("mkv") << "/tmp/film.mkv" << true;
    QTest::newRow("ts") << "/tmp/recording.ts" << true;
    QTest::newRow("pdf") << "/tmp/paper.pdf" << false;
    QTest::newRow("audio") << "/tmp/song.mp3" << false;
    QTest::newRow("text") << "/tmp/notes.txt" << false;
    QTest::newRow("no extension") << "/tmp/picture" << false;
    QTest::newRow("unknown extension") << "/tmp/picture.qqqzz" << false;
    // The decision uses the name alone, with no file-system check: the path does not exist and
    // ends in a slash, yet jpg still counts.
    QTest::newRow("judged by name only") << "/nonexistent/folder.jpg/" << true;
}

void TypeRegistryTest::isImageOrVideoFile()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    // Each plain path is turned into a local-file URL, because the function takes a QUrl.
    QCOMPARE(TypeRegistry::isImageOrVideoFile(QUrl::fromLocalFile(path)), expected);
}

void TypeRegistryTest::mediaKind_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<std::optional<MediaKind>>("expected");

    QTest::newRow("image") << "image/png" << std::optional(MediaKind::Image);
    QTest::newRow("image in capitals") << "IMAGE/PNG" << std::optional(MediaKind::Image);
    QTest::newRow("video") << "video/quicktime" << std::optional(MediaKind::Video);
    // The top-level type is matched without regard to case.
    QTest::newRow("video in mixed case") << "Video/MP4" << std::optional(MediaKind::Video);
    QTest::newRow("audio") << "audio/mp4" << std::optional<MediaKind>();
    QTest::newRow("pdf") << "application/pdf" << std::optional<MediaKind>();
    QTest::newRow("no slash") << "image" << std::optional<MediaKind>();
    // The top-level type must equal image or video exactly, so neither a bare word nor a longer
    // name such as images passes as a prefix match.
    QTest::newRow("longer top-level name") << "images/png" << std::optional<MediaKind>();
    QTest::newRow("empty") << "" << std::optional<MediaKind>();
}

void TypeRegistryTest::mediaKind()
{
    QFETCH(QString, mimeType);
    QFETCH(std::optional<MediaKind>, expected);
    QCOMPARE(TypeRegistry::mediaKind(mimeType), expected);
}

// Creates a QCoreApplication rather than a GUI application; the moc include is required because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TypeRegistryTest)
#include "tst_typeregistry.moc"
