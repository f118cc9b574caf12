/*
 * Runs the local backend binary as a child process and gives tests a blocking HTTP client for it.
 * start launches it with the stored arguments and reads its merged output into m_output until an
 * announcement line yields the base URL and anonymous key; it also reads the test control key from
 * the file the output names. send then aims every request at that base URL and attaches those
 * keys. All the helpers, such as postJson, function, control, newAccount and transcribe, end up in
 * send. stop and kill send SIGCONT first, so a paused process can act on the signal that ends it.
 */
#include "support/BackendProcess.h"

#include "supabase/HeaderList.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

namespace tindrel::test {

QString BackendProcess::executable()
{
#ifdef TINDREL_LOCALBACKEND_PATH
    const QString path = QStringLiteral(TINDREL_LOCALBACKEND_PATH);
#else
    const QString path = QStringLiteral(TINDREL_BINARY_DIR "/bin/tindrel-localbackend");
#endif
    // An empty result means the binary is not built; start turns that into its "not built" error.
    return QFileInfo::exists(path) ? path : QString();
}

QJsonObject HttpResult::json() const { return QJsonDocument::fromJson(body).object(); }

QByteArray HttpResult::header(const QByteArray &name) const { return supabase::headerValue(headers, name); }

// Port 0 lets the server pick a free port, which start then learns from the announcement line. The
// caller's extra arguments are appended after these defaults.
BackendProcess::BackendProcess(const QStringList &extraArguments)
    : m_arguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--memory"),
                              QStringLiteral("--test-controls"), QStringLiteral("--password-iterations"),
                              QStringLiteral("1000"), QStringLiteral("--exit-with-parent")}
                  + extraArguments)
{
    // Merging stderr into stdout lets the announcement be found on either channel, and output()
    // shows both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

BackendProcess::~BackendProcess() { stop(); }

int BackendProcess::stop()
{
    // A process stopped by pause would not handle SIGTERM until continued, so the wait below would
    // run to its timeout.
    resume();
    // A process that has already ended reports its last exit, with -1 for a crash.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    // It gets 15 s to exit cleanly before SIGKILL. A forced kill returns -1 whatever the exit
    // code.
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return -1;
    }
    // Picks up whatever the process printed before exiting, so output() is complete.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool BackendProcess::start(QString *error)
{
    // The single QProcess is reused, so any earlier run is stopped before the new one starts.
    stop();
    m_output.clear();
    m_error.clear();
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("the local backend is not built");
        if (error)
            *error = m_error;
        return false;
    }
    m_process.start(program, m_arguments);
    // The key file path is captured only up to a newline, so that line matches only once it has
    // been read in full.
    static const QRegularExpression line(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+) anon key: (\\S+)"));
    static const QRegularExpression keyFileLine(QStringLiteral("Test control key file: ([^\\n]+)\\n"));
    QDeadlineTimer deadline(30000);
    // The whole output so far is matched again after each read of up to 100 ms. A line split
    // across two reads therefore still matches once it is complete. The loop gives up after 30 s
    // or when the process exits.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        m_output += QString::fromUtf8(m_process.readAll());
        const auto match = line.match(m_output);
        if (match.hasMatch()) {
            m_baseUrl = match.captured(1);
            m_anonKey = match.captured(2).toLatin1();
            // Clearing this first means a failed or missing key file leaves the key empty rather
            // than keeping one from a previous run.
            m_testKey.clear();
            const auto keyFile = keyFileLine.match(m_output);
            if (keyFile.hasMatch()) {
                QFile file(keyFile.captured(1));
                if (file.open(QIODevice::ReadOnly))
                    m_testKey = file.readAll().trimmed();
            }
            return true;
        }
    }
    // On failure, the error carries everything the process printed.
    m_output += QString::fromUtf8(m_process.readAll());
    m_error = QStringLiteral("local backend did not start: ") + m_output;
    if (error)
        *error = m_error;
    return false;
}

bool BackendProcess::start(const QStringList &arguments, quint16 port)
{
    // This replaces the constructor's defaults entirely, and later calls to start() reuse these
    // arguments.
    m_arguments = QStringList{QStringLiteral("--port"), QString::number(port)} + arguments;
    return start();
}

void BackendProcess::kill()
{
    resume();
    m_process.kill();
    m_process.waitForFinished(10000);
    m_output += QString::fromUtf8(m_process.readAll());
}

