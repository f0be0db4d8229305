/*
 * Reads a whole file through a descriptor kept open between calls. Each read() first makes sure
 * the descriptor is usable, then fills the caller's buffer from offset 0 until end of file. A
 * failed read closes the descriptor, so the next call opens the path again.
 */
#include "proc_net_dev_file.h"

#include "sampling_log.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype InitialBufferBytes = 4096;

} // namespace

ProcNetDevFile::ProcNetDevFile(QByteArray path)
    : m_path(std::move(path))
{}

ProcNetDevFile::~ProcNetDevFile()
{
    close();
}

void ProcNetDevFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the file as closed, so that read() reopens it and a second close() does nothing.
    m_fd = -1;
}

bool ProcNetDevFile::read(QByteArray &text)
{
    // A file that has been removed (only ever a test's) is no longer the one at the path.
    struct stat status;
    if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || status.st_nlink == 0))
        close();
    if (m_fd < 0)
        m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        qCDebug(lcSampling) << "no reading from /proc/net/dev: cannot open:" << strerror(errno);
        return false;
    }
    // The whole allocation, kept from read to read; resizing within it costs nothing.
    text.resize(qMax(text.capacity(), InitialBufferBytes));
    qsizetype size = 0;
    for (;;) {
        // A full buffer must grow before the next read: asking for 0 bytes would return 0 and pass
        // for end of file. 4096 full bytes become 8192.
        if (size == text.size()) {
            if (size >= MaxBytes) {
                qCDebug(lcSampling)
                    << "no reading from /proc/net/dev: larger than" << MaxBytes << "bytes";
                return false;
            }
            text.resize(size * 2);
        }
        const qsizetype wanted = text.size() - size;
        const ssize_t got = ::pread(m_fd, text.data() + size, size_t(wanted), off_t(size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            qCDebug(lcSampling) << "no reading from /proc/net/dev: cannot read:" << strerror(errno);
            close();
            return false;
        }
        size += got;
        if (got == 0)
            break;
    }
    // Cuts off the unused rest of the buffer, which may hold bytes of an earlier read.
    text.truncate(size);
    return true;
}
