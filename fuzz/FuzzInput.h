#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace tindrel::fuzz {

// A fuzz input read front to back: selector bytes first, then text pieces. Reading past the
// end gives zeros and empty pieces, so every input is a valid case.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size)
        : m_bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))
    {}

    bool atEnd() const { return m_at >= m_bytes.size(); }

    quint8 byte() { return atEnd() ? 0 : static_cast<quint8>(m_bytes[m_at++]); }

    quint16 word()
    {
        const quint16 high = byte();
        return static_cast<quint16>((high << 8) | byte());
    }

    // Up to the next newline (dropped), or the rest.
    QByteArray line()
    {
        const qsizetype end = m_bytes.indexOf('\n', m_at);
        const qsizetype stop = end < 0 ? m_bytes.size() : end;
        QByteArray piece = m_bytes.mid(m_at, stop - m_at);
        m_at = end < 0 ? m_bytes.size() : end + 1;
        return piece;
    }

    QByteArray rest()
    {
        QByteArray piece = m_bytes.mid(m_at);
        m_at = m_bytes.size();
        return piece;
    }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// The application object of targets that need timers, sockets or an event loop; made once
// and kept for the process.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    (void)application;
}

} // namespace tindrel::fuzz
