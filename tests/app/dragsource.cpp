// A window that starts a drag of the URLs it was given when it is pressed, as a file manager or
// a browser does, for tests that drag onto the notch for real:
//   dragsource X Y URL...
// It shows a 160 x 100 window at X, Y, prints "ready" once it is shown and, after a drag, how it
// ended. It stays until it is ended: the target reads the dragged data from it after the drop.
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
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %s\n", action == Qt::CopyAction ? "copy" : "nothing");
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    QList<QUrl> urls;
    for (const QString &argument : arguments.mid(3))
        urls.append(QUrl::fromUserInput(argument));
    DragSource source(urls);
    source.setWindowTitle(QStringLiteral("drag source"));
    source.setGeometry(arguments.at(1).toInt(), arguments.at(2).toInt(), 160, 100);
    source.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
