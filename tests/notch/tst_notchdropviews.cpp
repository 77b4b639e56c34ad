/*
 * Tests NotchDropView and ZoneDropView on their own. A QML component builds a 380 x 210 notch body
 * with one 56 x 56 zone chip nested inside it and places it in a bare window. Each test drives a
 * drag through WindowDrag, or through raw drag events, and compares the ordered log in m_events
 * with the expected reports. init builds the targets and installs the recording callbacks before
 * every test, and m_answer sets what the drop callbacks return, which becomes the drag's action:
 * CopyAction when taken, IgnoreAction when refused. The tests cover the order of entries and
 * exits, drops of files, links and images, refused formats, unreadable payloads, callbacks swapped
 * mid-drag, and the area the notch claims for the pointer.
 */
#include "notch/NotchDropView.h"
#include "notch/ZoneDropView.h"
#include "support/TestSupport.h"
#include "support/WindowDrag.h"

#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using TestSupport::dataPath;
using TestSupport::describe;
using Drag = TestSupport::WindowDrag;

namespace {

// Where things are in the 380 x 210 test panel: one zone chip inside the notch body.
const QRectF chipRect(150, 100, 56, 56);
// Both body points lie outside chipRect, so a drag there is over the body alone.
const QPoint onBody(40, 40);
const QPoint elsewhereOnBody(300, 60);
// The chip's centre: 150 + 56 / 2 = 178 and 100 + 56 / 2 = 128.
const QPoint onChip(178, 128);

// A drag that offers only URLs, which QMimeData carries as text/uri-list.
std::unique_ptr<QMimeData> mimeData(const QList<QUrl> &urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Qt's own image type carries a picture object; its bytes are given here in an encoded form.
std::unique_ptr<QMimeData> mimeData(const QString &format, const QByteArray &bytes)
{
    // Bytes that do not decode give a null QImage under the Qt image type; every other format
    // keeps the raw bytes.
    auto data = std::make_unique<QMimeData>();
    if (format == QLatin1String("application/x-qt-image"))
        data->setImageData(QImage::fromData(bytes));
    else
        data->setData(format, bytes);
    return data;
}

QByteArray fixture(const QString &name)
{
    QFile file(dataPath(name));
    // An unreadable fixture becomes an empty array, so the test row carries no data instead of
    // failing here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class NotchDropViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void enterAndLeaveTheBody();
    void dropOnTheBody_data();
    void dropOnTheBody();
    void movingBetweenBodyAndChip();
    void handOverWhenEntryComesFirst();
    void dropOnAChip_data();
    void dropOnAChip();
    void callbacksReplacedDuringADrag();
    void otherDragsAreRefused_data();
    void otherDragsAreRefused();
    void dropWithNothingReadable_data();
    void dropWithNothingReadable();
    void pointerArea_data();
    void pointerArea();

private:
    // Installs callbacks that record what they are told into m_events.
    void record();

    // Destroyed after m_window, because members are destroyed in reverse order, so the engine
    // outlives the objects it created.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Raw pointers: the window owns both targets, and cleanup's reset deletes them.
    NotchDropView *m_notch = nullptr;
    ZoneDropView *m_chip = nullptr;
    QStringList m_events;
    // What every recorded drop callback returns. init resets it to true, and tests change it
    // before a drop.
    bool m_answer = true;
};

// The targets are made in QML, as the notch's views make them.
void NotchDropViewsTest::init()
{
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(380, 210);
    QQmlComponent component(&m_engine);
    component.setData(QByteArrayLiteral("import QtQuick\n"
                                        "import Stowy\n"
                                        "NotchDropView {\n"
                                        "    width: 380; height: 210\n"
                                        "    Item {\n"
                                        "        x: 100; y: 50; width: 200; height: 150\n"
                                        "        ZoneDropView {\n"
                                        "            objectName: \"chip\"\n"
                                        "            x: 50; y: 50; width: 56; height: 56\n"
                                        "        }\n"
                                        "    }\n"
                                        "}\n"),
                      QUrl());
    // qobject_cast gives null if creation failed or the root is not a NotchDropView, and
    // errorString then tells why.
    m_notch = qobject_cast<NotchDropView *>(component.create());
    QVERIFY2(m_notch, qPrintable(component.errorString()));
    // The QObject parent hands ownership to the window, and the parent item puts the view in the
    // scene so it receives drag events.
    m_notch->setParent(m_window.get());
    m_notch->setParentItem(m_window->contentItem());
    m_chip = m_notch->findChild<ZoneDropView *>(QStringLiteral("chip"));
    QVERIFY(m_chip);
    // Confirms that the QML geometry matches chipRect, which the point constants rely on: (100 +
    // 50, 50 + 50) = (150, 100).
    QCOMPARE(m_chip->mapRectToScene(m_chip->boundingRect()), chipRect);
    m_events.clear();
    m_answer = true;
    // Installed after the log is cleared, so each test starts with an empty log.
    record();
    m_window->show();
    // Drag events are only delivered once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void NotchDropViewsTest::cleanup()
{
    m_window.reset();
}

void NotchDropViewsTest::record()
{
    const auto dropRecorder = [this](const QString &target) {
        return [this, target](const QList<DroppedItem> &items) {
            m_events.append(target + QStringLiteral(" drop [")
                            + describe(items).join(QLatin1String(", ")) + QLatin1Char(']'));
            return m_answer;
        };
    };
    m_notch->onDragEntered = [this] { m_events.append(QStringLiteral("body entered")); };
    m_notch->onDragExited = [this] { m_events.append(QStringLiteral("body exited")); };
    m_notch->onPerformDrop = dropRecorder(QStringLiteral("body"));
    m_chip->onEntered = [this] { m_events.append(QStringLiteral("chip entered")); };
    m_chip->onExited = [this] { m_events.append(QStringLiteral("chip exited")); };
    m_chip->onPerformDrop = dropRecorder(QStringLiteral("chip"));
}

void NotchDropViewsTest::enterAndLeaveTheBody()
{
    const auto data = mimeData({QUrl(QStringLiteral("https://example.com/a"))});
    Drag drag(m_window.get(), data.get());
    QCOMPARE(drag.moveTo(onBody), Qt::CopyAction);
    QCOMPARE(drag.moveTo(elsewhereOnBody), Qt::CopyAction);
    // A move inside the body adds no second entry.
    QCOMPARE(m_events, QStringList{"body entered"});
    drag.leave();
    QCOMPARE(m_events, (QStringList{"body entered", "body exited"}));
}

void NotchDropViewsTest::dropOnTheBody_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("items");
    QTest::addColumn<bool>("answer");

    const QUrl fileA = QUrl::fromLocalFile(QStringLiteral("/home/me/a.png"));
    const QUrl fileB = QUrl::fromLocalFile(QStringLiteral("/home/me/b c.mov"));
    QMimeData files;
    files.setUrls({fileA, fileB});
    // Uses the bytes QMimeData itself encodes for the two files, so the space in "b c.mov" arrives
    // as a real drag would carry it.
    const QByteArray uriList = files.data(QStringLiteral("text/uri-list"));

    QTest::newRow("two files, taken")
        << "text/uri-list" << uriList << "file " + fileA.toString() + ", file " + fileB.toString()
        << true;
    QTest::newRow("a link, refused by the owner")
        << "text/uri-list" << QByteArray("https://example.com/post?id=1\r\n")
        << "link https://example.com/post?id=1" << false;
    // Although the source is a TIFF, the expected item is described as a PNG named image.png.
    QTest::newRow("TIFF") << "image/tiff" << fixture(QStringLiteral("images/rgb-3x2.tiff"))
                          << "image image/png image.png" << true;
    QTest::newRow("Qt image data")
        << "application/x-qt-image" << fixture(QStringLiteral("images/rgb-3x2.tiff"))
        << "image image/png image.png" << true;
}

void NotchDropViewsTest::dropOnTheBody()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, items);
    QFETCH(bool, answer);
    m_answer = answer;
    const auto data = mimeData(format, bytes);
    Drag drag(m_window.get(), data.get());

