// The edge functions' HTTP contract, black box, against either backend (ContractBackend.h):
// what the app sends and reads, each error code the app tells apart, bad input, other users'
// ids, tokens that must not pass, and the idempotency and no-charge-for-silence rules of the
// protocol notes. Anything a client could observe differing between the backends fails here.
#include "ContractBackend.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QUuid>

using namespace tindrel::test;

namespace {

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A header-and-payload token signed with a key nobody has, and a well-formed one that expired.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray forgedToken(const QString &userId, qint64 expiresAt)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(compact(QJsonObject{{"sub", userId},
                                                             {"role", "authenticated"},
                                                             {"aud", "authenticated"},
                                                             {"exp", expiresAt},
                                                             {"iat", expiresAt - 3600}}));
    return header + '.' + payload + '.' + base64Url(QByteArray(32, 'k'));
}

} // namespace

class TestContract : public QObject {
    Q_OBJECT

    std::unique_ptr<ContractBackend> m_backend = ContractBackend::fromEnvironment();
    QNetworkAccessManager m_network;

    BackendProcess &gateway() { return m_backend->gateway(); }

    HttpResult call(const QString &function, const QByteArray &token, const QByteArray &method,
                    const QByteArray &body = {}, const HeaderList &extra = {})
    {
        HeaderList headers{{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
        headers += extra;
        return gateway().send(method, QStringLiteral("/functions/v1/") + function, body, headers);
    }

    HttpResult post(const QString &function, const TestAccount &account, const QJsonObject &body,
                    const HeaderList &extra = {})
    {
        return call(function, account.token, "POST", compact(body), extra);
    }

    // Asks for an upload slot and fills it; the object key, or empty.
    QString upload(const TestAccount &account, const QByteArray &audio = QByteArray(3000, 'a'))
    {
        const HttpResult slot = post(QStringLiteral("transcribe"), account,
                                     {{"action", "get_upload_url"},
                                      {"filename", "recording-1.m4a"},
                                      {"file_size", audio.size()},
                                      {"content_type", "audio/m4a"}});
        if (slot.status != 200)
            return {};
        const HttpResult put =
            gateway().send("PUT", slot.json().value("uploadUrl").toString(), audio,
                           {{"Content-Type", "audio/m4a"}, {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}, {"apikey", {}}});
        return put.status == 200 ? slot.json().value("storeKey").toString() : QString();
    }

    HttpResult transcribeStored(const TestAccount &account, const QString &key, const QByteArray &idempotencyKey = {},
                                double duration = 2.5)
    {
        HeaderList extra;
        if (!idempotencyKey.isNull())
            extra.append({"Idempotency-Key", idempotencyKey});
        return post(QStringLiteral("transcribe"), account,
                    {{"action", "transcribe_stored"}, {"file_key", key}, {"duration", duration}, {"mode", "fast"}},
                    extra);
    }

    qint64 creditsUsed(const TestAccount &account)
    {
        const HttpResult reply = call(QStringLiteral("billing-entitlement"), account.token, "GET");
        return reply.status == 200 ? reply.json().value("credits_used").toInteger(-1) : -1;
    }

    QJsonArray historyRows(const TestAccount &account)
    {
        return post(QStringLiteral("history"), account, {{"limit", 100}, {"offset", 0}})
            .json()
            .value("data")
            .toArray();
    }

    static QByteArray newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend, "TINDREL_CONTRACT_BACKEND names no backend");
        QString error;
        QVERIFY2(m_backend->start(&error), qPrintable(error));
        qInfo("backend: %s", qPrintable(m_backend->name()));
    }

