// Reading what another program writes into a pipe without waiting for it: all of it once the
// writer closes its end, nothing when the writer takes too long, and the event loop answering
// all the while.
#include "support/TestSupport.h"
#include "wayland/PipeReader.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <thread>
#include <unistd.h>

namespace {

// A pipe whose writing end a thread of its own writes into, chunk by chunk with pauses, as a
// slow source does; it closes the end once all is written, unless told to keep it open.
class SlowWriter
{
public:
    SlowWriter(QByteArray data, int chunkSize, std::chrono::milliseconds pause,
               bool closeWhenDone = true)
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            qFatal("no pipe");
        m_readEnd = ends[0];
        m_thread = std::thread([=, data = std::move(data)] {
            for (qsizetype at = 0; at < data.size(); at += chunkSize) {
                const qsizetype size = std::min<qsizetype>(chunkSize, data.size() - at);
                if (write(ends[1], data.constData() + at, size_t(size)) != size)
                    break;
                std::this_thread::sleep_for(pause);
            }
            if (!closeWhenDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            close(ends[1]);
        });
    }
    ~SlowWriter() { m_thread.join(); }
    int readEnd() const { return m_readEnd; }

private:
    int m_readEnd = -1;
    std::thread m_thread;
};

constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

QByteArray bytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i * 7 % 251);
    return data;
}

} // namespace

class tst_PipeReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAllThatIsWritten_data();
    void readsAllThatIsWritten();
    void givesNothingWhenTheWriterTakesTooLong();
    void stopsReadingPastTheMostBytes_data();
    void stopsReadingPastTheMostBytes();
    void closesThePipeWhenDeletedEarly();
};

void tst_PipeReader::readsAllThatIsWritten_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("nothing") << QByteArray() << 1;
    QTest::newRow("a URI list in one go") << QByteArray("file:///tmp/a.png\r\n") << 64;
    QTest::newRow("one byte at a time") << QByteArray("https://example.com/") << 1;
    // More than the pipe holds and than one read takes: the writer waits for the reader.
    QTest::newRow("a large picture") << bytes(3 * 1024 * 1024 + 17) << 200000;
}

void tst_PipeReader::readsAllThatIsWritten()
{
    QFETCH(QByteArray, data);
    QFETCH(int, chunkSize);
    SlowWriter writer(data, chunkSize, std::chrono::milliseconds(5));
    // The event loop goes on while the writer is slow.
    QTimer tick;
    int ticks = 0;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(1);

    PipeReader reader(writer.readEnd(), 10000, noLimit);
    QSignalSpy finished(&reader, &PipeReader::finished);
    QVERIFY(!reader.isFinished());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toByteArray(), data);
    QVERIFY(reader.isFinished());
    if (data.size() > 1)
        QVERIFY(ticks > 0);
    // The end is said once.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
}

void tst_PipeReader::givesNothingWhenTheWriterTakesTooLong()
{
    SlowWriter writer("file:///tmp/a.png\r\n", 4, std::chrono::milliseconds(1), false);
    PipeReader reader(writer.readEnd(), 300, noLimit);
    QSignalSpy finished(&reader, &PipeReader::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toByteArray(), QByteArray());
    QVERIFY(reader.isFinished());
}

void tst_PipeReader::stopsReadingPastTheMostBytes_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("read");
    constexpr qsizetype most = 256 * 1024;
    QTest::newRow("the most") << most << true;
    QTest::newRow("one byte more") << most + 1 << false;
    // Far more than the pipe holds: the writer is cut off rather than read to its end.
    QTest::newRow("a flood") << 64 * most << false;
}

// A writer that writes more than the most is not read to its end: the reading stops there, ends
// with nothing and says so once.
void tst_PipeReader::stopsReadingPastTheMostBytes()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, read);
    // The cut-off writer learns of it from a failed write, not from a signal.
    signal(SIGPIPE, SIG_IGN);
    const QByteArray data = bytes(size);
    TestSupport::StderrCapture capture;
    QByteArray received;
    int ends = 0;
    {
        SlowWriter writer(data, 65536, std::chrono::milliseconds(1));
        PipeReader reader(writer.readEnd(), 10000, 256 * 1024);
        connect(&reader, &PipeReader::finished, this, [&](const QByteArray &finished) {
            received = finished;
            ++ends;
        });
        QVERIFY(QTest::qWaitFor([&reader] { return reader.isFinished(); }, 10000));
    }
    const QByteArray log = capture.finish();
    QCOMPARE(ends, 1);
    QCOMPARE(received, read ? data : QByteArray());
    QCOMPARE(log.count("stowy: refused dropped data larger than 262144 bytes"), read ? 0 : 1);
}

// A reader that goes before the writer is done leaves the writer no one to write to.
void tst_PipeReader::closesThePipeWhenDeletedEarly()
{
    int ends[2];
    QVERIFY(pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0);
    {
        PipeReader reader(ends[0], 10000, noLimit);
        QCOMPARE(write(ends[1], "a", 1), ssize_t(1));
        QTest::qWait(20);
    }
    signal(SIGPIPE, SIG_IGN);
    errno = 0;
    QCOMPARE(write(ends[1], "b", 1), ssize_t(-1));
    QCOMPARE(errno, EPIPE);
    close(ends[1]);
}

QTEST_GUILESS_MAIN(tst_PipeReader)
#include "tst_pipereader.moc"