    // Even with no earlier move, the drop is logged between an entry and an exit of the body.
    QCOMPARE(drag.dropAt(onBody), answer ? Qt::CopyAction : Qt::IgnoreAction);
    QCOMPARE(m_events, (QStringList{"body entered", "body drop [" + items + "]", "body exited"}));
}

// Each target reports the drag's exit before the next one reports its entry.
void NotchDropViewsTest::movingBetweenBodyAndChip()
{
    const auto data = mimeData({QUrl(QStringLiteral("https://example.com/a"))});
    Drag drag(m_window.get(), data.get());
    // Only places the drag over the body; its action is not checked.
    drag.moveTo(onBody);
    QCOMPARE(drag.moveTo(onChip), Qt::CopyAction);
    QCOMPARE(m_events, (QStringList{"body entered", "body exited", "chip entered"}));
    QCOMPARE(drag.moveTo(onChip + QPoint(5, 5)), Qt::CopyAction);
    // A move that stays on the chip adds no report.
    QCOMPARE(m_events.size(), 3);

    m_events.clear();
    QCOMPARE(drag.moveTo(onBody), Qt::CopyAction);
    QCOMPARE(m_events, (QStringList{"chip exited", "body entered"}));

    m_events.clear();
    drag.moveTo(onChip);
    // Moving from the body to the chip logs an exit and then an entry; leaving the window then
    // exits the chip.
    drag.leave();
    QCOMPARE(m_events, (QStringList{"body exited", "chip entered", "chip exited"}));
}