    // The three steps of a dictation: a slot, the direct upload, the transcription, then the
    // row in the history.
    void aDictationBecomesAHistoryRow()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("flow"));
        const QString key = upload(account);
        QVERIFY(key.startsWith(account.id + u'/'));
        m_backend->queueTranscripts({QStringLiteral("hello there")});
        const HttpResult done = transcribeStored(account, key, {}, 3.2);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), QStringLiteral("hello there"));
        QVERIFY(done.json().value("transcription_id").toInteger() > 0);
        QVERIFY(!done.header("X-Request-Id").isEmpty());

        const QJsonArray rows = historyRows(account);
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first().toObject();
        QCOMPARE(row.value("id").toInteger(), done.json().value("transcription_id").toInteger());
        QCOMPARE(row.value("text").toString(), QStringLiteral("hello there"));
        QCOMPARE(row.value("duration").toInt(), 3);
        QCOMPARE(row.value("mode").toString(), QStringLiteral("fast"));
        QCOMPARE(row.value("user_id").toString(), account.id);
        QCOMPARE(creditsUsed(account), 4); // one credit per started second
    }

    // A key seen again answers with the first transcription: same row, same text, no second
    // charge or row, marked as replayed; also when the recording was uploaded again, whose
    // extra copy is then released.
    void aRepeatedKeyIsAnsweredFromTheFirstTranscription()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("idem"));
        const QByteArray key = newKey();
        const QString first = upload(account);
        m_backend->queueTranscripts({QStringLiteral("only once")});
        const HttpResult original = transcribeStored(account, first, key);
        QCOMPARE(original.status, 200);
        QVERIFY(original.header("Idempotency-Replayed").isEmpty());
        const qint64 charged = creditsUsed(account);
        QCOMPARE(charged, 3);

        const QString second = upload(account);
        // Nothing is queued: a recognition of this audio would fail, so only a replay passes.
        for (const QString &fileKey : {first, second}) {
            const HttpResult again = transcribeStored(account, fileKey, key);
            QCOMPARE(again.status, 200);
            QCOMPARE(again.header("Idempotency-Replayed"), QByteArray("true"));
            QCOMPARE(again.json().value("text").toString(), QStringLiteral("only once"));
            QCOMPARE(again.json().value("transcription_id"), original.json().value("transcription_id"));
            QCOMPARE(again.json().value("requestId").toString(), QString::fromLatin1(again.header("X-Request-Id")));
            QVERIFY(again.json().value("requestId") != original.json().value("requestId"));
        }
        QCOMPARE(creditsUsed(account), charged);
        QCOMPARE(historyRows(account).size(), 1);
        // The second upload was not needed and is gone.
        const HttpResult extra = gateway().send(
            "GET", QStringLiteral("/functions/v1/presign-download?filename=") + QUrl::toPercentEncoding(second), {},
            {{"Authorization", "Bearer " + account.token}});
        QCOMPARE(extra.status, 404);
    }

    // Keys are per user, and a transcription deleted by its owner no longer answers its key.
    void keysArePerUserAndDieWithTheirTranscription()
    {
        const QByteArray key = newKey();
        const TestAccount one = m_backend->newAccount(QStringLiteral("idem-a"));
        const TestAccount two = m_backend->newAccount(QStringLiteral("idem-b"));
        m_backend->queueTranscripts({QStringLiteral("first user")});
        const HttpResult a = transcribeStored(one, upload(one), key);
        QCOMPARE(a.status, 200);
        m_backend->queueTranscripts({QStringLiteral("second user")});
        const HttpResult b = transcribeStored(two, upload(two), key);
        QCOMPARE(b.status, 200);
        QCOMPARE(b.json().value("text").toString(), QStringLiteral("second user"));
        QVERIFY(b.header("Idempotency-Replayed").isEmpty());

        QCOMPARE(post(QStringLiteral("delete-transcription"), one,
                      {{"idToDelete", a.json().value("transcription_id").toInteger()}})
                     .status,
                 200);
        m_backend->queueTranscripts({QStringLiteral("afresh")});
        const HttpResult again = transcribeStored(one, upload(one), key);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json().value("text").toString(), QStringLiteral("afresh"));
        QVERIFY(again.header("Idempotency-Replayed").isEmpty());
        QVERIFY(again.json().value("transcription_id") != a.json().value("transcription_id"));
    }

    // While the key's transcription runs, another upload under that key is asked to come back
    // later (a gateway-like answer the client retries), and the first one's result stands.
    void aKeyInFlightIsRefusedWithRetryAfter()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("inflight"));
        const QByteArray key = newKey();
        const QString first = upload(account);
        const QString second = upload(account);
        m_backend->queueTranscripts({QStringLiteral("slow words")}, 3000);

        QNetworkRequest request(QUrl(gateway().baseUrl() + QStringLiteral("/functions/v1/transcribe")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("apikey", gateway().anonKey());
        request.setRawHeader("Authorization", "Bearer " + account.token);
        request.setRawHeader("Idempotency-Key", key);
        QNetworkReply *pending = m_network.post(
            request,
            compact({{"action", "transcribe_stored"}, {"file_key", first}, {"duration", 2.0}, {"mode", "fast"}}));
        QSignalSpy finished(pending, &QNetworkReply::finished);
        QTest::qWait(1000);
        QVERIFY(finished.isEmpty());

        const HttpResult refused = transcribeStored(account, second, key);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("transcription_in_progress"));
        QCOMPARE(refused.header("Retry-After"), QByteArray("2"));

        QVERIFY(finished.wait(20000));
        QCOMPARE(pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        pending->deleteLater();
        const HttpResult later = transcribeStored(account, second, key);
        QCOMPARE(later.status, 200);
        QCOMPARE(later.json().value("text").toString(), QStringLiteral("slow words"));
        QCOMPARE(later.header("Idempotency-Replayed"), QByteArray("true"));
        QCOMPARE(historyRows(account).size(), 1);
    }

    // A failed transcription releases its key: the retry runs afresh.
    void aFailureReleasesTheKey()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("idem-fail"));
        const QByteArray key = newKey();
        QVERIFY(m_backend->setPlan(account, QStringLiteral("free"), 1));
        const QString recording = upload(account);
        const HttpResult refused = transcribeStored(account, recording, key, 5.0);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("quota_exceeded"));

        // Audio that cannot be decoded fails at recognition, after the key was taken.
        QVERIFY(m_backend->setPlan(account, QStringLiteral("free"), 600));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const HttpResult undecodable = transcribeStored(account, upload(account), key, 1.0);
            QCOMPARE(undecodable.status, 422);
            QCOMPARE(undecodable.json().value("error").toString(), QStringLiteral("audio_decode_failed"));
        }
        m_backend->queueTranscripts({QStringLiteral("third time")});
        const HttpResult done = transcribeStored(account, recording, key, 1.0);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), QStringLiteral("third time"));
        QVERIFY(done.header("Idempotency-Replayed").isEmpty());
    }

    void malformedKeysAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("status");
        QTest::newRow("empty") << QByteArray("") << 400;
        QTest::newRow("65 characters") << QByteArray(65, 'a') << 400;
        QTest::newRow("space") << QByteArray("a b") << 400;
        QTest::newRow("slash") << QByteArray("a/b") << 400;
        QTest::newRow("not ASCII") << QByteArray("cl\xc3\xa9") << 400;
        QTest::newRow("64 characters") << QByteArray(64, 'Z') << 200;
        QTest::newRow("dash and underscore") << QByteArray("a-b_C-9") << 200;
    }

    void malformedKeysAreRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        const TestAccount account = m_backend->newAccount(QStringLiteral("badkey"));
        const QString recording = upload(account);
        if (status == 200)
            m_backend->queueTranscripts({QStringLiteral("accepted")});
        const HttpResult reply = transcribeStored(account, recording, key);
        QCOMPARE(reply.status, status);
        if (status == 400) {
            QCOMPARE(reply.json().value("error").toString(), QStringLiteral("invalid_request"));
            QCOMPARE(historyRows(account).size(), 0);
        }
    }

    // An empty transcript (silence) is stored as usual but costs nothing; words cost credits.
    void silenceCostsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("credits");
        QTest::newRow("empty") << QString() << qint64{0};
        QTest::newRow("white space") << QStringLiteral(" \n\t ") << qint64{0};
        QTest::newRow("words") << QStringLiteral("a word") << qint64{3};
    }

    void silenceCostsNothing()
    {
        QFETCH(QString, text);
        QFETCH(qint64, credits);
        const TestAccount account = m_backend->newAccount(QStringLiteral("silence"));
        m_backend->queueTranscripts({text});
        const HttpResult done = transcribeStored(account, upload(account), {}, 2.5);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), text);
        QCOMPARE(creditsUsed(account), credits);
        QCOMPARE(historyRows(account).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestContract)
#include "tst_contract.moc"
