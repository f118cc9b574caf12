/*
 * Decides whether this launch becomes the primary instance or hands its work to one already
 * running. claim takes an exclusive flock on a lock file in a private per-user directory. The
 * holder must then call listen, while any other launch connects to that socket, sends a header
 * line, "activate" or "open <url>" lines and "end", and waits for "ok". On the primary side,
 * accept checks the peer's user id, and readFrom buffers bytes until a complete request arrives,
 * validates it and emits the signals.
 */
#include "app/SingleInstance.h"

#include "core/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tindrel {
namespace {

constexpr auto component = u"SingleInstance";
const QByteArray header = "tindrel-instance 1";

// The directory exists, is a directory of ours, and nobody else may enter it.
bool isPrivateDirectory(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool isOwnSocket(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return true; // nothing there yet: connecting simply fails
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

bool peerIsThisUser(const QLocalSocket *socket)
{
    struct ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

// XDG_RUNTIME_DIR is used when it is absolute and private. Otherwise a per-uid directory under the
// temp path is created with mode 0700. An empty result makes claim report unavailable.
QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime))
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/tindrel-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return isPrivateDirectory(fallback) ? fallback : QString();
}

SingleInstance::SingleInstance(QString directory, QObject *parent)
    : QObject(parent), m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The file stays: removing it could let two later launches lock two different files.
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl> &urls)
{
    if (m_directory.isEmpty()) {
        logLine(component, QStringLiteral("No private runtime directory: running without single-instance support"));
        return Role::unavailable;
    }
    // No content and no sync to disk: the kernel's lock says who holds it, and it ends with
    // its holder, so nothing is ever stale.
    m_lockFile = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a held lock fail at once instead of blocking. The descriptor stays open
    // because closing it releases the lock.
    if (m_lockFile >= 0 && ::flock(m_lockFile, LOCK_EX | LOCK_NB) == 0)
        return Role::primary;
    if (m_lockFile >= 0)
        ::close(m_lockFile);
    m_lockFile = -1;

    // A path that is not a socket, or belongs to another user, is refused before any message is
    // written to it.
    if (!isOwnSocket(socketPath())) {
        logLine(component, QStringLiteral("Refused the instance socket: it belongs to another user"));
        return Role::unavailable;
    }
    // With no URLs the message is the header, "activate" and "end". With two URLs it has two
    // "open" lines and no "activate".
    QByteArray message = header + '\n';
    if (urls.isEmpty())
        message += "activate\n";
    for (const QUrl &url : urls)
        message += "open " + url.toEncoded() + '\n';
    message += "end\n";

    // The holder may still be starting: retry for a while.
    const QDeadlineTimer deadline(3000);
    // A failed connect pauses 50 ms and tries again until the three-second deadline. Once
    // connected there is only one exchange, and a reply not starting with "ok" ends as
    // unavailable.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(500)) {
            QThread::msleep(50);
            continue;
        }
        socket.write(message);
        socket.waitForBytesWritten(1000);
        // Waits until at least three bytes, the length of "ok\n", are available, or until a
        // two-second wait brings nothing.
        while (socket.bytesAvailable() < 3 && socket.waitForReadyRead(2000)) {
        }
        if (socket.readAll().startsWith("ok"))
            return Role::forwarded;
        break;
    }
    logLine(component, QStringLiteral("The running instance did not answer"));
    return Role::unavailable;
}

bool SingleInstance::listen()
{
    if (m_lockFile < 0 || m_server)
        return m_server != nullptr;
    // A socket file left by a crashed holder would make listen() fail.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket file to its owner, and peerIsThisUser checks each
    // connection again.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        logLine(component, QStringLiteral("Could not listen for other launches: %1").arg(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            logLine(component, QStringLiteral("Refused a connection from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that never finishes its message is dropped.
        QTimer::singleShot(5000, socket, [socket] {
            logLine(component, QStringLiteral("Dropped a connection that sent no complete request"));
            socket->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // Partial reads build up in a property on the socket, so each connection keeps its own buffer.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const auto refuse = [socket](const QString &why) {
        logLine(component, QStringLiteral("Refused a request from another launch: %1").arg(why));
        socket->abort();
    };
    // The limit applies to the accumulated buffer, so splitting a message across reads does not
    // get past it.
    if (buffer.size() > maxMessageLength)
        return refuse(QStringLiteral("too long"));
    if (!buffer.endsWith("end\n")) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // chopped(1) drops the final newline so split gives no empty last element;
    // "h\nactivate\nend\n" becomes h, activate, end.
    const QList<QByteArray> lines = buffer.chopped(1).split('\n');
    if (lines.size() < 2 || lines.first() != header || lines.last() != "end")
        return refuse(QStringLiteral("not a Tindrel request"));
    bool activate = false;
    QList<QUrl> urls;
    // Only the lines between the header and "end" are read. Any unknown line refuses the whole
    // request, so nothing is emitted for a partly valid one.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line == "activate") {
            activate = true;
        } else if (line.startsWith("open ")) {
            const QByteArray encoded = line.mid(5);
            if (encoded.size() > maxURLLength)
                return refuse(QStringLiteral("URL too long"));
            const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty())
                return refuse(QStringLiteral("not a URL"));
            urls << url;
        } else {
            return refuse(QStringLiteral("not a Tindrel request"));
        }
    }
    // The reply is written before any signal, so the waiting launch gets its answer whatever the
    // handlers do.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    // URLs alone also request activation, and that signal goes out before each urlReceived.
    if (activate || !urls.isEmpty())
        emit activationRequested();
    for (const QUrl &url : std::as_const(urls))
        emit urlReceived(url);
}

} // namespace tindrel
