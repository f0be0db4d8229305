#pragma once

#include <QByteArray>
#include <QDBusConnection>

#include <functional>

class QObject;

namespace SessionBus {

// Whether a bus at this address answers within timeoutMs: true as well where nothing is there
// to wait on (no address, no socket, a transport this does not look into), false only for a
// bus that takes the connection and then says nothing.
bool answers(const QByteArray &address, int timeoutMs);

// Calls onReady with a connection of this name to the session bus: at once where the bus
// answered at start (true), from the event loop once it answers where it did not (false). The
// connection is not connected where there is no bus. Never called once context is gone.
bool connect(const QString &name, QObject *context,
             std::function<void(const QDBusConnection &)> onReady);

} // namespace SessionBus
