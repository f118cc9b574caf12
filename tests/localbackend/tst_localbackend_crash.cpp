// The local backend killed with SIGKILL while uploads and transcriptions are in flight, then
// started again on the same data folder: the database must open consistent, no object may be
// visible half-written, and signed links issued before the crash must behave as their expiry
// says.
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

using namespace tindrel::test;

namespace {

// Starts the local backend on a temporary data folder, kills it while uploads, half-sent requests
// and recognitions are in flight, and checks the folder after each kill and each restart.
// initTestCase prepares state the later slots rely on: real audio, two accounts, a stored object
// with its download link, and sixteen upload links left unused. m_complete collects the SHA-256 of
// every body sent whole, and checkDataAtRest accepts an object file only if its digest is there.
// The slots run in order; each crash round and the expiry slot consume unused links, and
// stopsCleanly ends the process.
QByteArray digest(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// Random bytes, so no two uploads can be mistaken for each other.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // A linear congruential sequence: the seed is scrambled by one multiply-add, then each byte is
    // the top eight bits of the next state, so the same seed always gives the same bytes.
    quint32 state = seed * 2654435761U + 1;
    for (char &c : data) {
        state = state * 1664525U + 1013904223U;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// An upload link and the storage key the server assigned to it.
struct Slot {
    QString uploadUrl;
    QString storeKey;
};

} // namespace

class TestLocalBackendCrash : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;
    // Data folder kept across every kill and restart.
    QTemporaryDir m_data;
    // Port of the first start; restarts reuse it, so the raw sockets keep reaching the server.
    quint16 m_port = 0;
    QList<TestAccount> m_users;
    QByteArray m_audio;           // a short recording the recognizer works on for real
    QSet<QByteArray> m_complete;  // digests of every body ever sent as a whole object
    QString m_downloadUrl;        // issued before the first crash, valid for an hour
    QByteArray m_downloadContent; // what it must keep returning
    QList<Slot> m_unusedSlots;    // upload links issued before the first crash, valid for two hours

    // Every start, first and after each kill, passes the same data folder, which is how a restart
    // finds the earlier state.
    QStringList arguments() const
    {
        return {QStringLiteral("--data"),
                m_data.path(),
                QStringLiteral("--test-controls"),
                QStringLiteral("--password-iterations"),
                QStringLiteral("1000"),
                QStringLiteral("--exit-with-parent")};
    }

    // Announces an upload of size bytes as user; callers pass the exact count they later send.
    Slot newSlot(const TestAccount &user, qint64 size, const QString &filename = QStringLiteral("take.m4a"))
    {
        const QJsonObject reply = m_backend
                                      .function(QStringLiteral("transcribe"), user.token,
                                                QJsonObject{{"action", "get_upload_url"},
                                                            {"filename", filename},
                                                            {"file_size", size},
                                                            {"content_type", "audio/m4a"}})
                                      .json();
        return {reply.value("uploadUrl").toString(), reply.value("storeKey").toString()};
    }

    // Request for a raw upload through QNetworkAccessManager, with the payload marked unsigned in
    // x-amz-content-sha256.
    static QNetworkRequest putRequest(const QString &url)
    {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Content-Type", "audio/m4a");
        request.setRawHeader("x-amz-content-sha256", "UNSIGNED-PAYLOAD");
        return request;
    }

    // Request for the transcribe function, sent asynchronously with the anon key and the user's
    // bearer token.
    QNetworkRequest functionRequest(const TestAccount &user) const
    {
        QNetworkRequest request(QUrl(m_backend.baseUrl() + QStringLiteral("/functions/v1/transcribe")));
        request.setRawHeader("apikey", m_backend.anonKey());
        request.setRawHeader("Authorization", "Bearer " + user.token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return request;
    }

    // What is on disk while the server is down: the database passes SQLite's own checks, no
    // key has two rows, and every object file holds a whole upload.
    void checkDataAtRest(bool allowIncoming)
    {
        {
            // Opened under its own connection name while the server is down; the inner block
            // destroys the database handle and query before removeDatabase, which needs the
            // connection unused.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(QDir(m_data.path()).filePath(QStringLiteral("backend.sqlite3")));
            QVERIFY(db.open());
            QSqlQuery query(db);
            // integrity_check answers the single row ok when the file is sound.
            QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
            // foreign_key_check returns one row per broken reference, so any row fails.
            QVERIFY(query.exec(QStringLiteral("PRAGMA foreign_key_check")));
            QVERIFY2(!query.next(), "a row refers to something that is gone");
            // A store key on two rows would mean one upload was recorded twice across the crash.
            QVERIFY(query.exec(QStringLiteral("SELECT store_key, COUNT(*) FROM transcriptions WHERE store_key IS NOT "
                                              "NULL GROUP BY store_key HAVING COUNT(*) > 1")));
            if (query.next())
                QFAIL(qPrintable(QStringLiteral("two rows for %1").arg(query.value(0).toString())));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));

        const QString objects = QDir(m_data.path()).filePath(QStringLiteral("objects"));
        QDirIterator it(objects, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int whole = 0;
        int incoming = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(objects).relativeFilePath(path);
            // Paths starting with a dot are the store's work folder; the conditional picks which
            // counter is incremented.
            ++(relative.startsWith(u'.') ? incoming : whole);
            // Only the store's own work folder may hold partial files, and only until it opens.
            if (allowIncoming && relative.startsWith(u'.'))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file must equal a body sent whole; a prefix of an interrupted upload, or the
            // half-sent bytes whose digest is never recorded, fails here.
            QVERIFY2(m_complete.contains(digest(file.readAll())),
                     qPrintable(QStringLiteral("%1 is not a whole upload (%2 bytes)").arg(relative).arg(file.size())));
        }
        qInfo("objects: %d whole, %d in the store's work folder", whole, incoming);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        QVERIFY2(m_backend.start(arguments()), qPrintable(m_backend.error()));
        m_port = m_backend.port();

        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg is needed (scripts/install-deps)");
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString m4a = scratch.filePath(QStringLiteral("tone.m4a"));
        QProcess encoder;
        // Encodes a 4-second 300 Hz mono sine as AAC, so the recognizer has real audio to decode.
        encoder.start(ffmpeg,
                      {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=300:duration=4"),
                       QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"), m4a});
        QVERIFY(encoder.waitForFinished(60000) && encoder.exitCode() == 0);
        QFile file(m4a);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_audio = file.readAll();
        // Recorded because uploads of it become objects.
        m_complete.insert(digest(m_audio));

        for (int i = 0; i < 2; ++i)
            m_users.append(m_backend.newAccount(QStringLiteral("crash")));

        // One finished recording with a download link, and upload links kept unused.
        const TestAccount &owner = m_users.first();
        // 64 KiB from seed 1; its digest is recorded before the upload, as for every whole body.
        m_downloadContent = randomBytes(qsizetype{64} * 1024, 1);
        m_complete.insert(digest(m_downloadContent));
        const Slot stored = newSlot(owner, m_downloadContent.size());
        QCOMPARE(m_backend.send("PUT", stored.uploadUrl, m_downloadContent, {{"apikey", {}}}).status, 200);
        // Sets the text the coming transcription yields.
        m_backend.control("POST", QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"before"}}});
        QCOMPARE(m_backend
                     .function(QStringLiteral("transcribe"), owner.token,
                               QJsonObject{{"action", "transcribe_stored"}, {"file_key", stored.storeKey}})
                     .status,
                 200);
        const QString audioKey = stored.storeKey;
        // The key is percent-encoded because it becomes a query value.
        const HttpResult presign = m_backend.send(
            "GET", QStringLiteral("/functions/v1/presign-download?filename=") + QUrl::toPercentEncoding(audioKey), {},
            {{"Authorization", "Bearer " + owner.token}});
        QCOMPARE(presign.status, 200);
        m_downloadUrl = presign.json().value("url").toString();
        QVERIFY(!m_downloadUrl.isEmpty());
        // Used after the crashes, one per round and two in the expiry slot, so 7 of the 16 are
        // taken.
        for (int i = 0; i < 16; ++i)
            m_unusedSlots.append(newSlot(owner, 4096));
    }

