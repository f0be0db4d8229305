/*
 * Keeps the platform-independent count of how much output is held.
 */
#include "child_output.h"

// The platform's part is in platform/<os>/child_output_<os>.cpp.

bool ChildOutput::isOpen() const
{
    return m_made;
}

const QByteArray &ChildOutput::text() const
{
    return m_text;
}

bool ChildOutput::overflowed() const
{
    return m_overflowed;
}

qint64 ChildOutput::room(qint64 piece) const
{
    // With a limit of 100 and 98 bytes held, a piece may be 3 bytes.
    return qMin(piece, m_limit + 1 - m_text.size());
}

bool ChildOutput::pastLimit()
{
    m_overflowed = m_overflowed || m_text.size() > m_limit;
    return m_overflowed;
}