// Later Qt versions hand a drag between nested targets by sending the entry to the new target
// before the exit to the old one; the reports keep their order all the same.
void NotchDropViewsTest::handOverWhenEntryComesFirst()
{
    const auto data = mimeData({QUrl(QStringLiteral("https://example.com/a"))});
    // Builds raw events so the test, not the window, picks the order in which the two targets hear
    // of the drag.
    const auto send = [&data](QQuickItem *target, QEvent::Type type) {
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(target, &leave);
        } else {
            QDragEnterEvent enter(QPoint(1, 1), Drag::offered, data.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
        }
    };
    send(m_notch, QEvent::DragEnter);
    // The chip hears of the entry before the body hears of the exit, yet the log expects the
    // body's exit first.
    send(m_chip, QEvent::DragEnter);
    send(m_notch, QEvent::DragLeave);
    QCOMPARE(m_events, (QStringList{"body entered", "body exited", "chip entered"}));
    send(m_notch, QEvent::DragEnter);
    send(m_chip, QEvent::DragLeave);
    // Only the reports after the first three are compared.
    QCOMPARE(m_events.mid(3), (QStringList{"chip exited", "body entered"}));
    send(m_notch, QEvent::DragLeave);
    QCOMPARE(m_events.mid(5), QStringList{"body exited"});
}

void NotchDropViewsTest::dropOnAChip_data()
{
    QTest::addColumn<bool>("enteredOverTheBody");
    QTest::addColumn<bool>("answer");
    QTest::newRow("coming from the body, taken") << true << true;
    QTest::newRow("entering the window over the chip, taken") << false << true;
    // A refused drop is still logged; only the action changes to IgnoreAction.
    QTest::newRow("refused by the owner") << true << false;
}

void NotchDropViewsTest::dropOnAChip()
{
    QFETCH(bool, enteredOverTheBody);
    QFETCH(bool, answer);
    m_answer = answer;
    const auto data = mimeData({QUrl(QStringLiteral("https://example.com/a"))});
    Drag drag(m_window.get(), data.get());
    // Without this move the drop enters the window straight over the chip, and the body reports
    // nothing.
    if (enteredOverTheBody)
        drag.moveTo(onBody);
    // Discards the body's entry, so the comparison covers only what the drop causes.
    m_events.clear();

    QCOMPARE(drag.dropAt(onChip), answer ? Qt::CopyAction : Qt::IgnoreAction);
    QStringList expected{"chip entered", "chip drop [link https://example.com/a]", "chip exited"};
    if (enteredOverTheBody)
        expected.prepend(QStringLiteral("body exited"));
    QCOMPARE(m_events, expected);
}