    // Each round starts whole uploads, half-sent uploads and real recognitions, kills the
    // server once a different number of the uploads has been answered (so some are being
    // received and some written at that moment), checks the folder, and starts it again.
    void killedMidWorkRestartsConsistent()
    {
        // Large-upload replies to wait for before the kill; 0 kills as soon as everything is
        // started. Each round has 8 large uploads, 4 per user.
        const QList<int> answeredBeforeKill{0, 1, 3, 5, 7};
        quint32 seed = 100;
        for (const int answered : answeredBeforeKill) {
            // A fresh manager per round; its replies are destroyed by replies.clear() after the
            // kill.
            QNetworkAccessManager network;
            int uploadsAnswered = 0;
            std::vector<std::unique_ptr<QNetworkReply>> replies;
            std::vector<std::unique_ptr<QTcpSocket>> halfSent;
            for (const TestAccount &user : std::as_const(m_users)) {
                // Recognitions of uploaded audio.
                for (int i = 0; i < 2; ++i) {
                    const Slot slot = newSlot(user, m_audio.size());
                    // The audio is uploaded synchronously first, so only the recognition is in
                    // flight at the kill.
                    QCOMPARE(m_backend.send("PUT", slot.uploadUrl, m_audio, {{"apikey", {}}}).status, 200);
                    replies.emplace_back(
                        network.post(functionRequest(user), QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                                                      {"file_key", slot.storeKey},
                                                                                      {"duration", 4},
                                                                                      {"mode", "fast"}})
                                                                .toJson(QJsonDocument::Compact)));
                }
                // Large uploads in flight.
                for (int i = 0; i < 4; ++i) {
                    const QByteArray body = randomBytes(qsizetype{3} << 20, ++seed);
                    m_complete.insert(digest(body));
                    const Slot slot = newSlot(user, body.size());
                    replies.emplace_back(network.put(putRequest(slot.uploadUrl), body));
                    // Counts finished large uploads; finished is emitted on errors too.
                    connect(replies.back().get(), &QNetworkReply::finished, this,
                            [&uploadsAnswered] { ++uploadsAnswered; });
                }
                // An upload whose sender stopped half-way.
                const Slot slot = newSlot(user, 1 << 20);
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress::LocalHost, m_port);
                QVERIFY(socket->waitForConnected(5000));
                const QUrl url(slot.uploadUrl);
                socket->write(
                    "PUT " + url.path(QUrl::FullyEncoded).toLatin1() + '?' + url.query(QUrl::FullyEncoded).toLatin1()
                    + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: audio/m4a\r\nContent-Length: 1048576\r\n\r\n");
                socket->write(randomBytes(qsizetype{300} * 1024, ++seed));
                socket->flush();
                halfSent.push_back(std::move(socket));
            }
            if (answered > 0)
                QTRY_VERIFY_WITH_TIMEOUT(uploadsAnswered >= answered, 20000);
            // The server stops without finishing anything in progress.
            m_backend.kill();
            // Destroying the replies and sockets drops the client side of every connection.
            replies.clear();
            halfSent.clear();

