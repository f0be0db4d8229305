#include "child_process_tree.h"

#include "child_output.h"
#include "sampling_log.h"

#include <QProcess>

#include <utility>

#include <windows.h>

// The child runs in a job object of its own, which everything it starts joins unless the job
// lets it break away, and this one does not. Terminating the job kills the tree, and so does
// closing it, even when this process dies without cleaning up.
//
// A child put in the job only after it has run could start a process outside it first, so it is
// created suspended and resumed once it is in the job. Qt (6.4) does not resume it; the child's
// thread handle comes from Qt's own PROCESS_INFORMATION, which Qt hands to the arguments
// modifier and keeps until it reaps the child.
struct ChildProcessTree::Private
{
    QProcess &process;
    // Null when no job could be made: the child then runs alone, and only it is killed.
    HANDLE job = nullptr;
    // Qt's record of the child being created; looked at only inside start().
    PROCESS_INFORMATION *created = nullptr;
    // What the child is to have as its standard output while it starts.
    HANDLE output = INVALID_HANDLE_VALUE;
};

ChildProcessTree::ChildProcessTree(QProcess &process)
    : d(std::make_unique<Private>(Private{process}))
{
    Private *state = d.get();
    process.setCreateProcessArgumentsModifier([state](QProcess::CreateProcessArguments *arguments) {
        // Qt hands every child its standard handles and lets it inherit them.
        if (state->output != INVALID_HANDLE_VALUE)
            arguments->startupInfo->hStdOutput = state->output;
        if (state->job) {
            arguments->flags |= CREATE_SUSPENDED;
            state->created = arguments->processInformation;
        }
    });

    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        qCDebug(lcSampling) << "no job object for a child, error" << ::GetLastError();
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits))) {
        qCDebug(lcSampling) << "cannot set up a job object for a child, error" << ::GetLastError();
        ::CloseHandle(job);
        return;
    }
    d->job = job;
}

ChildProcessTree::~ChildProcessTree()
{
    kill();
    // The modifier points at this tree.
    d->process.setCreateProcessArgumentsModifier({});
    if (d->job)
        ::CloseHandle(d->job);
}

void ChildProcessTree::start(const QString &program, const QStringList &arguments,
                             ChildOutput &output)
{
    d->created = nullptr;
    d->output = reinterpret_cast<HANDLE>(output.childEnd());
    d->process.start(program, arguments);
    d->output = INVALID_HANDLE_VALUE;
    output.childStarted();
    PROCESS_INFORMATION *const created = std::exchange(d->created, nullptr);
    // After a failed start Qt has freed its record already.
    if (!created || d->process.state() == QProcess::NotRunning)
        return;

    if (!::AssignProcessToJobObject(d->job, created->hProcess)) {
        // Only where jobs cannot nest: killing the read still kills the child itself.
        qCDebug(lcSampling) << "a child runs outside its job object, error" << ::GetLastError();
    }
    if (::ResumeThread(created->hThread) == DWORD(-1)) {
        qCDebug(lcSampling) << "cannot resume a child, error" << ::GetLastError();
        // It would only hang until its read times out.
        kill();
    }
}

void ChildProcessTree::kill()
{
    // The exit code is never read. Terminating a job that holds nothing any more does no harm,
    // and unlike a process id the job cannot come to stand for anyone else.
    if (d->job)
        ::TerminateJobObject(d->job, 1);
    d->process.kill();
}
