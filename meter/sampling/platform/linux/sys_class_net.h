#pragma once

#include <QByteArrayView>
#include <QString>

#include <string>

// What sysfs tells of a network interface, asked by its name under a root's sys/class/net/.
// Each question reads sysfs anew: an interface may have been renamed, or another may have taken
// its name, since the last one.
class SysClassNet final
{
public:
    enum class Kind : quint8 {
        Other,    // a bridge, veth, tun, VPN or other link of software
        Adapter,  // backed by a device, or a PPP link, which a modem on a serial line brings up
        Loopback, // by its type, whatever its name; by its name where sysfs has no type
    };

    // Where the kernel has no index for an interface, or sysfs does not say.
    static constexpr int UnknownIndex = 0;

    // root holds sys/class/net: "/" on a real host, a fixture tree in tests.
    explicit SysClassNet(const QString &root);

    Kind kind(QByteArrayView name) const;
    // The kernel's index of the interface of that name now (ifindex): an interface keeps it
    // while it lives, whatever it is called.
    int index(QByteArrayView name) const;

private:
    // The path of a file in the interface's folder, as the bytes a path is made of: a name that
    // is not UTF-8 would not survive a trip through a QString.
    const char *pathOf(QByteArrayView name, const char *file) const;

    std::string m_sysClassNet;
    mutable std::string m_path;
};
