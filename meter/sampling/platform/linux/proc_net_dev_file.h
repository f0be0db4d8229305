#pragma once

#include <QByteArray>

// The text of /proc/net/dev, read whole with plain file I/O. The file is opened once and read
// again from its start each time: the kernel writes it anew for every read, and finding it by
// its path each second costs more than reading it.
class ProcNetDevFile final
{
public:
    // Far beyond any real host; a file this large is not the one wanted.
    static constexpr qsizetype MaxBytes = 8 * 1024 * 1024;

    explicit ProcNetDevFile(QByteArray path);
    ~ProcNetDevFile();

    ProcNetDevFile(const ProcNetDevFile &) = delete;
    ProcNetDevFile &operator=(const ProcNetDevFile &) = delete;

    // Reads the whole file into text, whose allocation is kept from read to read. False on any
    // failure, said in lcSampling's debug lines; text is then unspecified.
    bool read(QByteArray &text);

private:
    void close();

    QByteArray m_path;
    int m_fd = -1;
};
