/*
 * Produces random bytes and URL-safe tokens from the system random source, and compares byte
 * strings without stopping at the first differing byte.
 */
#include "Secrets.h"

#include <QList>
#include <QRandomGenerator>

namespace tindrel::localbackend {

QByteArray randomBytes(int count)
{
    // One draw from the system source for the whole buffer.
    QList<quint32> words((count + 3) / 4);
    // Draws whole 32-bit words. A count of 5 fills two words (8 bytes), and only the first 5 of
    // those bytes are kept.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), count);
}

QByteArray randomToken(int count)
{
    return randomBytes(count).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace tindrel::localbackend
