#include "registry_color_scheme.h"

#include "shell_log.h"

#include <QWinEventNotifier>

#include <algorithm>

#include <windows.h>

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// The setting as it is now; light where it cannot be read as a DWORD.
Brightness readBrightness(const QString &subKey)
{
    DWORD value = 1;
    DWORD size = sizeof(value);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, wide(subKey), wide(RegistryColorScheme::valueName()),
                       RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS && value == 0 ? Brightness::Dark : Brightness::Light;
}

// The key above, "" for one right below HKEY_CURRENT_USER.
QString parentOf(const QString &subKey)
{
    return subKey.left(std::max<qsizetype>(subKey.lastIndexOf(QLatin1Char('\\')), 0));
}

bool keyExists(const QString &subKey)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide(subKey), 0, KEY_NOTIFY, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

} // namespace

QString RegistryColorScheme::defaultKey()
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
}

QString RegistryColorScheme::valueName()
{
    return QStringLiteral("AppsUseLightTheme");
}

RegistryColorScheme::RegistryColorScheme(QString subKey, QObject *parent)
    : HostColorScheme(parent)
    , m_subKey(std::move(subKey))
{
    // Auto-reset: each signal is one wake-up to look at the setting again.
    m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_event) {
        qCDebug(lcShell) << "the theme setting is read once: no event, error" << ::GetLastError();
    } else {
        m_notifier = std::make_unique<QWinEventNotifier>(m_event);
        connect(m_notifier.get(), &QWinEventNotifier::activated, this,
                &RegistryColorScheme::changed);
        watch();
    }
    // Armed first, so that a change made meanwhile is not missed.
    m_brightness = readBrightness(m_subKey);
}

RegistryColorScheme::~RegistryColorScheme()
{
    m_notifier.reset();
    closeWatched();
    if (m_event)
        ::CloseHandle(m_event);
}

void RegistryColorScheme::closeWatched()
{
    if (m_watched)
        ::RegCloseKey(static_cast<HKEY>(m_watched));
    m_watched = nullptr;
    m_watchedPath.clear();
}

void RegistryColorScheme::watch()
{
    // The key's parent is watched with all below it, which sees the value change and the key
    // itself made or removed (a fresh profile has none, and a removed key reports nothing of its
    // own); while the parent is missing too, its nearest ancestor that exists.
    const QString parent = parentOf(m_subKey);
    // A watch ends with each change it reports. It is armed again on the same handle: Windows
    // signals a watched key's event when the key is closed, which would wake this up again at
    // once (Wine does not). Unless what is watched is gone, or a closer key has been made.
    if (m_watched) {
        const LSTATUS status = ::RegNotifyChangeKeyValue(
            static_cast<HKEY>(m_watched), TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
            m_event, TRUE);
        if (status == ERROR_SUCCESS && (m_watchedPath == parent || !keyExists(parent)))
            return;
    }
    closeWatched();

    for (QString path = parent;; path = parentOf(path)) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, KEY_NOTIFY, &key) == ERROR_SUCCESS) {
            m_watched = key;
            m_watchedPath = path;
            break;
        }
        if (path.isEmpty()) {
            qCDebug(lcShell) << "the theme setting is read once: no key to watch";
            return;
        }
    }
    const LSTATUS status = ::RegNotifyChangeKeyValue(
        static_cast<HKEY>(m_watched), TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
        m_event, TRUE);
    if (status != ERROR_SUCCESS)
        qCDebug(lcShell) << "the theme setting is read once: cannot watch it, error" << status;
}

void RegistryColorScheme::changed()
{
    watch();
    const Brightness brightness = readBrightness(m_subKey);
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    emit brightnessChanged(m_brightness);
}
