// The settings file, as whatever bytes it holds; read the way the app reads it at start.
#include "FuzzInput.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir *scratch = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    scratch = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name for every input: QSettings caches what it read of a file by its name, size
    // and time stamp, which two inputs may share.
    static int run = 0;
    const QString path = scratch->filePath(QStringLiteral("stowy-%1.conf").arg(++run));
    const QByteArray bytes = FuzzInput::bytes(data, size);
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    {
        SettingsStore store(std::make_unique<QSettings>(path, QSettings::IniFormat),
                            LoginItem(scratch->filePath(QStringLiteral("autostart"))));
        store.pinnedProjectIds();
    }
    // Reading alone never rewrites the file.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    FuzzInput::require(file.readAll() == bytes, "reading the settings leaves the file as it was");
    file.remove();
    return 0;
}
