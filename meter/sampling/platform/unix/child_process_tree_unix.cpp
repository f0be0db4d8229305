#include "child_process_tree.h"

#include "child_output.h"

#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// The child leads a process group of its own, which everything it starts joins unless it moves
// out on purpose; killing the group kills the tree.
struct ChildProcessTree::Private
{
    QProcess &process;
    // The group's id, the child's pid; 0 before start, after a failed start and once killed.
    pid_t group = 0;
    // What the child is to have as its standard output while it starts.
    int output = -1;
};

ChildProcessTree::ChildProcessTree(QProcess &process)
    : d(std::make_unique<Private>(Private{process}))
{
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed,
    // after QProcess has set up its standard channels. Should setpgid fail, the child stays in
    // this process's group, no group bears the child's pid, and a kill ends the child alone.
    const Private *state = d.get();
    process.setChildProcessModifier([state] {
        ::setpgid(0, 0);
        if (state->output >= 0)
            ::dup2(state->output, STDOUT_FILENO);
    });
}

ChildProcessTree::~ChildProcessTree()
{
    kill();
}

void ChildProcessTree::start(const QString &program, const QStringList &arguments,
                             ChildOutput &output)
{
    d->output = int(output.childEnd());
    d->process.start(program, arguments);
    d->output = -1;
    output.childStarted();
    d->group = pid_t(d->process.processId());
}

void ChildProcessTree::kill()
{
    // A group id of 0 or 1 would make kill() signal this process's own group or every process.
    if (d->group > 1)
        ::kill(-d->group, SIGKILL);
    // Once the group is gone its id may be handed out again.
    d->group = 0;
    // The group kill misses a child still between fork and setpgid.
    d->process.kill();
}
