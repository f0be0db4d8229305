// The PowerShell source on Windows with real child processes: a stand-in powershell.exe built
// with the tests (support/standin_powershell.c) plays PowerShell (see
// support/powershell_source_cases.h for the cases).
#include "powershell_source_cases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <windows.h>

// After windows.h, which it needs.
#include <psapi.h>

namespace {

// Built into a folder of its own beside this test.
QString builtStandIn()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("standin/powershell.exe"));
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

class WindowsPlatform final : public PowerShellPlatform
{
public:
    QString installStandIn(const QString &folder) const override
    {
        const QString program = QDir(folder).filePath(QStringLiteral("powershell.exe"));
        return QFile::copy(builtStandIn(), program) ? program : QString();
    }

    void installUnstartable(const QString &folder) const override
    {
        writeFile(QDir(folder).filePath(QStringLiteral("powershell.exe")), "not a program\r\n");
    }

    // Only a name with an extension that PATHEXT lists is a program.
    void installNonProgram(const QString &folder) const override
    {
        QFile::copy(builtStandIn(), QDir(folder).filePath(QStringLiteral("powershell")));
    }

    bool ended(qint64 pid) const override
    {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
        if (!process)
            return true;
        const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        return !alive;
    }

    void kill(qint64 pid) const override
    {
        if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
            ::TerminateProcess(process, 9);
            ::CloseHandle(process);
        }
    }

    qsizetype openHandles() const override
    {
        DWORD count = 0;
        return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? qsizetype(count) : -1;
    }

    qint64 peakMemory() const override
    {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
            return -1;
        return qint64(counters.PeakWorkingSetSize);
    }

    QString comparable(const QString &path) const override
    {
        return QDir::fromNativeSeparators(path).toLower();
    }
};

} // namespace

int main(int argc, char **argv)
{
    const WindowsPlatform platform;
    return runPowerShellSourceTests(argc, argv, platform);
}
