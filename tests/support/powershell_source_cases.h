#pragma once

#include "counter_pair.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

// The PowerShell source's tests, written once for every platform: each platform's test supplies
// a PowerShellPlatform and runs them with runPowerShellSourceTests.
//
// A stand-in powershell plays PowerShell: a shell script on Unix, support/standin_powershell.c
// on Windows. Each run records into the folder named by STANDIN_DIR its arguments ("arguments",
// each ended by a NUL, as the child itself parsed them), its working folder ("cwd"), its own
// path ("program") and its process id (a line of "pids"), then does the words of the file
// "mode" in order:
//   answer        prints the file "answer"
//   pid           prints an answer whose received bytes are its own process id
//   child-output  starts a process of its own that sleeps with the output open, and adds its id
//                 to the file "grandchildren"
//   child-away    the same, with its output elsewhere
//   flood N       prints N lines of 1 KiB; without end for 0
//   sleep         sleeps without end
//   wait          waits for the processes it started
// and exits.

// What a platform does differently.
class PowerShellPlatform
{
public:
    virtual ~PowerShellPlatform() = default;

    // Puts the stand-in into folder as powershell (powershell.exe on Windows); its path.
    virtual QString installStandIn(const QString &folder) const = 0;
    // A powershell in folder that is found but cannot start.
    virtual void installUnstartable(const QString &folder) const = 0;
    // A file in folder named as powershell would be that is not a program.
    virtual void installNonProgram(const QString &folder) const = 0;
    // Whether the process, started by this test or by its children, has ended.
    virtual bool ended(qint64 pid) const = 0;
    // Kills the process if it is still one that this test or its children started; only called
    // once no source is left to reap it.
    virtual void kill(qint64 pid) const = 0;
    // The files or handles this process has open; -1 where they are not counted.
    virtual qsizetype openHandles() const = 0;
    // The most memory this process has used so far, in bytes.
    virtual qint64 peakMemory() const = 0;
    // A path as this platform compares paths.
    virtual QString comparable(const QString &path) const = 0;
};

// A stand-in first on PATH doing words, in a folder of its own, where it also records. Kills
// whatever of it a failing test left running.
class StandIn
{
public:
    StandIn(const PowerShellPlatform &platform, const QByteArray &words);
    ~StandIn();

    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    bool isReady() const { return m_ok; }
    QString program() const { return m_program; }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QByteArray read(const QString &name) const;
    bool write(const QString &name, const QByteArray &content) const;

    // The stand-ins' own process ids, and those of the processes they started.
    QList<qint64> pids() const { return pidsIn(QStringLiteral("pids")); }
    QList<qint64> grandchildren() const { return pidsIn(QStringLiteral("grandchildren")); }

private:
    QList<qint64> pidsIn(const QString &name) const;

    const PowerShellPlatform &m_platform;
    QTemporaryDir m_dir;
    QString m_program;
    bool m_ok = false;
};

class PowerShellSourceCases : public QObject
{
    Q_OBJECT
public:
    explicit PowerShellSourceCases(const PowerShellPlatform &platform);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void answersThroughChild_data();
    void answersThroughChild();
    void ratesFromAnswersInTurn_data();
    void ratesFromAnswersInTurn();
    void runsPowerShellWithTheQuery();
    void lookupOnPath_data();
    void lookupOnPath();
    void programThatCannotStartEndsTheRead();
    void hangingChildIsKilledAtTimeout_data();
    void hangingChildIsKilledAtTimeout();
    void floodingChildIsKilled_data();
    void floodingChildIsKilled();
    void floodLeavesMemoryAlone();
    void childrenOfAnAnsweringChildEndWithTheRead_data();
    void childrenOfAnAnsweringChildEndWithTheRead();
    void overlappingReadsKeepTheirOwnOutput();
    void deletingSourceKillsChildrenAndWhatTheyStarted_data();
    void deletingSourceKillsChildrenAndWhatTheyStarted();
    void saysWhyAReadEndedWithoutAReading_data();
    void saysWhyAReadEndedWithoutAReading();
    // Last: under Wine, a child started right after a thousand killed ones may fail to start
    // for a moment, which would fail a case that reads once.
    void hangingChildrenTimeOutReadAfterRead();

private:
    // The peak memory of this test run again to make one read of the stand-in's words.
    qint64 peakMemoryOfOneRead(const QByteArray &words);

    const PowerShellPlatform &m_platform;
    QByteArray m_path;
    QString m_cwd;
};

// Runs the cases, or with --one-read, one read of the stand-in on PATH, printing "peak BYTES",
// the most memory the process used.
int runPowerShellSourceTests(int argc, char **argv, const PowerShellPlatform &platform);
