#include "registry_color_scheme.h"

#include "shell_log.h"

#include <QWinEventNotifier>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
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
    // A watch ends with each change it reports. It is armed again on the same handle: Windows
    // signals a watched key's event when the key is closed, which would wake this up again at
    // once (Wine does not).
    if (m_watched) {
        const LSTATUS status = ::RegNotifyChangeKeyValue(
            static_cast<HKEY>(m_watched), m_watchedPath != m_subKey,
            REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, m_event, TRUE);
        // Unless the key was deleted, or the one missing before has been made meanwhile.
        HKEY key = nullptr;
        const bool keyAppeared =
            m_watchedPath != m_subKey && ::RegOpenKeyExW(HKEY_CURRENT_USER, wide(m_subKey), 0,
                                                         KEY_NOTIFY, &key) == ERROR_SUCCESS;
        if (key)
            ::RegCloseKey(key);
        if (status == ERROR_SUCCESS && !keyAppeared)
            return;
    }
    closeWatched();

    // Where the key is missing (a fresh profile), its nearest parent is watched with all below
    // it, so that the key's creation counts as a change too.
    QString path = m_subKey;
    for (;;) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, KEY_NOTIFY, &key) == ERROR_SUCCESS) {
            m_watched = key;
            m_watchedPath = path;
            break;
        }
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0) {
            qCDebug(lcShell) << "the theme setting is read once: no key to watch";
            return;
        }
        path.truncate(cut);
    }
    const LSTATUS status = ::RegNotifyChangeKeyValue(
        static_cast<HKEY>(m_watched), m_watchedPath != m_subKey,
        REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, m_event, TRUE);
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
