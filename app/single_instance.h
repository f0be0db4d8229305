#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One gauge per user: a later start asks the running one to show itself and exits. The two
// talk over a local socket only this user can open; a lock file beside it decides, atomically,
// which of several gauges started at once is the one. Nothing is stored.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultWaitMs = 5000;

    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's one gauge, answering later starts. False when
    // another one runs: it has been asked to show itself, or did not answer within waitMs
    // (starting up, or hung); either way this one must not start.
    bool claim(int waitMs = DefaultWaitMs);

    // One attempt: true when a gauge answered and has been asked to show itself.
    bool askRunningToShow();
    // Takes the lock and starts answering later starts; false while another gauge holds the
    // lock. A socket or lock left behind by a gauge that crashed is taken over.
    bool listen();

    // In the user's private runtime folder where there is one.
    static QString defaultName();

signals:
    void showRequested();

private:
    QString lockPath() const;

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
