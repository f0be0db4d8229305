#include "child_output.h"

#include "sampling_log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe holds this much by default; reading more at once gains nothing.
constexpr qint64 PieceBytes = 64 * 1024;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

struct ChildOutput::Private
{
    explicit Private(ChildOutput &q)
        : q(q)
    {}

    ChildOutput &q;
    int readEnd = -1;
    int writeEnd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    // Reads until the pipe is empty or ends or the limit is passed; whether anything changed.
    bool read();
    void close()
    {
        notifier.reset();
        closeFd(readEnd);
        closeFd(writeEnd);
    }
};

bool ChildOutput::Private::read()
{
    bool changed = false;
    while (readEnd >= 0) {
        QByteArray &text = q.m_text;
        const qint64 size = text.size();
        text.resize(size + q.room(PieceBytes));
        const ssize_t got = ::read(readEnd, text.data() + size, size_t(text.size() - size));
        text.truncate(size + qMax<ssize_t>(got, 0));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            // The end: the child and all it started have closed it, or it broke.
            close();
            break;
        }
        changed = true;
        if (q.pastLimit())
            close();
    }
    return changed;
}

ChildOutput::ChildOutput(qint64 limit, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(*this))
    , m_limit(limit)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        qCDebug(lcSampling) << "no pipe for a child's output:" << strerror(errno);
        return;
    }
    d->readEnd = ends[0];
    d->writeEnd = ends[1];
    m_made = true;
    // Neither end may leak into a child as it is; the child gets a copy of the write end as its
    // standard output.
    for (int fd : ends)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(d->readEnd, F_SETFL, ::fcntl(d->readEnd, F_GETFL) | O_NONBLOCK);
}

ChildOutput::~ChildOutput()
{
    d->close();
}

qintptr ChildOutput::childEnd() const
{
    return d->writeEnd;
}

void ChildOutput::childStarted()
{
    closeFd(d->writeEnd);
    if (d->readEnd < 0)
        return;
    d->notifier = std::make_unique<QSocketNotifier>(d->readEnd, QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (d->read())
            emit arrived();
    });
}

void ChildOutput::drain()
{
    if (d->read())
        emit arrived();
}

void ChildOutput::stop()
{
    d->close();
    m_text = QByteArray();
}
