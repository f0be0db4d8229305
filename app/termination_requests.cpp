#include "termination_requests.h"

#include <QCoreApplication>
#include <QTimer>

void TerminationRequests::quitApplication()
{
    QCoreApplication::quit();
    if (m_quitting)
        return;
    // A quit only ends the main loop once it runs, and one that comes before it is forgotten;
    // one in a loop of start-up's own ends that loop early, which only shortens a wait.
    auto *again = new QTimer(this);
    again->setInterval(50);
    connect(again, &QTimer::timeout, again, [] { QCoreApplication::quit(); });
    again->start();
    m_quitting = again;
}
