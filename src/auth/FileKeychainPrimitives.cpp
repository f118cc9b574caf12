#include "auth/FileKeychainPrimitives.h"

#include "auth/KeychainStatus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tindrel {

namespace {

// A writer holds an exclusive lock on its temporary file from creation to rename, so a
// temporary nobody holds belongs to a process that died mid-write.
const QString temporaryPattern = QStringLiteral("*.item.??????");

void removeAbandonedTemporaries(const QString &directory)
{
    const QStringList names = QDir(directory).entryList({temporaryPattern}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(directory + u'/' + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// The rename is only durable once the folder's entry is on disk too.
void syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

FileKeychainPrimitives::FileKeychainPrimitives(QString directory) : m_directory(std::move(directory))
{
    removeAbandonedTemporaries(m_directory);
}

QString FileKeychainPrimitives::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/keychain");
}

QString FileKeychainPrimitives::itemPath(const QString &service, const QString &account) const
{
    // Service and account may hold any character; a digest of both (length-prefixed, so no
    // two pairs share a name) keeps file names short and safe.
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(s.size()) + ':' + s + QByteArray::number(a.size()) + ':' + a);
    return m_directory + u'/' + QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".item");
}

bool FileKeychainPrimitives::ensureDirectory() const
{
    if (!QDir().mkpath(m_directory))
        return false;
    // Tighten a folder that someone (or an older build) created with a looser mode.
    return ::chmod(QFile::encodeName(m_directory).constData(), S_IRWXU) == 0;
}

qint32 FileKeychainPrimitives::write(const QString &path, const QByteArray &data) const
{
    if (!ensureDirectory())
        return KeychainStatus::ioError;
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    // A store opened in another process may take a fresh temporary for abandoned between
    // mkstemp and flock and unlink it; start again with a new one then.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        temporary = target + ".XXXXXX";
        // mkstemp creates the file with mode 0600.
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return KeychainStatus::ioError;
        struct stat status{};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return KeychainStatus::ioError;
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool complete = written == data.size() && ::fsync(fd) == 0;
    // Rename while still holding the lock, so no cleaner sees the finished temporary as abandoned.
    const bool renamed = complete && ::rename(temporary.constData(), target.constData()) == 0;
    if (!renamed)
        ::unlink(temporary.constData());
    if (::close(fd) != 0 || !renamed)
        return KeychainStatus::ioError;
    syncDirectory(QFile::encodeName(m_directory));
    return KeychainStatus::success;
}

qint32 FileKeychainPrimitives::update(const QString &service, const QString &account, const QByteArray &data)
{
    const QString path = itemPath(service, account);
    if (!QFile::exists(path))
        return KeychainStatus::itemNotFound;
    return write(path, data);
}

qint32 FileKeychainPrimitives::add(const QString &service, const QString &account, const QByteArray &data)
{
    const QString path = itemPath(service, account);
    if (QFile::exists(path))
        return KeychainStatus::duplicateItem;
    return write(path, data);
}

KeychainCopyResult FileKeychainPrimitives::copy(const QString &service, const QString &account)
{
    QFile file(itemPath(service, account));
    if (!file.exists())
        return {KeychainStatus::itemNotFound, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {KeychainStatus::ioError, {}};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {KeychainStatus::ioError, {}};
    return {KeychainStatus::success, data};
}

qint32 FileKeychainPrimitives::remove(const QString &service, const QString &account)
{
    const QByteArray path = QFile::encodeName(itemPath(service, account));
    if (::unlink(path.constData()) == 0)
        return KeychainStatus::success;
    return errno == ENOENT ? KeychainStatus::itemNotFound : KeychainStatus::ioError;
}

} // namespace tindrel
