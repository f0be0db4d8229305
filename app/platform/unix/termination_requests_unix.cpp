/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit run by the event loop. The handler puts
 * the signal's number into a pipe, a socket notifier wakes on the read end, and its slot calls
 * quitApplication() outside signal context. The write end is a process-wide global, so one Watch
 * at a time can be active; a second logs a warning and stays inert.
 */
#include "termination_requests.h"

#include "shell_log.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::array Requests{SIGTERM, SIGINT, SIGHUP};

// A signal handler may do next to nothing: it writes the signal's number into a pipe, and the
// event loop reads it from there. Process-wide, as the handlers are.
int g_requestWriteEnd = -1;

extern "C" void onTerminationRequest(int signal)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe holds requests enough already.
    [[maybe_unused]] const ssize_t written = ::write(g_requestWriteEnd, &number, 1);
    errno = savedErrno;
}

bool makeRequestPipe(int ends[2])
{
    if (::pipe(ends) != 0)
        return false;
    // Non-blocking at both ends: the handler cannot stall on a full pipe, and the draining loop
    // stops once the pipe is empty.
    for (int i = 0; i < 2; ++i) {
        ::fcntl(ends[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(ends[i], F_SETFL, ::fcntl(ends[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

class TerminationRequests::Watch
{
public:
    explicit Watch(TerminationRequests &owner)
    {
        if (g_requestWriteEnd >= 0) {
            qCWarning(lcShell) << "termination signals are watched already";
            return;
        }
        if (!makeRequestPipe(m_pipe)) {
            qCWarning(lcShell) << "cannot watch termination signals:" << std::strerror(errno);
            return;
        }
        // Set before any handler is installed, as a signal may arrive right after.
        g_requestWriteEnd = m_pipe[1];
        m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &owner, [this, &owner] {
            unsigned char number = 0;
            // Empties the pipe, so several signals received together lead to one quit.
            while (::read(m_pipe[0], &number, 1) == 1)
                qCDebug(lcShell) << "ending on signal" << number;
            owner.quitApplication();
        });
        for (std::size_t i = 0; i < Requests.size(); ++i) {
            struct sigaction current = {};
            // One ignored from the start was meant to be: nohup, or a shell's background job.
            if (::sigaction(Requests[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
                continue;
            struct sigaction action = {};
            action.sa_handler = onTerminationRequest;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            m_installed[i] = ::sigaction(Requests[i], &action, &m_previous[i]) == 0;
        }
    }

    ~Watch()
    {
        // Handlers go back before the pipe closes, so none writes to a closed descriptor. A signal
        // skipped as ignored, such as SIGHUP (index 2) under nohup, has m_installed[2] false and
        // is left alone.
        for (std::size_t i = 0; i < Requests.size(); ++i) {
            if (m_installed[i])
                ::sigaction(Requests[i], &m_previous[i], nullptr);
        }
        m_notifier.reset();
        // Without a pipe of its own, this Watch must not clear the global, which may belong to
        // another.
        if (m_pipe[0] < 0)
            return;
        g_requestWriteEnd = -1;
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }

    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

private:
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, Requests.size()> m_previous = {};
    std::array<bool, Requests.size()> m_installed = {};
};

TerminationRequests::TerminationRequests(QObject *parent)
    : QObject(parent)
    , m_watch(std::make_unique<Watch>(*this))
{}

TerminationRequests::~TerminationRequests() = default;
