#include "accounts/BrowserOpener.h"

#include "common/Log.h"

#include <QPointer>
#include <QProcess>

bool BrowserOpener::open(const QUrl &url)
{
    // Not a child: xdg-open may run the browser itself and must not be killed with this object.
    auto *process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(
        process, &QProcess::finished, process,
        [self = QPointer(this), process, url](int exitCode, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status == QProcess::NormalExit && exitCode == 0)
                return;
            // The URL carries a code challenge, not a secret; it is left out all
            // the same.
            stowyLog(QStringLiteral("xdg-open could not open the sign-in page (exit "
                                    "status %1)")
                         .arg(exitCode));
            if (self)
                Q_EMIT self->failed(url);
        });
    process->start();
    if (!process->waitForStarted()) {
        stowyLog(QStringLiteral("cannot run xdg-open: ") + process->errorString());
        delete process;
        return false;
    }
    return true;
}
