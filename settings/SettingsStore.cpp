#include "settings/SettingsStore.h"

#include "common/Log.h"

#include <QFileInfo>
#include <optional>

namespace {

const QString notchEnabledKey = QStringLiteral("notchEnabled");
const QString notchPositionKey = QStringLiteral("notchPosition");
const QString openAppAfterSaveKey = QStringLiteral("openAppAfterSave");
const QString pinnedProjectIdsKey = QStringLiteral("pinnedProjectIds");
const QString pinnedIdKey = QStringLiteral("id");

// Reads a Boolean the way a preferences store does: true, false, numbers and their texts count.
// Nothing when there is no value or it is none of those.
std::optional<bool> readBool(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        if (isNumber)
            return number != 0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The stored names of the notch's positions, in the order of NotchPosition.
const QStringList notchPositionNames{QStringLiteral("centre"), QStringLiteral("left"),
                                     QStringLiteral("right"), QStringLiteral("overTopPanel")};

// A text that names a position counts; anything else, or no value, is the centre.
NotchPosition readNotchPosition(const QSettings &settings)
{
    const QVariant value = settings.value(notchPositionKey);
    const qsizetype index = value.typeId() == QMetaType::QString
        ? notchPositionNames.indexOf(value.toString().trimmed())
        : -1;
    return index < 0 ? NotchPosition::Centre : NotchPosition(index);
}

// The pinned ids are a settings array, so a list of one id reads back as a list; a plain value
// under the key is not an array and reads as the empty list, as does an array with an entry
// that is not a text (then unreadable is set).
QStringList readPinnedIds(QSettings &settings, bool *unreadable)
{
    QStringList ids;
    if (settings.contains(pinnedProjectIdsKey)) {
        *unreadable = true;
        return ids;
    }
    const int count = settings.beginReadArray(pinnedProjectIdsKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QVariant id = settings.value(pinnedIdKey);
        if (id.typeId() != QMetaType::QString) {
            ids.clear();
            *unreadable = true;
            break;
        }
        ids.append(id.toString());
    }
    settings.endArray();
    return ids;
}

// One line for a settings file that could not be read whole, or has values of the wrong kind.
void logDamage(const QSettings &settings, const QStringList &unreadableKeys)
{
    if (settings.status() == QSettings::NoError && unreadableKeys.isEmpty())
        return;
    QStringList problems;
    if (settings.status() != QSettings::NoError)
        problems.append(QStringLiteral("it is not a settings file throughout"));
    if (!unreadableKeys.isEmpty())
        problems.append(QStringLiteral("unreadable values for %1")
                            .arg(unreadableKeys.join(QLatin1String(", "))));
    stowyLog(QStringLiteral("the settings file %1 is damaged (%2); what could not be read is at "
                            "its default, and the file is left as it is until a setting changes")
                 .arg(settings.fileName(), problems.join(QLatin1String("; "))));
}

void writePinnedIds(QSettings &settings, const QStringList &ids)
{
    settings.remove(pinnedProjectIdsKey);
    settings.beginWriteArray(pinnedProjectIdsKey, int(ids.size()));
    for (int i = 0; i < ids.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(pinnedIdKey, ids.at(i));
    }
    settings.endArray();
    settings.sync();
}

} // namespace

SettingsStore::SettingsStore(std::unique_ptr<QSettings> defaults, LoginItem loginItem,
                             QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_loginItem(std::move(loginItem))
{
    // The first start writes the notch's default; a file that is there is left as it is, also
    // one that lacks the key or cannot be read, until the user changes a setting.
    if (!QFileInfo::exists(m_defaults->fileName())) {
        m_defaults->setValue(notchEnabledKey, true);
        m_defaults->sync();
    }
    QStringList unreadable;
    const auto readBoolOr = [&](const QString &key, bool fallback) {
        const std::optional<bool> value = readBool(*m_defaults, key);
        if (!value && m_defaults->contains(key))
            unreadable.append(key);
        return value.value_or(fallback);
    };
    m_notchEnabled = readBoolOr(notchEnabledKey, true);
    m_openAppAfterSave = readBoolOr(openAppAfterSaveKey, false);
    m_notchPosition = readNotchPosition(*m_defaults);
    if (m_defaults->contains(notchPositionKey)
        && !notchPositionNames.contains(m_defaults->value(notchPositionKey).toString().trimmed()))
        unreadable.append(notchPositionKey);
    m_launchAtLogin = m_loginItem.status() == LoginItem::Status::Enabled;
    bool pinsUnreadable = false;
    m_pinnedProjectIds = readPinnedIds(*m_defaults, &pinsUnreadable);
    if (pinsUnreadable)
        unreadable.append(pinnedProjectIdsKey);
    logDamage(*m_defaults, unreadable);
}

std::unique_ptr<SettingsStore> SettingsStore::createDefault()
{
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QStringLiteral("stowy"), QStringLiteral("stowy"));
    return std::make_unique<SettingsStore>(std::move(settings), LoginItem());
}

void SettingsStore::setNotchEnabled(bool enabled)
{
    m_notchEnabled = enabled;
    Q_EMIT notchEnabledChanged();
    m_defaults->setValue(notchEnabledKey, enabled);
    m_defaults->sync();
}

void SettingsStore::setNotchPosition(NotchPosition position)
{
    m_notchPosition = position;
    Q_EMIT notchPositionChanged();
    m_defaults->setValue(notchPositionKey, notchPositionNames.value(qsizetype(position)));
    m_defaults->sync();
}

void SettingsStore::setOpenAppAfterSave(bool open)
{
    m_openAppAfterSave = open;
    Q_EMIT openAppAfterSaveChanged();
    m_defaults->setValue(openAppAfterSaveKey, open);
    m_defaults->sync();
}

void SettingsStore::setLaunchAtLogin(bool launch)
{
    m_launchAtLogin = launch;
    Q_EMIT launchAtLoginChanged();
    applyLaunchAtLogin(launch);
}

void SettingsStore::setPinnedProjectIds(const QStringList &ids)
{
    m_pinnedProjectIds = ids;
    Q_EMIT pinnedProjectIdsChanged();
    writePinnedIds(*m_defaults, ids);
}

void SettingsStore::togglePin(const QString &id)
{
    QStringList ids = m_pinnedProjectIds;
    const qsizetype index = ids.indexOf(id);
    if (index >= 0)
        ids.removeAt(index);
    else
        ids.append(id);
    setPinnedProjectIds(ids);
}

void SettingsStore::applyLaunchAtLogin(bool launch)
{
    const bool enabled = m_loginItem.status() == LoginItem::Status::Enabled;
    if (launch == enabled)
        return;
    QString errorText;
    const bool done
        = launch ? m_loginItem.registerItem(&errorText) : m_loginItem.unregisterItem(&errorText);
    if (!done)
        stowyLog(QStringLiteral("failed to update launch-at-login: ") + errorText);
}
