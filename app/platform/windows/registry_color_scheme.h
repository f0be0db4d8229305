#pragma once

#include "host_color_scheme.h"

#include <QString>

#include <memory>

class QWinEventNotifier;

// Windows' "apps use light theme" setting, a DWORD in the user's registry (0 dark; 1, any other
// number, or no such value, light), followed live: the registry signals an event whenever the
// key changes.
class RegistryColorScheme final : public HostColorScheme
{
    Q_OBJECT
public:
    // The setting's key, below HKEY_CURRENT_USER, and its value's name.
    static QString defaultKey();
    static QString valueName();

    explicit RegistryColorScheme(QString subKey = defaultKey(), QObject *parent = nullptr);
    ~RegistryColorScheme() override;

    Brightness brightness() const override { return m_brightness; }

private:
    void watch();
    void changed();
    void closeWatched();

    QString m_subKey;
    Brightness m_brightness = Brightness::Light;
    // The key's parent, or while it is missing its nearest ancestor that exists, watched with
    // all below it.
    QString m_watchedPath;
    Qt::HANDLE m_watched = nullptr;
    Qt::HANDLE m_event = nullptr;
    std::unique_ptr<QWinEventNotifier> m_notifier;
};
