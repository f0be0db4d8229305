#pragma once

#include <QObject>

#include <memory>

// Ends the gauge as "Exit" does when the system asks it to end: the main loop quits, what the
// gauge made is removed as it goes, and it exits with status 0. On Unix the requests are SIGTERM,
// SIGINT and SIGHUP, each unless it was ignored when the gauge started (nohup, a background job
// of a shell); elsewhere there are none to watch here (Qt tells the application that Windows ends
// the session as it tells a quit, with aboutToQuit). The signal handlers are the process's own:
// one object at a time, from start-up to exit.
class TerminationRequests : public QObject
{
    Q_OBJECT
public:
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

private:
    // Asks the main loop to quit, and again until it does: before the main loop runs there is
    // none to end, and a request that comes during start-up must not be lost.
    void quitApplication();

    class Watch;
    std::unique_ptr<Watch> m_watch;
    QObject *m_quitting = nullptr;
};
