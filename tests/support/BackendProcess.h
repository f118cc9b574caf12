#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tindrel::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpResult {
    int status = 0; // 0: no HTTP answer (connection failed or dropped)
    QByteArray body;
    HeaderList headers;

    QJsonObject json() const;
    QByteArray header(const QByteArray &name) const;
};

struct TestAccount {
    QString id;
    QString email;
    QByteArray token; // access token of a fresh session
};

// The one fixture that runs the local backend for tests: a tindrel-localbackend process on a
// free port, and a small blocking HTTP client for talking to it. Protocol tests start it in
// memory with the test controls (the constructor's arguments); client tests pass their own.
class BackendProcess {
public:
    explicit BackendProcess(const QStringList &extraArguments = {});
    ~BackendProcess();
    BackendProcess(const BackendProcess &) = delete;
    BackendProcess &operator=(const BackendProcess &) = delete;

    // The server binary; empty when it is not built (client tests then skip).
    static QString executable();

    // The folder the server runs in (before `start`); the test's own by default.
    void setWorkingDirectory(const QString &dir) { m_process.setWorkingDirectory(dir); }
    // Starts it with the constructor's arguments and waits for its address line; false (with
    // the output in `error`) when it fails.
    bool start(QString *error = nullptr);
    // Starts it again with only these arguments on `port` (0: the server picks); false, with
    // error(), when it fails.
    bool start(const QStringList &arguments, quint16 port = 0);

    // Asks it to stop (SIGTERM) and returns its exit code; -1 when it had to be killed or
    // crashed. Under the sanitizers a leak also makes the code non-zero.
    int stop();
    // SIGKILL, as a crash or a power cut of the process would end it; waits until it is gone.
    void kill();
    // SIGSTOP / SIGCONT: a server that keeps its sockets open but answers nothing.
    void pause();
    void resume();

    QString baseUrl() const { return m_baseUrl; }
    QByteArray anonKey() const { return m_anonKey; }
    // The key the test controls want (read from the file the server named); empty without them.
    QByteArray testKey() const { return m_testKey; }
    quint16 port() const { return static_cast<quint16>(QUrl(m_baseUrl).port()); }
    QString output() const { return m_output; }
    // The server's process id (0 when it is not running), for reading its resource use.
    qint64 processId() const { return m_process.processId(); }
    QString error() const { return m_error; }

    // `target` is a path on the server or an absolute URL. The anonymous key goes along as
    // "apikey" unless `headers` names "apikey" itself (an empty value sends none); likewise
    // the test control key as "X-Tindrel-Test-Key" on test control paths.
    HttpResult send(const QByteArray &method, const QString &target, const QByteArray &body = {},
                    const HeaderList &headers = {}, int timeoutMs = 30000) const;
    HttpResult postJson(const QString &target, const QJsonObject &body, const HeaderList &headers = {}) const;
    // Calls an edge function with a user's access token.
    HttpResult function(const QString &name, const QByteArray &accessToken, const QJsonObject &body) const;

    // Test controls.
    // Calls one ("/faults", "/requests", …) and returns its JSON answer.
    QJsonObject control(const QByteArray &method, const QString &path, const QJsonObject &body = {}) const;
    QString createUser(const QString &email, const QString &password);
    HttpResult control(const QString &path, const QJsonObject &body) const;
    QJsonObject signIn(const QString &email, const QString &password);
    // A new account ("<prefix><n>@example.com", password "secret-pass"), signed in.
    TestAccount newAccount(const QString &prefix = QStringLiteral("user"));
    // Runs the app's three transcription steps with `audio`; with `text` the server answers
    // that text instead of recognising the audio. Returns the last reply.
    HttpResult transcribe(const QByteArray &accessToken, const QByteArray &audio, const QString &text = {},
                          const QString &filename = QStringLiteral("recording.m4a"));

private:
    QProcess m_process;
    QStringList m_arguments;
    mutable QNetworkAccessManager m_network; // a client's state, not the fixture's
    QString m_baseUrl;
    QByteArray m_anonKey;
    QByteArray m_testKey;
    QString m_output;
    QString m_error;
    int m_accounts = 0;
};

} // namespace tindrel::test
