#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

// A child process's standard output, through a pipe of its own rather than QProcess's, read as
// it arrives in pieces of a bounded size. QProcess takes in whatever a child writes as fast as it
// comes (on Windows in a thread of its own) before its owner can look at it, so a child that
// floods its output would fill memory. Here no more than the limit and one byte is ever held:
// once that much has come, reading stops and overflowed() says so. One implementation per
// platform, chosen at build time: a pipe with a socket notifier on Unix, a named pipe read with
// overlapped I/O on Windows.
class ChildOutput final : public QObject
{
    Q_OBJECT
public:
    explicit ChildOutput(qint64 limit, QObject *parent = nullptr);
    // Stops reading; a read still under way is cancelled first.
    ~ChildOutput() override;

    ChildOutput(const ChildOutput &) = delete;
    ChildOutput &operator=(const ChildOutput &) = delete;

    // False when no pipe could be made; the reason is in lcSampling's debug lines.
    bool isOpen() const;
    // The end the child writes to, a file descriptor or a handle that its children inherit, to be
    // made its standard output. Valid until childStarted().
    qintptr childEnd() const;
    // Once the child has started with its copy of the child end, or failed to: closes this
    // process's copy, so that the pipe ends with the child and what it started, and starts
    // reading.
    void childStarted();
    // Reads what the pipe holds now, without waiting: a child that has exited may have written
    // its last output after the last piece was read.
    void drain();
    // Stops reading and lets go of what arrived.
    void stop();

    // What has arrived, at most the limit and one byte.
    const QByteArray &text() const;
    // More than the limit came.
    bool overflowed() const;

signals:
    // Something arrived, or the limit was passed.
    void arrived();

private:
    // How much a piece may be so that no more than the limit and one byte is held in all.
    qint64 room(qint64 piece) const;
    // Once m_text has grown: whether it holds more than the limit, which ends reading.
    bool pastLimit();

    struct Private;
    std::unique_ptr<Private> d;
    const qint64 m_limit;
    QByteArray m_text;
    bool m_made = false;
    bool m_overflowed = false;
};