// The chip's owner replaces its callbacks whenever the row is redrawn, also under a drag.
void NotchDropViewsTest::callbacksReplacedDuringADrag()
{
    const auto data = mimeData({QUrl(QStringLiteral("https://example.com/a"))});
    Drag drag(m_window.get(), data.get());
    // The old callbacks record "chip entered" before they are replaced.
    drag.moveTo(onChip);
    QStringList replaced;
    m_chip->onExited = [&replaced] { replaced.append(QStringLiteral("new exited")); };
    m_chip->onPerformDrop = [&replaced](const QList<DroppedItem> &items) {
        replaced.append(QStringLiteral("new drop %1").arg(items.size()));
        return true;
    };
    // The drop and the exit reach only the new callbacks, so the view must call whichever callback
    // is installed at the time of each event; "new drop 1" counts the one URL.
    QCOMPARE(drag.dropAt(onChip), Qt::CopyAction);
    QCOMPARE(m_events, QStringList{"chip entered"});
    QCOMPARE(replaced, (QStringList{"new drop 1", "new exited"}));
}

void NotchDropViewsTest::otherDragsAreRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain text") << "text/plain" << QByteArray("https://example.com/");
    QTest::newRow("HTML") << "text/html" << QByteArray("<img src=\"https://example.com/a.png\">");
}

void NotchDropViewsTest::otherDragsAreRefused()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    const auto data = mimeData(format, bytes);
    Drag drag(m_window.get(), data.get());
    // An empty log means neither target even reported an entry for these formats.
    QCOMPARE(drag.moveTo(onBody), Qt::IgnoreAction);
    QCOMPARE(drag.moveTo(onChip), Qt::IgnoreAction);
    QCOMPARE(drag.dropAt(onBody), Qt::IgnoreAction);
    QCOMPARE(drag.dropAt(onChip), Qt::IgnoreAction);
    QCOMPARE(m_events, QStringList());
}

void NotchDropViewsTest::dropWithNothingReadable_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("PNG that does not decode")
        << "image/png" << QByteArray("\x89PNG\r\n\x1a\n not a picture");
    // A line break alone yields no URL.
    QTest::newRow("a URL list without a URL") << "text/uri-list" << QByteArray("\r\n");
}

// The owner hears of the drop all the same, and decides what it answers.
void NotchDropViewsTest::dropWithNothingReadable()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    // The view still calls the drop callback with an empty list, and the refusal comes from this
    // answer.
    m_answer = false;
    const auto data = mimeData(format, bytes);
    Drag drag(m_window.get(), data.get());
    QCOMPARE(drag.dropAt(onBody), Qt::IgnoreAction);
    QCOMPARE(m_events, (QStringList{"body entered", "body drop []", "body exited"}));
}

void NotchDropViewsTest::pointerArea_data()
{
    QTest::addColumn<bool>("providersInstalled");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QRectF>("area");
    const QRectF compact(85, 0, 210, 32);
    QTest::newRow("collapsed: the compact notch only") << true << false << compact;
    QTest::newRow("expanded: the whole panel") << true << true << QRectF(0, 0, 380, 210);
    // With no providers installed, the view reports an empty rect.
    QTest::newRow("before the controller installs anything: nothing") << false << false << QRectF();
}

void NotchDropViewsTest::pointerArea()
{
    QFETCH(bool, providersInstalled);
    QFETCH(bool, expanded);
    QFETCH(QRectF, area);
    if (providersInstalled) {
        // The view asks these callbacks each time pointerArea is called, so expansion decides
        // between the compact rect and the whole 380 x 210 panel.
        m_notch->isExpandedProvider = [expanded] { return expanded; };
        m_notch->compactRectProvider = [] { return QRectF(85, 0, 210, 32); };
    } else {
        // A fresh view made in C++ has none of the providers that the QML-built one gets here; the
        // content item owns it, so the window's teardown deletes it.
        m_notch = new NotchDropView(m_window->contentItem());
        m_notch->setSize(QSizeF(380, 210));
    }
    QCOMPARE(m_notch->pointerArea(), area);
}

QTEST_MAIN(NotchDropViewsTest)
#include "tst_notchdropviews.moc"