void BackendProcess::pause()
{
    // processId is 0 when nothing runs. kill(0, …) would signal the whole process group, so 0 is
    // skipped.
    if (m_process.processId() > 0)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

void BackendProcess::resume()
{
    if (m_process.processId() > 0)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
}

QJsonObject BackendProcess::control(const QByteArray &method, const QString &path, const QJsonObject &body) const
{
    // Only POST carries a body, while the JSON content type is always sent.
    return send(method, QStringLiteral("/__tindrel_test") + path,
                method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray(),
                {{"Content-Type", "application/json"}})
        .json();
}

HttpResult BackendProcess::send(const QByteArray &method, const QString &target, const QByteArray &body,
                                const HeaderList &headers, int timeoutMs) const
{
    // Targets starting with "http", such as an upload URL, are used as they are; anything else is
    // appended to the base URL.
    QNetworkRequest request(QUrl(target.startsWith(QLatin1String("http")) ? target : m_baseUrl + target));
    // Redirects are what some tests look at (the sign-in flow), so they are never followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    bool keyGiven = false;
    bool testKeyGiven = false;
    // A key header with an empty value still counts as given but is not sent, so it suppresses the
    // default key.
    for (const auto &[name, value] : headers) {
        const bool isKey = name.compare("apikey", Qt::CaseInsensitive) == 0;
        const bool isTestKey = name.compare("x-tindrel-test-key", Qt::CaseInsensitive) == 0;
        keyGiven = keyGiven || isKey;
        testKeyGiven = testKeyGiven || isTestKey;
        if ((isKey || isTestKey) && value.isEmpty())
            continue;
        request.setRawHeader(name, value);
    }
    if (!keyGiven)
        request.setRawHeader("apikey", m_anonKey);
    // The check uses the URL's path, so absolute URLs onto the control prefix also get the test
    // key.
    if (!testKeyGiven && !m_testKey.isEmpty() && request.url().path().startsWith(QLatin1String("/__tindrel_test")))
        request.setRawHeader("X-Tindrel-Test-Key", m_testKey);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first, the reply finishing or the timeout, quits the loop. Using the loop as
    // context drops the timer once the loop is gone.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    // On a timeout the request is aborted. No status attribute is then present, so status reads as
    // 0.
    if (!reply->isFinished())
        reply->abort();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After an abort the reply is closed, and its body is left empty.
    if (reply->isOpen())
        result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    // The reply is freed later by the event loop, once the caller has its copy of the data.
    reply->deleteLater();
    return result;
}

HttpResult BackendProcess::postJson(const QString &target, const QJsonObject &body, const HeaderList &headers) const
{
    HeaderList all = headers;
    all.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return send("POST", target, QJsonDocument(body).toJson(QJsonDocument::Compact), all);
}

HttpResult BackendProcess::function(const QString &name, const QByteArray &accessToken, const QJsonObject &body) const
{
    return postJson(QStringLiteral("/functions/v1/") + name, body, {{"Authorization", "Bearer " + accessToken}});
}

HttpResult BackendProcess::control(const QString &path, const QJsonObject &body) const
{
    return postJson(QStringLiteral("/__tindrel_test") + path, body);
}

QString BackendProcess::createUser(const QString &email, const QString &password)
{
    return control(QStringLiteral("/users"), QJsonObject{{"email", email}, {"password", password}})
        .json()
        .value(QStringLiteral("id"))
        .toString();
}

QJsonObject BackendProcess::signIn(const QString &email, const QString &password)
{
    return postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                    QJsonObject{{"email", email}, {"password", password}})
        .json();
}

TestAccount BackendProcess::newAccount(const QString &prefix)
{
    const QString email = QStringLiteral("%1%2@example.com").arg(prefix).arg(++m_accounts);
    const QString id = createUser(email, QStringLiteral("secret-pass"));
    // If sign-in fails, the token is empty rather than the call failing.
    return {id, email, signIn(email, QStringLiteral("secret-pass")).value("access_token").toString().toLatin1()};
}

HttpResult BackendProcess::transcribe(const QByteArray &accessToken, const QByteArray &audio, const QString &text,
                                      const QString &filename)
{
    const HttpResult slot = function(QStringLiteral("transcribe"), accessToken,
                                     QJsonObject{{"action", "get_upload_url"},
                                                 {"filename", filename},
                                                 {"file_size", audio.size()},
                                                 {"content_type", "audio/m4a"}});
    // The first failing step's reply is returned, so callers can see which step failed.
    if (slot.status != 200)
        return slot;
    const HttpResult put =
        send("PUT", slot.json().value("uploadUrl").toString(), audio,
             {{"Content-Type", "audio/m4a"}, {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}, {"apikey", {}}});
    if (put.status != 200)
        return put;
    // A default (null) text skips the control call. An empty but non-null text is still queued as
    // an answer.
    if (!text.isNull())
        control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{text}}});
    return function(QStringLiteral("transcribe"), accessToken,
                    QJsonObject{{"action", "transcribe_stored"},
                                {"file_key", slot.json().value("storeKey").toString()},
                                {"duration", 2.5},
                                {"mode", "fast"}});
}

} // namespace tindrel::test
