#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One gauge per user: a later start asks the running one to show itself and exits. The two
// talk over a local socket only this user can open; nothing is stored.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a gauge is already running; it has been asked to show itself.
    bool askRunningToShow();
    // Starts answering later starts. A socket left behind by a gauge that crashed is replaced.
    bool listen();

    // In the user's private runtime folder where there is one.
    static QString defaultName();

signals:
    void showRequested();

private:
    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};
