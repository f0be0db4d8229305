#include "child_output.h"

#include "sampling_log.h"

#include <QRandomGenerator>
#include <QString>
#include <QWinEventNotifier>

#include <utility>

#include <windows.h>

namespace {

// Reading more at once gains nothing; it is also the size asked for the pipe's buffer.
constexpr DWORD PieceBytes = 64 * 1024;

void closeHandle(HANDLE &handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// Qt's notifier hears of its event on a thread-pool thread and posts to itself from there. Wine
// may still run that callback when it has seen the event signalled just as the notifier stopped
// waiting, so a notifier deleted right after its event was signalled can be posted to after it
// is gone. A notifier is therefore let go only once it has delivered a signal, after which
// nothing of its wait is left running: with its event signalled, that comes at once.
void retire(QWinEventNotifier *notifier, HANDLE event)
{
    QObject::connect(notifier, &QWinEventNotifier::activated, notifier, [notifier, event] {
        // The wait is over: disabled, it is not set again.
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::CloseHandle(event);
    });
    ::SetEvent(event);
}

} // namespace

// A named pipe, as anonymous ones cannot be read asynchronously: this end reads with overlapped
// I/O, its event watched by the event loop; the child's end is an ordinary handle that its
// children inherit. The name is unguessable and taken only if nobody holds it yet, and the pipe
// takes no client from another machine.
struct ChildOutput::Private
{
    explicit Private(ChildOutput &q)
        : q(q)
    {}

    ChildOutput &q;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE child = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped = {};
    // Owns the event once made: see retire().
    QWinEventNotifier *notifier = nullptr;
    // Where a read under way puts its bytes; it must outlive the read.
    QByteArray piece;
    bool pending = false;

    enum class Read { Done, UnderWay, Ended };

    void take(DWORD got);
    // One read, taken if it is done at once.
    Read start();
    // Starts reads until one stays under way or the pipe ends or the limit is passed.
    bool readOn();
    // One read of what the pipe is known to hold, waited for.
    bool readHeld();
    bool finishPending(bool wait);
    void cancel();
    void close();
};

void ChildOutput::Private::take(DWORD got)
{
    q.m_text.append(piece.constData(), qsizetype(got));
    if (q.pastLimit())
        close();
}

ChildOutput::Private::Read ChildOutput::Private::start()
{
    DWORD got = 0;
    if (::ReadFile(pipe, piece.data(), DWORD(q.room(PieceBytes)), &got, &overlapped)) {
        take(got);
        return Read::Done;
    }
    if (::GetLastError() == ERROR_IO_PENDING) {
        pending = true;
        return Read::UnderWay;
    }
    // The end: the child and all it started have closed it, or it broke.
    close();
    return Read::Ended;
}

bool ChildOutput::Private::readOn()
{
    bool changed = false;
    while (pipe != INVALID_HANDLE_VALUE && !pending)
        changed = start() == Read::Done || changed;
    return changed;
}

bool ChildOutput::Private::readHeld()
{
    switch (start()) {
    case Read::Done:
        return true;
    case Read::UnderWay:
        return finishPending(true);
    case Read::Ended:
        break;
    }
    return false;
}

bool ChildOutput::Private::finishPending(bool wait)
{
    if (!pending)
        return false;
    DWORD got = 0;
    if (::GetOverlappedResult(pipe, &overlapped, &got, wait)) {
        pending = false;
        take(got);
        return true;
    }
    if (::GetLastError() == ERROR_IO_INCOMPLETE)
        return false;
    pending = false;
    close();
    return false;
}

void ChildOutput::Private::cancel()
{
    if (!pending)
        return;
    // The read must be over before its buffer goes.
    ::CancelIoEx(pipe, &overlapped);
    DWORD got = 0;
    ::GetOverlappedResult(pipe, &overlapped, &got, TRUE);
    pending = false;
}

void ChildOutput::Private::close()
{
    // The cancelled read is over before its notifier goes, which may be from inside its signal.
    cancel();
    if (notifier) {
        QObject::disconnect(notifier, nullptr, &q, nullptr);
        retire(std::exchange(notifier, nullptr), std::exchange(event, nullptr));
    }
    closeHandle(pipe);
    closeHandle(child);
}

ChildOutput::ChildOutput(qint64 limit, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(*this))
    , m_limit(limit)
{
    const QString name =
        QStringLiteral("\\\\.\\pipe\\net-vantrel-%1-%2")
            .arg(::GetCurrentProcessId())
            .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const auto wideName = reinterpret_cast<const wchar_t *>(name.utf16());
    d->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!d->event) {
        qCDebug(lcSampling) << "no event for a child's output, error" << ::GetLastError();
        return;
    }
    d->overlapped.hEvent = d->event;
    d->pipe = ::CreateNamedPipeW(
        wideName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        PieceBytes, 0, nullptr);
    if (d->pipe == INVALID_HANDLE_VALUE) {
        qCDebug(lcSampling) << "no pipe for a child's output, error" << ::GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    d->child = ::CreateFileW(wideName, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (d->child == INVALID_HANDLE_VALUE) {
        qCDebug(lcSampling) << "cannot open the pipe for a child's output, error"
                            << ::GetLastError();
        d->close();
        return;
    }
    d->piece.resize(PieceBytes);
    m_made = true;
}

ChildOutput::~ChildOutput()
{
    d->close();
    if (d->event)
        ::CloseHandle(d->event);
}

qintptr ChildOutput::childEnd() const
{
    return reinterpret_cast<qintptr>(d->child);
}

void ChildOutput::childStarted()
{
    closeHandle(d->child);
    if (d->pipe == INVALID_HANDLE_VALUE)
        return;
    d->notifier = new QWinEventNotifier(d->event);
    connect(d->notifier, &QWinEventNotifier::activated, this, [this] {
        const bool finished = d->finishPending(false);
        if (d->readOn() || finished)
            emit arrived();
    });
    if (d->readOn())
        emit arrived();
}

void ChildOutput::drain()
{
    // A read under way has taken whatever came; with none, what the pipe holds is read at once.
    bool changed = d->finishPending(false);
    DWORD available = 0;
    while (!d->pending && d->pipe != INVALID_HANDLE_VALUE &&
           ::PeekNamedPipe(d->pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0)
        changed = d->readHeld() || changed;
    changed = d->readOn() || changed;
    if (changed)
        emit arrived();
}

void ChildOutput::stop()
{
    d->close();
    m_text = QByteArray();
}
