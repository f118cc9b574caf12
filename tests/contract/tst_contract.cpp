// The edge functions' HTTP contract, black box, against either backend (ContractBackend.h):
// what the app sends and reads, each error code the app tells apart, bad input, other users'
// ids, tokens that must not pass, and the idempotency and no-charge-for-silence rules of the
// protocol notes. Anything a client could observe differing between the backends fails here.
#include "ContractBackend.h"

#include "backend/TranscribeService.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

using namespace tindrel::test;

namespace {

// Compact JSON is used for every request body, and for the webhook event, whose exact bytes are
// what gets signed.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A header-and-payload token signed with a key nobody has, and a well-formed one that expired.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The signature part is 32 bytes of 'k', not an HMAC of anything, and iat is set an hour before
// expiresAt; tokensThatMustNotPass builds one expiring in an hour and one that expired a minute
// ago, and both must fail.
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

// Tests make their own accounts through newAccount, so rows, credits and idempotency keys of one
// test never show up in another; only the bad-input rows share one account. Slots run in
// declaration order against one backend started in initTestCase.
class TestContract : public QObject {
    Q_OBJECT

    std::unique_ptr<ContractBackend> m_backend = ContractBackend::fromEnvironment();
    // Used only for the one request that must stay open while the test goes on.
    QNetworkAccessManager m_network;

    BackendProcess &gateway() { return m_backend->gateway(); }

    // Always sends a Bearer header, even for an empty token, plus a JSON content type, with extra
    // headers appended after these. The function name goes after /functions/v1/ as is, so it may
    // carry a query string, as the statistics rows of badInputIsRefused do.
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
        // The declared file_size is the size of the audio sent; the default 3000 bytes are what
        // anotherUsersIdsAreNotReached expects back on download.
        const HttpResult slot = post(QStringLiteral("transcribe"), account,
                                     {{"action", "get_upload_url"},
                                      {"filename", "recording-1.m4a"},
                                      {"file_size", audio.size()},
                                      {"content_type", "audio/m4a"}});
        if (slot.status != 200)
            return {};
        // The PUT goes to the slot's uploadUrl as returned, with an unsigned-payload hash header.
        const HttpResult put = gateway().send(
            "PUT", slot.json().value("uploadUrl").toString(), audio,
            {{"Content-Type", "audio/m4a"}, {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}, {"apikey", {}}});
        // Only when both the slot and the PUT answered 200; callers that pass the empty result on
        // send an empty file_key.
        return put.status == 200 ? slot.json().value("storeKey").toString() : QString();
    }

    // A null idempotencyKey sends no Idempotency-Key header at all, while an empty but non-null
    // one, such as QByteArray("") in malformedKeysAreRefused, sends the header with no value. The
    // default 2.5 s costs 3 credits, one per started second.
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

    // Returns -1 when the entitlement call fails or credits_used is not an integer, a value no
    // test expects, so the comparison fails.
    qint64 creditsUsed(const TestAccount &account)
    {
        const HttpResult reply = call(QStringLiteral("billing-entitlement"), account.token, "GET");
        return reply.status == 200 ? reply.json().value("credits_used").toInteger(-1) : -1;
    }

    QJsonArray historyRows(const TestAccount &account)
    {
        // One page of up to 100 rows from the start; every test stays well below that, so the size
        // is the account's whole history.
        return post(QStringLiteral("history"), account, {{"limit", 100}, {"offset", 0}}).json().value("data").toArray();
    }

    // A brace-less UUID of 36 letters, digits and dashes, within the form malformedKeysAreRefused
    // shows is accepted.
    static QByteArray newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1(); }

