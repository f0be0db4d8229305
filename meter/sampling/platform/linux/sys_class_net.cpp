#include "sys_class_net.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <charconv>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The kernel's interface types (ARPHRD_LOOPBACK, ARPHRD_PPP) as sysfs prints them.
constexpr QByteArrayView LoopbackType = "772";
constexpr QByteArrayView PppType = "512";

// The first bytes of a small file with white space trimmed; nullopt when it cannot be read.
std::optional<QByteArray> readSmallFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[64];
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return QByteArray(buffer, qsizetype(got)).trimmed();
}

} // namespace

SysClassNet::SysClassNet(const QString &root)
{
    const QString separator = root.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    m_sysClassNet =
        QFile::encodeName(root + separator + QStringLiteral("sys/class/net/")).toStdString();
}

const char *SysClassNet::pathOf(QByteArrayView name, const char *file) const
{
    m_path.assign(m_sysClassNet);
    m_path.append(name.data(), std::size_t(name.size()));
    m_path.append(file);
    return m_path.c_str();
}

SysClassNet::Kind SysClassNet::kind(QByteArrayView name) const
{
    const bool deviceBacked = ::access(pathOf(name, "/device"), F_OK) == 0;
    // The type tells loopback whatever it is called; without it, the name is all there is.
    const std::optional<QByteArray> type = readSmallFile(pathOf(name, "/type"));
    if (type ? *type == LoopbackType : name == QByteArrayView("lo"))
        return Kind::Loopback;
    if (deviceBacked || (type && *type == PppType))
        return Kind::Adapter;
    return Kind::Other;
}

int SysClassNet::index(QByteArrayView name) const
{
    const std::optional<QByteArray> text = readSmallFile(pathOf(name, "/ifindex"));
    if (!text)
        return UnknownIndex;
    int value = UnknownIndex;
    const char *const end = text->constData() + text->size();
    const auto [stop, error] = std::from_chars(text->constData(), end, value);
    if (error != std::errc() || stop != end || value <= 0)
        return UnknownIndex;
    return value;
}
