/*
 * Stores byte blobs under a bucket and key, in a memory map when the root is empty and otherwise
 * as files at root/bucket/key. Each entry point checks both names before touching anything. Writes
 * go to a temporary file in the incoming folder, are flushed and fsynced, then renamed over the
 * key and the parent folder synced, so a crash leaves the old object or the new one. Building the
 * store with a root clears whatever interrupted writes left behind.
 */
#include "ObjectStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tindrel::localbackend {

namespace {

// Objects are written here first and renamed into place: a writer killed half-way leaves its
// file in this folder, never under a key, and the next start clears it.
const QString incomingFolder = QStringLiteral(".incoming");

bool syncFolder(const QString &path)
{
    // Opening the directory itself is how its list of entries gets fsynced; without it a completed
    // rename might not survive a power loss.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

ObjectStore::ObjectStore(const QString &root) : m_root(root)
{
    if (m_root.isEmpty())
        return;
    QDir incoming(m_root + u'/' + incomingFolder);
    if (incoming.exists())
        incoming.removeRecursively();
}

bool ObjectStore::isValidKey(const QString &key)
{
    // Each slash-separated segment must be 1 to 200 letters, digits, dots, underscores or dashes,
    // and the whole key at most 1024 characters; "." and ".." are refused so a key cannot leave
    // its bucket, and empty segments (as in "a//b" or a leading slash) fail the pattern.
    static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9._-]{1,200}$"));
    if (key.isEmpty() || key.size() > 1024)
        return false;
    const QStringList parts = key.split(u'/');
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || !segment.match(part).hasMatch())
            return false;
    }
    return true;
}

QString ObjectStore::filePath(const QString &bucket, const QString &key) const
{
    // A bucket starting with a dot is refused so it can never name the incoming folder; the empty
    // result stands for "no path".
    if (m_root.isEmpty() || !isValidKey(bucket) || bucket.startsWith(u'.') || !isValidKey(key))
        return {};
    return m_root + u'/' + bucket + u'/' + key;
}

bool ObjectStore::write(const QString &bucket, const QString &key, const QByteArray &data)
{
    if (!isValidKey(bucket) || !isValidKey(key))
        return false;
    if (m_root.isEmpty()) {
        m_memory.insert(bucket + u'/' + key, data);
        return true;
    }
    const QString path = filePath(bucket, key);
    const QString incoming = m_root + u'/' + incomingFolder;
    const QString folder = QFileInfo(path).absolutePath();
    if (path.isEmpty() || !QDir().mkpath(folder) || !QDir().mkpath(incoming))
        return false;
    QTemporaryFile file(incoming + QStringLiteral("/XXXXXX"));
    if (!file.open() || file.write(data) != data.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    // rename() replaces an existing object atomically; readers see the old or the new one.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // The file now lives under the key, so the temporary-file object must not try to delete it
    // when it goes out of scope.
    file.setAutoRemove(false);
    // A failed folder sync is not reported: the object is already in place under its key.
    syncFolder(folder);
    return true;
}

std::optional<QByteArray> ObjectStore::read(const QString &bucket, const QString &key) const
{
    if (!isValidKey(bucket) || !isValidKey(key))
        return std::nullopt;
    if (m_root.isEmpty()) {
        const auto it = m_memory.constFind(bucket + u'/' + key);
        if (it == m_memory.constEnd())
            return std::nullopt;
        return *it;
    }
    QFile file(filePath(bucket, key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool ObjectStore::exists(const QString &bucket, const QString &key) const
{
    if (!isValidKey(bucket) || !isValidKey(key))
        return false;
    if (m_root.isEmpty())
        return m_memory.contains(bucket + u'/' + key);
    return QFileInfo(filePath(bucket, key)).isFile();
}

bool ObjectStore::remove(const QString &bucket, const QString &key)
{
    if (!isValidKey(bucket) || !isValidKey(key))
        return false;
    if (m_root.isEmpty())
        return m_memory.remove(bucket + u'/' + key) > 0;
    return QFile::remove(filePath(bucket, key));
}

} // namespace tindrel::localbackend