private slots:
    void initTestCase()
    {
        // A null backend means TINDREL_CONTRACT_BACKEND named something unknown; when start fails,
        // its error text is shown.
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
        // Store keys live under the owner's id and a slash; anotherUsersIdsAreNotReached relies on
        // another user's token being refused such a key.
        QVERIFY(key.startsWith(account.id + u'/'));
        m_backend->queueTranscripts({QStringLiteral("hello there")});
        // A 3.2 s recording: the row below shows duration 3, while the charge rounds up to 4
        // credits.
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

    // The app's own pipeline (TranscribeService) with real speech and the real recogniser: by
    // the direct upload, and through the function's proxy upload when storage refuses it.
    void theAppsPipelineTranscribesSpeech()
    {
        // Missing tools fail the test rather than skip it.
        const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY2(!flite.isEmpty() && !ffmpeg.isEmpty(), "flite and ffmpeg are needed (scripts/install-deps)");
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("speech.wav"));
        const QString m4a = dir.filePath(QStringLiteral("recording-1.m4a"));
        QProcess tool;
        // flite speaks the sentence into a WAV, then ffmpeg turns it into mono AAC at 96 kbit/s
        // under the same file name upload() declares.
        tool.start(flite, {QStringLiteral("-t"), QStringLiteral("The quick brown fox jumps over the lazy dog."),
                           QStringLiteral("-o"), wav});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
        tool.start(ffmpeg,
                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                    wav, QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                    QStringLiteral("-b:a"), QStringLiteral("96k"), m4a});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);

        const TestAccount account = m_backend->newAccount(QStringLiteral("speaker"));
        // The first pass takes the direct upload; the second makes storage refuse it first.
        for (const bool proxy : {false, true}) {
            if (proxy) {
                // Asks the gateway's fault control to answer PUTs on signed storage upload paths
                // with 500, count 3, so the service has to deliver the audio another way, through
                // the function's proxy upload.
                gateway().control(QStringLiteral("/faults"), QJsonObject{{"path", "/storage/v1/object/upload/sign/*"},
                                                                         {"method", "PUT"},
                                                                         {"count", 3},
                                                                         {"status", 500}});
            }
            // A fresh service for each pass, given the gateway's URL, its anonymous key and the
            // account's token.
            tindrel::TranscribeService service;
            tindrel::TranscribeService::Request request;
            request.fileUrl = QUrl::fromLocalFile(m4a);
            request.duration = 3;
            request.mode = QStringLiteral("fast");
            request.baseUrl = gateway().baseUrl();
            request.anonKey = QString::fromLatin1(gateway().anonKey());
            request.accessToken = QString::fromLatin1(account.token);
            // Up to 120 s, since this is real recognition of real audio.
            const auto outcome = run(service.transcribe(request), std::chrono::seconds(120));
            QVERIFY(outcome.finished);
            QVERIFY2(!outcome.error, qPrintable(errorText(outcome)));
            const QString text = outcome.value.value().toLower();
            const QStringList words{QStringLiteral("quick"), QStringLiteral("brown"), QStringLiteral("fox"),
                                    QStringLiteral("lazy")};
            // Three of the four words are enough, leaving room for one misheard word.
            const auto heard =
                std::count_if(words.begin(), words.end(), [&](const QString &word) { return text.contains(word); });
            QVERIFY2(heard >= 3, qPrintable(QStringLiteral("only %1 words in: %2").arg(heard).arg(text)));
        }
        // One row per pass, so the proxy path stores its transcription just like the direct one.
        QCOMPARE(historyRows(account).size(), 2);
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
        // The first use of the key: no replay header and a normal charge of 3 credits for the
        // default 2.5 s.
        const HttpResult original = transcribeStored(account, first, key);
        QCOMPARE(original.status, 200);
        QVERIFY(original.header("Idempotency-Replayed").isEmpty());
        const qint64 charged = creditsUsed(account);
        QCOMPARE(charged, 3);

        // The same audio uploaded again under a new store key, to show that the key alone decides
        // the answer.
        const QString second = upload(account);
        // Nothing is queued: a recognition of this audio would fail, so only a replay passes.
        for (const QString &fileKey : {first, second}) {
            const HttpResult again = transcribeStored(account, fileKey, key);
            QCOMPARE(again.status, 200);
            // Both the original file and the new one replay, and say so in Idempotency-Replayed.
            QCOMPARE(again.header("Idempotency-Replayed"), QByteArray("true"));
            QCOMPARE(again.json().value("text").toString(), QStringLiteral("only once"));
            QCOMPARE(again.json().value("transcription_id"), original.json().value("transcription_id"));
            // Each replay gets its own request id, matching its X-Request-Id header and differing
            // from the first reply's, while text and transcription_id repeat.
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
        // One key for two users: the second user's call runs its own transcription instead of
        // replaying the first user's.
        const QByteArray key = newKey();
        const TestAccount one = m_backend->newAccount(QStringLiteral("idem-a"));
        const TestAccount two = m_backend->newAccount(QStringLiteral("idem-b"));
        m_backend->queueTranscripts({QStringLiteral("first user")});
        const HttpResult a = transcribeStored(one, upload(one), key);
        QCOMPARE(a.status, 200);
        m_backend->queueTranscripts({QStringLiteral("second user")});
        const HttpResult b = transcribeStored(two, upload(two), key);
        QCOMPARE(b.status, 200);
        // Its own queued text, not "first user", proves the key did not cross accounts.
        QCOMPARE(b.json().value("text").toString(), QStringLiteral("second user"));
        QVERIFY(b.header("Idempotency-Replayed").isEmpty());

        // The owner deletes the transcription; the same key then starts a new one with a new id.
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
        // The transcript answers after 3000 ms, so the first request is still running during the
        // checks below.
        m_backend->queueTranscripts({QStringLiteral("slow words")}, 3000);

        // Made through m_network by hand, with the anonymous key, bearer token and idempotency key
        // as headers, so its reply can stay pending while the test sends the second request.
        QNetworkRequest request(QUrl(gateway().baseUrl() + QStringLiteral("/functions/v1/transcribe")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("apikey", gateway().anonKey());
        request.setRawHeader("Authorization", "Bearer " + account.token);
        request.setRawHeader("Idempotency-Key", key);
        QNetworkReply *pending = m_network.post(
            request,
            compact({{"action", "transcribe_stored"}, {"file_key", first}, {"duration", 2.0}, {"mode", "fast"}}));
        QSignalSpy finished(pending, &QNetworkReply::finished);
        // After 1 s of the 3 s delay the first request must still be open; otherwise the 409 check
        // below would prove nothing.
        QTest::qWait(1000);
        QVERIFY(finished.isEmpty());

        const HttpResult refused = transcribeStored(account, second, key);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("transcription_in_progress"));
        QCOMPARE(refused.header("Retry-After"), QByteArray("2"));

        // Up to 20 s for the first request to finish, which must then have answered 200; the reply
        // object is left to the event loop to delete.
        QVERIFY(finished.wait(20000));
        QCOMPARE(pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        pending->deleteLater();
        // The same second upload, sent again now, is answered from the finished transcription, and
        // only one row exists.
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
        // One credit against a 5 s recording, which needs 5, so the call is refused with 429 and
        // quota_exceeded.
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
        // Back to the first recording with a transcript queued: it runs afresh, not as a replay,
        // because none of the failures kept the key.
        const HttpResult done = transcribeStored(account, recording, key, 1.0);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), QStringLiteral("third time"));
        QVERIFY(done.header("Idempotency-Replayed").isEmpty());
    }

    // 64 characters is the longest accepted and 65 the shortest refused; letters, digits, dash and
    // underscore pass, while space, slash and an empty value do not.
    void malformedKeysAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("status");
        QTest::newRow("empty") << QByteArray("") << 400;
        QTest::newRow("65 characters") << QByteArray(65, 'a') << 400;
        QTest::newRow("space") << QByteArray("a b") << 400;
        QTest::newRow("slash") << QByteArray("a/b") << 400;
        QTest::newRow("64 characters") << QByteArray(64, 'Z') << 200;
        QTest::newRow("dash and underscore") << QByteArray("a-b_C-9") << 200;
    }

    void malformedKeysAreRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        const TestAccount account = m_backend->newAccount(QStringLiteral("badkey"));
        const QString recording = upload(account);
        // Only accepted keys reach recognition, so only they need a queued transcript.
        if (status == 200)
            m_backend->queueTranscripts({QStringLiteral("accepted")});
        const HttpResult reply = transcribeStored(account, recording, key);
        QCOMPARE(reply.status, status);
        // A refused key must leave no history row behind.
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
        // A null QString and a string of only spaces, newline and tab both count as silence; words
        // at 2.5 s cost 3 credits.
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
        // Silence still gets its row; only the charge differs.
        QCOMPARE(historyRows(account).size(), 1);
    }

    // History pages newest first with the app's filters; statistics count what was done.
    void historyAndStatisticsDescribeTheAccount()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("pages"));
        // Three transcriptions of 1.5 s each; the third, "alpha 100%", is the newest.
        for (const QString &text :
             {QStringLiteral("alpha one"), QStringLiteral("beta two"), QStringLiteral("alpha 100%")}) {
            m_backend->queueTranscripts({text});
            QCOMPARE(transcribeStored(account, upload(account), {}, 1.5).status, 200);
        }
        const QJsonObject page = post(QStringLiteral("history"), account, {{"limit", 2}, {"offset", 0}}).json();
        const QJsonArray rows = page.value("data").toArray();
        QCOMPARE(rows.size(), 2);
        // Newest first: the last transcription made heads the page.
        QCOMPARE(rows.at(0).toObject().value("text").toString(), QStringLiteral("alpha 100%"));
        // 3 rows at 2 per page give totalPages 2, and the first page has a next page but no
        // previous one.
        QCOMPARE(page.value("pageInfo").toObject(), QJsonObject({{"totalCount", 3},
                                                                 {"totalPages", 2},
                                                                 {"currentPage", 1},
                                                                 {"hasNextPage", true},
                                                                 {"hasPrevPage", false}}));
        // ALPHA matches both alpha rows, so the keyword ignores case; end_time is a minute ahead
        // so the rows just made fall inside the range.
        const QJsonObject filtered =
            post(QStringLiteral("history"), account,
                 {{"limit", 10},
                  {"offset", 0},
                  {"keyword", "ALPHA"},
                  {"start_time", "2020-01-01"},
                  {"end_time", QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODate)}})
                .json();
        QCOMPARE(filtered.value("pageInfo").toObject().value("totalCount").toInt(), 2);
        // Wildcards match themselves.
        const QJsonObject literal =
            post(QStringLiteral("history"), account, {{"limit", 10}, {"offset", 0}, {"keyword", "0%"}}).json();
        // "0%" must find exactly the one row holding those two characters.
        QCOMPARE(literal.value("pageInfo").toObject().value("totalCount").toInt(), 1);

        // statistics takes its options in the query string, so it is sent as a GET with only the
        // Authorization header.
        const HttpResult statistics =
            gateway().send("GET", QStringLiteral("/functions/v1/statistics?timeRange=week&trends=true"), {},
                           {{"Authorization", "Bearer " + account.token}});
        QCOMPARE(statistics.status, 200);
        const QJsonObject figures = statistics.json().value("statistics").toObject();
        QCOMPARE(figures.value("totalTranscriptions").toInt(), 3);
        QCOMPARE(figures.value("totalDuration").toInt(), 6); // 1.5 s is stored as 2
        // Every call succeeded, so the success rate is 100, and the only mode used, fast, leads
        // the model usage.
        QCOMPARE(figures.value("successRate").toDouble(), 100.0);
        QCOMPARE(figures.value("thisMonthCount").toInt(), 3);
        QCOMPARE(figures.value("modelUsage").toArray().first().toObject().value("model").toString(),
                 QStringLiteral("fast"));
        const QJsonArray trends = statistics.json().value("trends").toArray();
        // A week of trends is 7 daily entries; the last is today's UTC date and holds all 3.
        QCOMPARE(trends.size(), 7);
        QCOMPARE(trends.last().toObject().value("count").toInt(), 3);
        QCOMPARE(trends.last().toObject().value("date").toString(),
                 QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    }

    void retentionStaysWithinThePlan()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("retain"));
        // A new account starts at 7 days of audio and 90 of text, with limits of 1 to 14 and 1 to
        // 180.
        const HttpResult initial = call(QStringLiteral("retention-settings"), account.token, "GET");
        QCOMPARE(initial.status, 200);
        QCOMPARE(initial.json(),
                 QJsonObject({{"settings", QJsonObject{{"audioRetentionDays", 7}, {"textRetentionDays", 90}}},
                              {"limits", QJsonObject{{"audio", QJsonObject{{"min", 1}, {"max", 14}}},
                                                     {"text", QJsonObject{{"min", 1}, {"max", 180}}}}}}));
        const auto put = [&](const QByteArray &body) {
            return call(QStringLiteral("retention-settings"), account.token, "PUT", body);
        };
        // 30.0 is accepted as a whole number, while 7.5 and the string "7" below are refused.
        const HttpResult saved = put(R"({"audioRetentionDays": 3, "textRetentionDays": 30.0})");
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.json().value("settings").toObject().value("audioRetentionDays").toInt(), 3);
        // 30 audio days is past the maximum of 14, so it is refused as invalid_retention rather
        // than invalid_request.
        QCOMPARE(put(R"({"audioRetentionDays": 30, "textRetentionDays": 30})").json().value("error").toString(),
                 QStringLiteral("invalid_retention"));
        for (const QByteArray &bad :
             {QByteArray(R"({"audioRetentionDays": "7", "textRetentionDays": 30})"),
              QByteArray(R"({"audioRetentionDays": 7.5, "textRetentionDays": 30})"), QByteArray("not json")}) {
            const HttpResult refused = put(bad);
            QCOMPARE(refused.status, 400);
            QCOMPARE(refused.json().value("error").toString(), QStringLiteral("invalid_request"));
        }
        // The refused writes changed nothing: text retention is still the 30 saved above.
        QCOMPARE(call(QStringLiteral("retention-settings"), account.token, "GET")
                     .json()
                     .value("settings")
                     .toObject()
                     .value("textRetentionDays")
                     .toInt(),
                 30);
    }

    // The provider's signed webhook changes the plan; the links and account deletion follow.
    void billingFollowsTheProvidersEvents()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("billing"));
        // A new account is on the free plan with 600 credits and has no subscription for the
        // portal to open.
        const QJsonObject free = call(QStringLiteral("billing-entitlement"), account.token, "GET").json();
        QCOMPARE(free.value("plan_code").toString(), QStringLiteral("free"));
        QCOMPARE(free.value("credits_total").toInt(), 600);
        QCOMPARE(call(QStringLiteral("billing-portal"), account.token, "POST").json().value("error").toString(),
                 QStringLiteral("subscription_not_found"));
        const HttpResult checkout = post(QStringLiteral("billing-checkout"), account, {{"plan", "monthly"}});
        QCOMPARE(checkout.status, 200);
        // The checkout link is https on the billing provider's host and carries the account id in
        // its query.
        const QUrl link(checkout.json().value("url").toString());
        QCOMPARE(link.scheme(), QStringLiteral("https"));
        QVERIFY(link.host().endsWith(QStringLiteral(".lemonsqueezy.com")));
        QVERIFY(link.query(QUrl::FullyDecoded).contains(account.id));
        // A plan the checkout does not offer is refused as invalid_plan.
        QCOMPARE(post(QStringLiteral("billing-checkout"), account, {{"plan", "lifetime"}}).json().value("error"),
                 QJsonValue("invalid_plan"));

        // A fresh event_id each run, so the first delivery is never taken for a duplicate;
        // custom_data names the user and plan the event applies to.
        const QByteArray event =
            compact({{"meta", QJsonObject{{"event_name", "subscription_created"},
                                          {"event_id", "evt-" + QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                          {"custom_data", QJsonObject{{"user_id", account.id}, {"plan", "monthly"}}}}},
                     {"data", QJsonObject{{"type", "subscriptions"},
                                          {"id", "sub_1"},
                                          {"attributes", QJsonObject{{"status", "active"}}}}}});
        const auto deliver = [&](const QByteArray &signature) {
            return gateway().send("POST", QStringLiteral("/functions/v1/billing-webhook"), event,
                                  {{"Content-Type", "application/json"}, {"X-Signature", signature}, {"apikey", {}}});
        };
        // Hex HMAC-SHA256 of the exact body bytes under webhookSecret, the secret both backends
        // were started with.
        const QByteArray signature =
            QMessageAuthenticationCode::hash(event, ContractBackend::webhookSecret, QCryptographicHash::Sha256).toHex();
        // The order matters: no signature, a wrong 64-character one, the right one, which applies
        // the event, then the same event again, recognised as a duplicate.
        QCOMPARE(deliver({}).json().value("error").toString(), QStringLiteral("missing_signature"));
        QCOMPARE(deliver(QByteArray(64, 'a')).json().value("error").toString(), QStringLiteral("invalid_signature"));
        QCOMPARE(deliver(signature).json(), QJsonObject({{"received", true}, {"applied", true}}));
        QCOMPARE(deliver(signature).json().value("reason").toString(), QStringLiteral("duplicate_event"));

        const QJsonObject paid = call(QStringLiteral("billing-entitlement"), account.token, "GET").json();
        QCOMPARE(paid.value("plan_code").toString(), QStringLiteral("monthly"));
        QCOMPARE(paid.value("entitled").toBool(), true);
        // The monthly plan carries 6000 credits a period.
        QCOMPARE(paid.value("credits_total").toInt(), 6000);
        // A second checkout is refused while a subscription is active.
        QCOMPARE(post(QStringLiteral("billing-checkout"), account, {{"plan", "yearly"}}).json().value("error"),
                 QJsonValue("active_subscription_exists"));
        QCOMPARE(call(QStringLiteral("billing-portal"), account.token, "POST").status, 200);
        // With an active subscription, account deletion is refused with 409 and the client is sent
        // to the billing portal.
        const HttpResult refused = call(QStringLiteral("delete-account"), account.token, "POST");
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("subscription_cancellation_required"));
        QCOMPARE(refused.json().value("action").toString(), QStringLiteral("open_billing_portal"));
    }

    // Deleting the account takes its rows and recordings; its token then opens nothing.
    void deletingTheAccountLeavesNothing()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("leaving"));
        m_backend->queueTranscripts({QStringLiteral("last words")});
        const QString key = upload(account);
        QCOMPARE(transcribeStored(account, key).status, 200);
        // The account has a stored transcription and an uploaded recording when it is deleted.
        const HttpResult deleted = call(QStringLiteral("delete-account"), account.token, "POST");
        QCOMPARE(deleted.status, 200);
        QCOMPARE(deleted.json().value("deleted").toBool(), true);
        const HttpResult after = post(QStringLiteral("history"), account, {{"limit", 10}});
        // The old token is refused outright once its account is gone.
        QCOMPARE(after.status, 401);
        // Signing in again with markedPassword no longer yields an access token.
        QVERIFY(gateway().signIn(account.email, markedPassword).value("access_token").isUndefined());
    }

    void badInputIsRefused_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Every slot row completes this prefix with its own file_size value and the closing brace.
        const QByteArray slot = R"({"action": "get_upload_url", "filename": "a.m4a", "file_size": )";
        QTest::newRow("malformed JSON") << "history" << QByteArray("POST") << QByteArray("{\"limit\": ") << 400
                                        << "invalid_request";
        QTest::newRow("JSON array") << "delete-transcription" << QByteArray("POST") << QByteArray("[1]") << 400
                                    << "invalid_request";
        QTest::newRow("limit as text") << "history" << QByteArray("POST") << QByteArray(R"({"limit": "10"})") << 400
                                       << "invalid_request";
        QTest::newRow("limit too large") << "history" << QByteArray("POST") << QByteArray(R"({"limit": 101})") << 400
                                         << "invalid_request";
        QTest::newRow("bad end time") << "history" << QByteArray("POST") << QByteArray(R"({"end_time": "yesterday"})")
                                      << 400 << "invalid_request";
        QTest::newRow("id as fraction") << "delete-transcription" << QByteArray("POST")
                                        << QByteArray(R"({"idToDelete": 1.5})") << 400 << "invalid_request";
        QTest::newRow("unknown id") << "delete-transcription" << QByteArray("POST")
                                    << QByteArray(R"({"idToDelete": 999999999})") << 404 << "not_found";
        QTest::newRow("unknown action") << "transcribe" << QByteArray("POST") << QByteArray(R"({"action": "x"})") << 400
                                        << "invalid_action";
        QTest::newRow("size as text") << "transcribe" << QByteArray("POST") << slot + "\"12\"}" << 400
                                      << "invalid_request";
        QTest::newRow("recording too large")
            << "transcribe" << QByteArray("POST") << slot + "60000000}" << 413 << "file_too_large";
        QTest::newRow("unknown mode") << "transcribe" << QByteArray("POST")
                                      << QByteArray(R"({"action": "transcribe_stored", "file_key": "k", "mode": "x"})")
                                      << 400 << "invalid_mode";
        QTest::newRow("duration as text")
            << "transcribe" << QByteArray("POST")
            << QByteArray(R"({"action": "transcribe_stored", "file_key": "k", "duration": "3"})") << 400
            << "invalid_request";
        QTest::newRow("wrong method") << "transcribe" << QByteArray("GET") << QByteArray() << 405
                                      << "method_not_allowed";
        QTest::newRow("statistics range")
            << "statistics?timeRange=year" << QByteArray("GET") << QByteArray() << 400 << "invalid_time_range";
        QTest::newRow("custom start") << "statistics?timeRange=custom&start=2026-13-01" << QByteArray("GET")
                                      << QByteArray() << 400 << "invalid_request";
        QTest::newRow("no filename") << "presign-download" << QByteArray("GET") << QByteArray() << 400
                                     << "invalid_request";
        // 70 × 1024 = 71680 bytes of padding push the body past the size the functions accept,
        // giving 413.
        QTest::newRow("oversized body") << "delete-transcription" << QByteArray("POST")
                                        << QByteArray(R"({"pad": ")") + QByteArray(qsizetype{70} * 1024, 'x') + "\"}"
                                        << 413 << "payload_too_large";
    }

    void badInputIsRefused()
    {
        QFETCH(QString, function);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // All rows use one account, made the first time a row runs.
        const HttpResult reply = call(function, badInputAccount().token, method, body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().value("error").toString(), code);
        // Every error carries a message and a requestId equal to the X-Request-Id header.
        QVERIFY(!reply.json().value("message").toString().isEmpty());
        QCOMPARE(reply.json().value("requestId").toString(), QString::fromLatin1(reply.header("X-Request-Id")));
    }

    // Someone else's rows read as missing and their objects as forbidden, whatever is asked.
    void anotherUsersIdsAreNotReached()
    {
        const TestAccount owner = m_backend->newAccount(QStringLiteral("owner"));
        const TestAccount other = m_backend->newAccount(QStringLiteral("other"));
        m_backend->queueTranscripts({QStringLiteral("private words")});
        const QString key = upload(owner);
        const HttpResult done = transcribeStored(owner, key);
        QCOMPARE(done.status, 200);
        const qint64 id = done.json().value("transcription_id").toInteger();

        // Another user's row reads as missing, a 404 on delete, while the owner's store key is
        // forbidden to them with 403.
        QCOMPARE(post(QStringLiteral("delete-transcription"), other, {{"idToDelete", id}}).status, 404);
        QCOMPARE(transcribeStored(other, key).status, 403);
        const HttpResult presign = gateway().send(
            "GET", QStringLiteral("/functions/v1/presign-download?filename=") + QUrl::toPercentEncoding(key), {},
            {{"Authorization", "Bearer " + other.token}});
        QCOMPARE(presign.status, 403);
        QCOMPARE(presign.json().value("error").toString(), QStringLiteral("forbidden"));
        // Nor does the owner's row appear in the other user's history.
        QCOMPARE(historyRows(other).size(), 0);
        // The owner still has it all.
        QCOMPARE(historyRows(owner).first().toObject().value("text").toString(), QStringLiteral("private words"));
        const HttpResult own = gateway().send(
            "GET", QStringLiteral("/functions/v1/presign-download?filename=") + QUrl::toPercentEncoding(key), {},
            {{"Authorization", "Bearer " + owner.token}});
        QCOMPARE(own.status, 200);
        // The owner's download link returns the 3000 bytes upload() sent.
        QCOMPARE(gateway().send("GET", own.json().value("url").toString(), {}, {{"apikey", {}}}).body.size(), 3000);
    }

    // Tokens the platform must refuse before any function runs: missing, forged, expired.
    void tokensThatMustNotPass()
    {
        const TestAccount account = m_backend->newAccount(QStringLiteral("tokens"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // No Authorization header at all, a string that is not a token, and the two forged tokens:
        // one within its time, one expired a minute ago.
        for (const QByteArray &token : {QByteArray(), QByteArray("not-a-jwt"), forgedToken(account.id, now + 3600),
                                        forgedToken(account.id, now - 60)}) {
            const HttpResult reply =
                gateway().send("POST", QStringLiteral("/functions/v1/history"), "{}",
                               token.isEmpty() ? HeaderList{} : HeaderList{{"Authorization", "Bearer " + token}});
            QCOMPARE(reply.status, 401);
            // A refusal carries no data field, so nothing of the history leaks.
            QVERIFY(reply.json().value("data").isUndefined());
        }
        // The account's own token, once expired (the gateway's clock moved past it).
        gateway().control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 2 * 3600}});
        const HttpResult expired = post(QStringLiteral("history"), account, {{"limit", 1}});
        // The clock is set back before the comparison, so a failing QCOMPARE, which returns at
        // once, cannot leave it moved.
        gateway().control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", -2 * 3600}});
        QCOMPARE(expired.status, 401);
    }

private:
    // Creates the shared account on the first call, an empty id meaning none yet, and returns that
    // same account afterwards.
    const TestAccount &badInputAccount()
    {
        if (m_badInputAccount.id.isEmpty())
            m_badInputAccount = m_backend->newAccount(QStringLiteral("bad"));
        return m_badInputAccount;
    }

    TestAccount m_badInputAccount;
};

QTEST_GUILESS_MAIN(TestContract)
#include "tst_contract.moc"