            // Right after the kill, partial files are allowed only in the dot-prefixed work
            // folder.
            checkDataAtRest(true);
            // A failing QVERIFY inside checkDataAtRest only returns from that helper, so the slot
            // must check and stop here.
            if (QTest::currentTestFailed())
                return;
            // Restarts on the same data folder and port.
            QVERIFY2(m_backend.start(arguments(), m_port), qPrintable(m_backend.error()));
            // After the restart no partial file may remain anywhere, the work folder included.
            checkDataAtRest(false);
            if (QTest::currentTestFailed())
                return;

            // The server works for everyone again.
            for (const TestAccount &user : std::as_const(m_users)) {
                const HttpResult page =
                    m_backend.function(QStringLiteral("history"), user.token, QJsonObject{{"limit", 50}});
                QCOMPARE(page.status, 200);
            }
            // Links from before the crash still work.
            const HttpResult download = m_backend.send("GET", m_downloadUrl, {}, {{"apikey", {}}});
            QCOMPARE(download.status, 200);
            QVERIFY(download.body == m_downloadContent);
            QVERIFY(!m_unusedSlots.isEmpty());
            const Slot slot = m_unusedSlots.takeFirst();
            const QByteArray body = randomBytes(4096, ++seed);
            m_complete.insert(digest(body));
            // An upload link from before the crash still accepts a whole body.
            QCOMPARE(m_backend.send("PUT", slot.uploadUrl, body, {{"apikey", {}}}).status, 200);
        }
    }

    // After the restarts the links still expire on time: the download link after an hour,
    // the upload link after two.
    void linksIssuedBeforeTheCrashExpireOnTime()
    {
        QVERIFY(!m_unusedSlots.isEmpty());
        const Slot slot = m_unusedSlots.takeFirst();
        const QByteArray body = randomBytes(4096, 7);
        m_complete.insert(digest(body));
        // 3601 seconds: one second past the download link's hour, still inside the upload link's
        // two hours.
        m_backend.control("POST", QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 3601}});
        QCOMPARE_NE(m_backend.send("GET", m_downloadUrl, {}, {{"apikey", {}}}).status, 200);
        QCOMPARE(m_backend.send("PUT", slot.uploadUrl, body, {{"apikey", {}}}).status, 200);
        QVERIFY(!m_unusedSlots.isEmpty());
        const Slot late = m_unusedSlots.takeFirst();
        // Another 3600 seconds makes 7201 in all, past two hours, so this upload link is refused.
        m_backend.control("POST", QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 3600}});
        QCOMPARE_NE(m_backend.send("PUT", late.uploadUrl, body, {{"apikey", {}}}).status, 200);
    }

    // The restarted server must exit with code 0.
    void stopsCleanly() { QCOMPARE(m_backend.stop(), 0); }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendCrash)
#include "tst_localbackend_crash.moc"
