#include "child_process_tree.h"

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
};

ChildProcessTree::ChildProcessTree(QProcess &process)
    : d(std::make_unique<Private>(Private{process}))
{
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // Should it fail, the child stays in this process's group, no group bears the child's pid,
    // and a kill ends the child alone.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ChildProcessTree::~ChildProcessTree()
{
    kill();
}

void ChildProcessTree::start(const QString &program, const QStringList &arguments)
{
    d->process.start(program, arguments);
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
