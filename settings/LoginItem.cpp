/*
 * Writes, reads and removes the XDG autostart entry in the configured folder. status() scans the
 * entry's [Desktop Entry] group for keys that switch it off. registerItem() creates the folder and
 * writes the whole entry through a QSaveFile; unregisterItem() deletes it. The Exec line quotes
 * the executable path so that spaces and special characters survive both the Exec quoting and the
 * desktop-entry string escaping.
 */
#include "settings/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Quotes an argument for the Exec key of a desktop entry: inside double quotes, the characters
// '"', '`', '$' and '\' are escaped with a backslash, and '%' is doubled so that it is not read
// as a field code.
QString quotedExecArgument(const QString &argument)
{
    QString quoted;
    // Room for the two quotes; escapes may grow the text past this.
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        // The '%' was appended just above, so appending it again doubles it.
        if (c == QLatin1Char('%'))
            quoted += c;
    }
    quoted += QLatin1Char('"');
    // The desktop-entry format itself escapes backslashes in string values once more.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // Example: a"b%c becomes "a\"b%%c" in the loop, then "a\\"b%%c" once backslashes are doubled.
    return quoted;
}

// The entry counts as hidden when its [Desktop Entry] group sets Hidden=true or
// X-GNOME-Autostart-enabled=false. Keys in other groups, lines without '=', and any other value
// are ignored. Values are compared exactly, so "True" does not hide the entry.
bool isHiddenEntry(QFile &file)
{
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header turns tracking on or off, so keys under a later, different group
            // no longer count.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return true;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return true;
    }
    return false;
}

} // namespace

LoginItem::LoginItem(QString autostartDir, QString executable)
    : m_autostartDir(std::move(autostartDir))
    , m_executable(std::move(executable))
{
}

QString LoginItem::defaultAutostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1String("/autostart");
}

QString LoginItem::autostartArgument()
{
    return QStringLiteral("--autostart");
}

QString LoginItem::entryPath() const
{
    return m_autostartDir + QLatin1String("/stowy.desktop");
}

LoginItem::Status LoginItem::status() const
{
    QFile file(entryPath());
    // A missing or unreadable entry counts as not registered.
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    return isHiddenEntry(file) ? Status::NotRegistered : Status::Enabled;
}

bool LoginItem::registerItem(QString *errorText)
{
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(m_autostartDir)) {
        *errorText = QStringLiteral("cannot create %1").arg(m_autostartDir);
        return false;
    }
    // An empty executable means the running binary.
    const QString executable
        = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        *errorText = file.errorString();
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=stowy\n"
                                         "Comment=Drop zone for images, videos and links\n"
                                         "Exec=%1 %2\n"
                                         "Icon=stowy\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExecArgument(executable), autostartArgument());
    file.write(entry.toUtf8());
    // commit() also fails when an earlier write on the file failed, so its result covers the write
    // above.
    if (!file.commit()) {
        *errorText = file.errorString();
        return false;
    }
    return true;
}

bool LoginItem::unregisterItem(QString *errorText)
{
    QFile file(entryPath());
    // An absent entry counts as already removed: true, and errorText is left untouched.
    if (!file.exists())
        return true;
    if (!file.remove()) {
        *errorText = file.errorString();
        return false;
    }
    return true;
}
