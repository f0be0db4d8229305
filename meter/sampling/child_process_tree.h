#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ChildOutput;
class QProcess;

// A child process together with every process it starts, ended as one: a query that hangs or
// is given up must not leave helpers of its own running. One implementation per platform,
// chosen at build time: a process group of the child's own on Unix, a job object on Windows.
class ChildProcessTree final
{
public:
    // Watches process, which must outlive this tree and be started only through start().
    explicit ChildProcessTree(QProcess &process);
    // Kills whatever of the tree is still running.
    ~ChildProcessTree();

    ChildProcessTree(const ChildProcessTree &) = delete;
    ChildProcessTree &operator=(const ChildProcessTree &) = delete;

    // Starts the child as QProcess::start does, as the root of the tree, with output's pipe as its
    // standard output in place of the one QProcess has set up.
    void start(const QString &program, const QStringList &arguments, ChildOutput &output);

    // Kills the child and all it has started that is still in the tree. The child is then
    // reaped by its QProcess as after QProcess::kill(). Calling it again, or before start() or
    // after a failed start, is harmless.
    void kill();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
