// The PowerShell source with real child processes on Unix: a shell script plays PowerShell
// (see support/powershell_source_cases.h for the cases and what the stand-in does).
#include "powershell_source_cases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray StandInScript = R"(#!/bin/sh
printf '%s\0' "$@" > "$STANDIN_DIR/arguments"
pwd -P > "$STANDIN_DIR/cwd"
printf '%s' "$0" > "$STANDIN_DIR/program"
echo $$ >> "$STANDIN_DIR/pids"
line=$(printf '%01023d' 0 | tr 0 y)
set -- $(cat "$STANDIN_DIR/mode")
while [ $# -gt 0 ]; do
    case $1 in
    answer) cat "$STANDIN_DIR/answer" ;;
    pid) printf '{"ReceivedBytes": %s, "SentBytes": 7}' $$ ;;
    child-output) sleep 1000 & echo $! >> "$STANDIN_DIR/grandchildren" ;;
    child-away) sleep 1000 > /dev/null & echo $! >> "$STANDIN_DIR/grandchildren" ;;
    flood)
        shift
        if [ "$1" = 0 ]; then yes "$line"; else yes "$line" | head -n "$1"; fi ;;
    sleep) sleep 1000 ;;
    wait) wait ;;
    esac
    shift
done
)";

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.setPermissions(permissions);
}

constexpr QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// "pid (name) state ppid ...", where the name may hold anything; empty for no such process.
QList<QByteArray> statusOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

class UnixPlatform final : public PowerShellPlatform
{
public:
    UnixPlatform()
    {
        // A stand-in's child orphaned by a kill comes back here rather than to init, so tests
        // can see it end, and kill and reap it when a test fails.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    QString installStandIn(const QString &folder) const override
    {
        const QString program = QDir(folder).filePath(QStringLiteral("powershell"));
        return writeFile(program, StandInScript, Executable) ? program : QString();
    }

    void installUnstartable(const QString &folder) const override
    {
        writeFile(QDir(folder).filePath(QStringLiteral("powershell")),
                  "#!/nonexistent/interpreter\n", Executable);
    }

    void installNonProgram(const QString &folder) const override
    {
        writeFile(QDir(folder).filePath(QStringLiteral("powershell")), StandInScript,
                  QFile::ReadOwner | QFile::WriteOwner);
    }

    // Gone, or dead and waiting to be reaped (by its QProcess, or here in kill()).
    bool ended(qint64 pid) const override
    {
        const QList<QByteArray> status = statusOf(pid);
        return status.isEmpty() || status.constFirst() == "Z" || status.constFirst() == "X";
    }

    void kill(qint64 pid) const override
    {
        const QList<QByteArray> status = statusOf(pid);
        if (status.size() < 2 || status.at(1).toLongLong() != qint64(::getpid()))
            return;
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
    }

    qsizetype openHandles() const override
    {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
            .size();
    }

    qint64 peakMemory() const override
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
        }
        return -1;
    }

    QString comparable(const QString &path) const override
    {
        return QFileInfo(path).canonicalFilePath();
    }
};

} // namespace

int main(int argc, char **argv)
{
    const UnixPlatform platform;
    return runPowerShellSourceTests(argc, argv, platform);
}
