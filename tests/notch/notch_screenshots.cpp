// Shows the notch in each of its looks on the current display and saves each as a PNG file in
// the folder given, the panel's frame laid over a plain desktop through the window's mask as a
// compositing desktop shows it:
//   notch_screenshots <folder>
// scripts/notch-screenshots runs it on a virtual X display.
#include "NotchFixture.h"
#include "accounts/AuthManager.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "support/AwaitTask.h"
#include "support/WindowDrag.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTextStream>

namespace {

// What lies behind the notch on a desktop: a soft gradient under a dark top bar.
void paintDesktop(QPainter &painter, const QRect &screen)
{
    QLinearGradient sky(0, screen.top(), 0, screen.bottom());
    sky.setColorAt(0, QColor(0x8a, 0xa9, 0xcf));
    sky.setColorAt(1, QColor(0xdf, 0xe7, 0xf1));
    painter.fillRect(screen, sky);
    painter.fillRect(QRect(screen.topLeft(), QSize(screen.width(), 28)), QColor(0x1f, 0x20, 0x23));
}

class Shooter
{
public:
    Shooter(NotchFixture &notch, QString folder)
        : m_notch(notch)
        , m_folder(std::move(folder))
    {
    }

    // Saves the panel as the screen shows it, over a desktop, once the notch has settled.
    bool shoot(const QString &name)
    {
        if (!m_notch.waitUntilSettled())
            return fail(name + QStringLiteral(": the notch did not settle"));
        QTest::qWait(300); // images and symbols finish drawing
        QQuickWindow *panel = m_notch.panel();
        const QImage drawn = panel->grabWindow();
        const QRect area = panel->geometry().adjusted(-60, 0, 60, 20);
        QImage shot(area.size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&shot);
            painter.translate(-area.topLeft());
            paintDesktop(painter, panel->screen()->geometry());
            // Only the notch and its shadow are seen; the rest lets the desktop through.
            painter.setClipRegion(m_notch.controller().inputRegion().translated(panel->position()));
            painter.drawImage(panel->position(), drawn);
        }
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (!shot.save(path))
            return fail(QStringLiteral("cannot write ") + path);
        QTextStream(stdout) << path << '\n';
        return true;
    }

    bool fail(const QString &why)
    {
        QTextStream(stderr) << why << '\n';
        return false;
    }

private:
    NotchFixture &m_notch;
    QString m_folder;
};

bool shootAll(NotchFixture &notch, Shooter &shooter)
{
    NotchViewModel &vm = notch.vm();
    QQuickWindow *panel = notch.panel();
    const QPoint onNotch(NotchPlacement::panelWidth / 2, 16);
    const QPoint onCard(330, 160);

    if (!shooter.shoot(QStringLiteral("notch-collapsed")))
        return false;

    vm.setIsHovering(true);
    if (!shooter.shoot(QStringLiteral("notch-sign-in")))
        return false;
    vm.setIsHovering(false);

    if (const QString failure = notch.signIn(); !failure.isEmpty())
        return shooter.fail(failure);
    QMimeData photo;
    photo.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/me/Pictures/beach.jpg"))});
    {
        TestSupport::WindowDrag drag(panel, &photo);
        drag.moveTo(onNotch);
        drag.moveTo(onCard);
        if (!shooter.shoot(QStringLiteral("notch-drop-invitation")))
            return false;
        drag.leave();
    }
    // Closed again before the zones come, so that the next drag finds them laid out.
    if (!QTest::qWaitFor([&vm] { return !vm.isExpanded(); }) || !notch.waitUntilSettled())
        return shooter.fail(QStringLiteral("the card did not close"));

    QStringList pins;
    pins.append(notch.addProject(QStringLiteral("Holiday"), {{"color", "#FF9F0A"}}));
    pins.append(notch.addProject(QStringLiteral("recipes"), {{"color", "#30D158"}}));
    pins.append(notch.addProject(QStringLiteral("Work"), {{"color", "#0A84FF"}}));
    if (pins.contains(QString()))
        return shooter.fail(QStringLiteral("cannot add the projects"));
    notch.pin(pins);
    {
        TestSupport::WindowDrag drag(panel, &photo);
        drag.moveTo(onNotch);
        if (!notch.waitUntilSettled())
            return shooter.fail(QStringLiteral("the card did not open"));
        drag.moveTo(NotchFixture::centreOf(notch.item(QStringLiteral("zone-") + pins.at(1))));
        if (!shooter.shoot(QStringLiteral("notch-zones")))
            return false;
        drag.leave();
    }

    vm.setIsHovering(true);
    vm.setPhase(Phase::uploading(1, 3));
    if (!shooter.shoot(QStringLiteral("notch-saving")))
        return false;
    vm.setPhase(Phase::success(QStringLiteral("Saved to stowy")));
    if (!shooter.shoot(QStringLiteral("notch-saved")))
        return false;
    vm.setPhase(Phase::waiting(QStringLiteral("Saved 2, 1 waiting")));
    if (!shooter.shoot(QStringLiteral("notch-waiting")))
        return false;
    vm.setPhase(Phase::failure(QStringLiteral("Couldn't save"))
                    .withDetail(QStringLiteral("Only images, videos and links are supported.")));
    if (!shooter.shoot(QStringLiteral("notch-failed")))
        return false;
    // A server's reason with markup in it, shown as the characters it is made of.
    vm.setPhase(Phase::failure(QStringLiteral("Couldn't save"))
                    .withDetail(QStringLiteral(
                        "<img src=\"http://127.0.0.1:9/x.png\"><b>Server down</b>")));
    return shooter.shoot(QStringLiteral("screenshots/error-markup-as-text"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString folder = QApplication::arguments().value(1);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        QTextStream(stderr) << "usage: notch_screenshots <folder>\n";
        return 2;
    }
    NotchFixture notch;
    if (!notch.failure().isEmpty()) {
        QTextStream(stderr) << notch.failure() << '\n';
        return 1;
    }
    Shooter shooter(notch, folder);
    return shootAll(notch, shooter) ? 0 : 1;
}
