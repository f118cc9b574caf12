#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

namespace tindrel {

// One Tindrel per user session. The first launch holds a lock on a file and a local socket in
// the user's private runtime directory; a later launch hands its URLs (or a request to show the
// window) to it over the socket and exits. The lock is the kernel's (flock), so it ends with
// its process however that ends, and a socket file left behind is replaced. The socket is reachable only by this user:
// the directory is private, the socket file is user-only, and the peer's user id is checked.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,     // we hold the lock: call listen() once the application exists
        forwarded,   // a running instance took our request: exit
        unavailable, // no usable runtime directory, or the running instance did not answer
    };

    // Longest URL accepted over the socket (an OAuth callback is a few hundred bytes).
    static constexpr qsizetype maxURLLength = 4096;
    static constexpr qsizetype maxMessageLength = qsizetype{16} * 1024;

    // `directory` empty: $XDG_RUNTIME_DIR, else a private folder in the temporary directory.
    explicit SingleInstance(QString directory = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or forwards `urls` (none: "show your window") to the holder. Blocking,
    // bounded (about 3 s when the holder does not answer); usable before the application
    // object exists.
    Role claim(const QList<QUrl> &urls);

    // Starts accepting other launches' requests (primary only).
    bool listen();

    QString socketPath() const { return m_directory + QStringLiteral("/tindrel-instance.socket"); }
    QString lockPath() const { return m_directory + QStringLiteral("/tindrel-instance.lock"); }

    // The private runtime directory of this user; empty when none can be had.
    static QString defaultDirectory();

signals:
    void activationRequested();
    void urlReceived(const QUrl &url);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_directory;
    int m_lockFile = -1; // open and locked while we are the primary instance
    QLocalServer *m_server = nullptr;
};

} // namespace tindrel
