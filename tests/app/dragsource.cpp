// A window that starts a drag of the URLs it was given when it is pressed, as a file manager or
// a browser does, for tests that drag onto the notch for real:
//   dragsource X Y URL-or-path...
// It shows a 160 x 100 window at X, Y (or one filling the screen for "full full"), prints "ready"
// once it is shown and, after a drag, how it ended. It stays until it is ended: the target reads
// the dragged data from it after the drop.
#include "support/DraggedUriList.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class DragSource : public QWidget
{
public:
    explicit DragSource(QByteArray uriList)
        : m_uriList(std::move(uriList))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new DraggedUriList(m_uriList);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %s\n", action == Qt::CopyAction ? "copy" : "nothing");
        std::fflush(stdout);
    }

private:
    QByteArray m_uriList;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    // URLs go as they were given, as a browser drags a link; paths become file URLs.
    QByteArray uriList;
    for (const QString &argument : arguments.mid(3)) {
        const bool isUrl = argument.contains(QLatin1String("://"));
        uriList += (isUrl ? argument.toUtf8() : QUrl::fromLocalFile(argument).toEncoded())
            + "\r\n";
    }
    DragSource source(uriList);
    source.setWindowTitle(QStringLiteral("drag source"));
    // "full" for X and Y: the whole screen, for Wayland, where a window has no say in its place.
    if (arguments.at(1) == QLatin1String("full")) {
        source.showFullScreen();
    } else {
        source.setGeometry(arguments.at(1).toInt(), arguments.at(2).toInt(), 160, 100);
        source.show();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
