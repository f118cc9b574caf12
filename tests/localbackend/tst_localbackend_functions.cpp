// The edge functions and storage of the local backend: the transcription steps, signed
// upload and download URLs, history paging and filters, deletion, ownership, refusals.
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace tindrel::test;

// Runs the local backend's edge functions, storage and test controls against one backend process
// that all test slots share. QtTest runs the slots in the order they are declared, so state made
// by one test (accounts, rows, upload slots, flags, the clock) is still there in later ones. That
// is why the tests make a fresh account each time and undo any clock change.
class TestLocalBackendFunctions : public QObject {
    Q_OBJECT

private:
    // Started in initTestCase and stopped in stopsCleanly, which is declared last for that reason.
    // Every helper and test in between talks to this one process. Only
    // storageIsAccountedUntilItIsFreed starts a second, separate backend with a smaller quota.
    BackendProcess m_backend;

    // Asks the transcribe function for a signed upload slot. The reply carries storeKey, requestId
    // and uploadUrl. The size declared here is binding: the URL refuses a body one byte larger
    // with EntityTooLarge, and the size counts against the account's pending upload limit until
    // the slot is freed.
    HttpResult uploadSlot(const TestAccount &account, qint64 size)
    {
        return m_backend.function(QStringLiteral("transcribe"), account.token,
                                  QJsonObject{{"action", "get_upload_url"},
                                              {"filename", "recording-1.m4a"},
                                              {"file_size", size},
                                              {"content_type", "audio/m4a"}});
    }

    HttpResult put(const QString &url, const QByteArray &data)
    {
        // Direct storage calls in this file pass an empty apikey value, unlike the function calls.
        // The signed URL's token is what these requests carry.
        return m_backend.send("PUT", url, data, {{"Content-Type", "audio/m4a"}, {"apikey", {}}});
    }

    // Posts the body unchanged, so each test chooses which of limit, offset, include_deleted and
    // the filters to send. An empty object is accepted too, as the quota and deleted-user tests
    // show.
    HttpResult history(const TestAccount &account, const QJsonObject &body)
    {
        return m_backend.function(QStringLiteral("history"), account.token, body);
    }

    // The client's proxy upload body, built the way the app builds it.
    static QByteArray proxyBody(const QByteArray &boundary, const QByteArray &file,
                                const QList<QPair<QByteArray, QByteArray>> &fields)
    {
        // Each field becomes a part with only a name. The file part always comes last, followed by
        // the closing delimiter "--boundary--". For example, fields {action: upload_via_proxy}
        // give two parts: action, then file with filename take.m4a and type audio/m4a.
        QByteArray body;
        for (const auto &[name, value] : fields)
            body +=
                "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        body += "--" + boundary
                + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"take.m4a\"\r\n"
                  "Content-Type: audio/m4a\r\n\r\n"
                + file + "\r\n--" + boundary + "--\r\n";
        return body;
    }

    HttpResult proxyUpload(const TestAccount &account, const QByteArray &file,
                           const QList<QPair<QByteArray, QByteArray>> &extraFields = {})
    {
        return proxyUpload(m_backend, account, file, extraFields);
    }

    // A static overload that takes the backend explicitly, so the quota test can send to its own
    // small backend. The member overload above simply passes m_backend.
    static HttpResult proxyUpload(const BackendProcess &backend, const TestAccount &account, const QByteArray &file,
                                  const QList<QPair<QByteArray, QByteArray>> &extraFields = {})
    {
        const QByteArray boundary = "Boundary-5C1A3E0F-1111-2222-3333-444455556666";
        // The action field is always the first part. Extra fields such as the abandoned slot's key
        // and attempt id follow it, before the file.
        QList<QPair<QByteArray, QByteArray>> fields{{"action", "upload_via_proxy"}};
        fields += extraFields;
        // Uses send rather than function, because the body is multipart and not JSON. So the
        // bearer token and the boundary-bearing Content-Type have to be set by hand.
        return backend.send("POST", QStringLiteral("/functions/v1/transcribe"), proxyBody(boundary, file, fields),
                            {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                             {"Authorization", "Bearer " + account.token}});
    }

private slots:
    void initTestCase()
    {
        QString error;
        // If the backend fails to start, every other test is pointless. The error text from start
        // is shown with the failure.
        QVERIFY2(m_backend.start(&error), qPrintable(error));
    }

    void transcriptionStepsStoreARow()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // The high-accuracy mode needs a paid plan.
        m_backend.control(QStringLiteral("/billing/plan"), QJsonObject{{"email", account.email}, {"plan", "monthly"}});
        // The size declared here must match the 4000 bytes uploaded below and the file_size later
        // found in the history row.
        const HttpResult slot = uploadSlot(account, 4000);
        QCOMPARE(slot.status, 200);
        const QString key = slot.json().value("storeKey").toString();
        // A store key always starts with the owner's user id and a slash. The ownership rows in
        // badRequestsGetClearErrors rely on this prefix, since a key under another id is refused.
        QVERIFY(key.startsWith(account.id + u'/'));
        QVERIFY(!slot.json().value("requestId").toString().isEmpty());
        const QString uploadUrl = slot.json().value("uploadUrl").toString();
        QVERIFY(
            uploadUrl.startsWith(m_backend.baseUrl() + QStringLiteral("/storage/v1/object/upload/sign/audio/") + key));

        const HttpResult stored = put(uploadUrl, QByteArray(4000, 'x'));
        QCOMPARE(stored.status, 200);
        // Storage answers with the bucket-qualified key "audio/<key>", while the function's
        // storeKey has no bucket prefix.
        QCOMPARE(stored.json().value("Key").toString(), QStringLiteral("audio/") + key);

        // Sets the text the next transcription answers with. The reply at 109 then returns exactly
        // this string.
        m_backend.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"hello there"}}});
        // Sent with send rather than function so a caller X-Request-Id can be set. The header
        // check at 110 shows a plain id comes back unchanged.
        const HttpResult done = m_backend.send("POST", QStringLiteral("/functions/v1/transcribe"),
                                               QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                                         {"file_key", key},
                                                                         {"duration", 3.6},
                                                                         {"mode", "high_accuracy"}})
                                                   .toJson(),
                                               {{"Authorization", "Bearer " + account.token},
                                                {"Content-Type", "application/json"},
                                                {"X-Request-Id", "ABC-1"}});
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), QStringLiteral("hello there"));
        QCOMPARE(done.header("X-Request-Id"), QByteArray("ABC-1"));

        const QJsonObject page =
            history(account, QJsonObject{{"limit", 10}, {"offset", 0}, {"include_deleted", false}}).json();
        const QJsonObject row = page.value("data").toArray().first().toObject();
        QCOMPARE(row.value("text").toString(), QStringLiteral("hello there"));
        // 3.6 seconds was sent. QJsonValue::toInt returns 0 for a value that is not a whole
        // number, so reading 4 shows the row stores the duration as a whole number of seconds.
        QCOMPARE(row.value("duration").toInt(), 4);
        QCOMPARE(row.value("mode").toString(), QStringLiteral("high_accuracy"));
        QCOMPARE(row.value("file_size").toInt(), 4000);
        QCOMPARE(row.value("user_id").toString(), account.id);
        // The audio is still stored, so its deletion stamp is null. After delete-transcription it
        // is set, as ownersAloneSeeAndDeleteTheirRows checks.
        QVERIFY(row.value("audio_deleted_at").isNull());
        // Postgres text form: microseconds and a numeric offset.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\+00:00$"))
                    .match(row.value("created_at").toString())
                    .hasMatch());
        // The stored location leads back to the key through its first UUID segment.
        QVERIFY(row.value("audio_url").toString().endsWith(QStringLiteral("/audio/") + key));
    }

    // Each row names a function, a raw request body, and the HTTP status and error code expected.
    // Types are checked strictly: a number sent as a string ("12", "10", "1") is an
    // invalid_request, not converted.
    void badRequestsGetClearErrors_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("not json") << "transcribe" << QByteArray("{oops") << 400 << "invalid_request";
        QTest::newRow("unknown action") << "transcribe" << QByteArray(R"({"action":"fly"})") << 400 << "invalid_action";
        QTest::newRow("size as text") << "transcribe"
                                      << QByteArray(
                                             R"({"action":"get_upload_url","filename":"a.m4a","file_size":"12"})")
                                      << 400 << "invalid_request";
        QTest::newRow("negative size") << "transcribe"
                                       << QByteArray(R"({"action":"get_upload_url","filename":"a.m4a","file_size":-1})")
                                       << 400 << "invalid_request";
        // 1e12 bytes is a well-formed number but over the size limit, so it gets 413
        // file_too_large rather than the 400 given to malformed sizes.
        QTest::newRow("huge size") << "transcribe"
                                   << QByteArray(R"({"action":"get_upload_url","filename":"a.m4a","file_size":1e12})")
                                   << 413 << "file_too_large";
        QTest::newRow("unknown mode") << "transcribe"
                                      << QByteArray(R"({"action":"transcribe_stored","file_key":"k","mode":"turbo"})")
                                      << 400 << "invalid_mode";
        // A key that climbs out with ../ is refused as forbidden with 403, the same answer as a
        // key filed under another user's id on the next row, not as a bad request.
        QTest::newRow("escaping key") << "transcribe"
                                      << QByteArray(R"({"action":"transcribe_stored","file_key":"../../etc/passwd"})")
                                      << 403 << "forbidden";
        QTest::newRow("someone else's key")
            << "transcribe"
            << QByteArray(R"({"action":"transcribe_stored","file_key":"00000000-0000-4000-8000-000000000000/a.m4a"})")
            << 403 << "forbidden";
        QTest::newRow("history limit as text")
            << "history" << QByteArray(R"({"limit":"10"})") << 400 << "invalid_request";
        // A limit of zero is refused, so paging always asks for at least one row.
        // requestIdsAreEchoedOnlyWhenPlain uses this same body to get a known 400.
        QTest::newRow("history limit zero") << "history" << QByteArray(R"({"limit":0})") << 400 << "invalid_request";
        QTest::newRow("history bad date")
            << "history" << QByteArray(R"({"limit":5,"start_time":"yesterday"})") << 400 << "invalid_request";
        QTest::newRow("history array body") << "history" << QByteArray("[]") << 400 << "invalid_request";
        QTest::newRow("delete without id") << "delete-transcription" << QByteArray("{}") << 400 << "invalid_request";
        QTest::newRow("delete id as text")
            << "delete-transcription" << QByteArray(R"({"idToDelete":"1"})") << 400 << "invalid_request";
    }

    // Each row uses a fresh account. Every error reply must carry a code, a non-empty message and
    // a requestId equal to the X-Request-Id header, whatever the function.
    void badRequestsGetClearErrors()
    {
        QFETCH(QString, function);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        const HttpResult reply =
            m_backend.send("POST", QStringLiteral("/functions/v1/") + function, body,
                           {{"Authorization", "Bearer " + account.token}, {"Content-Type", "application/json"}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().value("error").toString(), code);
        QVERIFY(!reply.json().value("message").toString().isEmpty());
        QCOMPARE(reply.json().value("requestId").toString().toLatin1(), reply.header("X-Request-Id"));
    }

    void transcribingAMissingObjectFails()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // A slot is handed out but nothing is ever PUT to it. Transcribing that key therefore
        // finds no object and answers 404 object_not_found.
        const QString key = uploadSlot(account, 100).json().value("storeKey").toString();
        const HttpResult reply = m_backend.function(QStringLiteral("transcribe"), account.token,
                                                    QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}});
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json().value("error").toString(), QStringLiteral("object_not_found"));
    }

    void signedUploadUrlIsBoundToItsObject()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // Two slots of the same account, so their tokens are equally valid but each one is signed
        // for its own object path.
        const QJsonObject slotA = uploadSlot(account, 10).json();
        const QJsonObject slotB = uploadSlot(account, 10).json();
        const QString urlA = slotA.value("uploadUrl").toString();
        // Takes only the token query item from B's URL, so it can be grafted onto A's path below.
        const QString tokenB = QUrlQuery(QUrl(slotB.value("uploadUrl").toString())).queryItemValue("token");

        // Storage refusals arrive as HTTP 400. The storage status travels as a string in the
        // body's statusCode and the reason in code, so both are compared as well as the HTTP
        // status.
        auto check = [](const HttpResult &reply, const char *statusCode, const char *code) {
            QCOMPARE(reply.status, 400);
            QCOMPARE(reply.json().value("statusCode").toString(), QString::fromLatin1(statusCode));
            QCOMPARE(reply.json().value("code").toString(), QString::fromLatin1(code));
        };
        QUrl wrongPath(urlA);
        // A genuine token for object B on A's path fails as InvalidSignature. The token is only
        // good for the object it was issued for.
        wrongPath.setQuery(QStringLiteral("token=") + tokenB);
        check(put(wrongPath.toString(), QByteArray(10, 'a')), "400", "InvalidSignature");
        QUrl forged(urlA);
        // Replacing the token's last two characters breaks the token itself, which is reported as
        // InvalidJWT rather than as a signature mismatch.
        forged.setQuery(QStringLiteral("token=") + tokenB.chopped(2) + QStringLiteral("xx"));
        check(put(forged.toString(), QByteArray(10, 'a')), "400", "InvalidJWT");
        // Eleven bytes on a slot declared as 10 is refused before anything is stored. That is why
        // the 10-byte upload on the next line still succeeds.
        check(put(urlA, QByteArray(11, 'a')), "413", "EntityTooLarge");
        QCOMPARE(put(urlA, QByteArray(10, 'a')).status, 200);
        // A second upload to the same URL is refused with 409 even though the bytes differ. An
        // object is written once.
        check(put(urlA, QByteArray(10, 'b')), "409", "ResourceAlreadyExists");

        const QString urlC = uploadSlot(account, 10).json().value("uploadUrl").toString();
        // URL C was signed before the clock moves 2 h 10 s forward, past its lifetime. The clock
        // is moved back before the result is checked, so a failed comparison cannot leave the
        // shared backend's clock shifted for later tests.
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 2 * 3600 + 10}});
        const HttpResult expired = put(urlC, QByteArray(10, 'a'));
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", -(2 * 3600 + 10)}});
        check(expired, "400", "ExpiredToken");
    }

    void theSweeperForgetsExpiredUploadsWithTheirObjects()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        const QJsonObject slot = uploadSlot(account, 10).json();
        QCOMPARE(put(slot.value("uploadUrl").toString(), QByteArray(10, 'a')).status, 200);
        const QJsonObject transcribe{
            {"action", "transcribe_stored"}, {"file_key", slot.value("storeKey")}, {"duration", 1.0}};

        // Nothing is due yet: the slot and its object stay.
        auto sweptSlots = [](const HttpResult &reply) {
            // A missing removed.upload_slots field reads as -1, not 0. The zero expected at 236
            // therefore has to be reported by the server.
            return reply.json().value("removed").toObject().value("upload_slots").toInt(-1);
        };
        // The slot just made is not yet expired, so the first sweep removes nothing.
        QCOMPARE(sweptSlots(m_backend.control(QStringLiteral("/sweep"), QJsonObject{})), 0);
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 2 * 3600 + 10}});
        const HttpResult swept = m_backend.control(QStringLiteral("/sweep"), QJsonObject{});
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", -(2 * 3600 + 10)}});
        QCOMPARE(swept.status, 200);
        // At least one, not exactly one: slots left by earlier tests on the shared backend expire
        // in the same sweep.
        QVERIFY(sweptSlots(swept) >= 1);
        // After the sweep, the uploaded object is gone together with its expired slot, so
        // transcription finds nothing.
        const HttpResult gone = m_backend.function(QStringLiteral("transcribe"), account.token, transcribe);
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.json().value("error").toString(), QStringLiteral("object_not_found"));
    }

    void aDeletedUserLeavesNothingBehind()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        m_backend.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"to be removed"}}});
        // The audio arrives through the proxy upload. The text was set just before, so the
        // transcription below succeeds and the user owns both a row and a stored object.
        const QString key = proxyUpload(account, QByteArray(100, 'p')).json().value("storeKey").toString();
        QCOMPARE(m_backend
                     .function(QStringLiteral("transcribe"), account.token,
                               QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}, {"duration", 1.0}})
                     .status,
                 200);
        // Gets a signed download URL for the stored key. The GET at 263 proves the object is
        // readable before the user is deleted.
        const QString download = m_backend
                                     .send("GET", QStringLiteral("/functions/v1/presign-download?filename=") + key, {},
                                           {{"Authorization", "Bearer " + account.token}})
                                     .json()
                                     .value("url")
                                     .toString();
        QCOMPARE(m_backend.send("GET", download).status, 200);

        // The test control deletes the user by email and answers 204 with no body.
        QCOMPARE(m_backend
                     .send("DELETE", QStringLiteral("/__tindrel_test/users"),
                           QJsonDocument(QJsonObject{{"email", account.email}}).toJson())
                     .status,
                 204);
        QCOMPARE(m_backend.send("GET", download).status, 400); // storage's 404 travels in a 400
        // The deleted user's token no longer authenticates, so even a plain history call is
        // refused with 401.
        QCOMPARE(history(account, QJsonObject{}).status, 401);
    }

    void proxyUploadReleasesTheAbandonedSlot()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // Caps this account's pending uploads at 1500 bytes. The 1000-byte sizes below are chosen
        // around that limit.
        m_backend.control(
            QStringLiteral("/user-flags"),
            QJsonObject{{"email", account.email}, {"flags", QJsonObject{{"pending_upload_limit_bytes", 1500}}}});
        const QJsonObject slot = uploadSlot(account, 1000).json();
        // A second slot would go over the pending limit...
        const HttpResult refused = uploadSlot(account, 1000);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("pending_upload_storage_limit"));

        // The proxy upload names the abandoned slot by its store key and request id. This releases
        // the slot's 1000 bytes while its own 1000-byte recording takes their place.
        const HttpResult proxied =
            proxyUpload(account, QByteArray(1000, 'p'),
                        {{"abandoned_store_key", slot.value("storeKey").toString().toUtf8()},
                         {"abandoned_upload_attempt_id", slot.value("requestId").toString().toUtf8()}});
        QCOMPARE(proxied.status, 200);
        const QString key = proxied.json().value("storeKey").toString();
        QVERIFY(key.startsWith(account.id + u'/'));
        // The proxy stores under a new key of its own; it does not reuse the abandoned slot's key.
        QVERIFY(key != slot.value("storeKey").toString());
        // ...until the proxy upload gives the abandoned one back; its own recording counts
        // in its place until it is transcribed.
        QCOMPARE(uploadSlot(account, 1000).status, 429);
        // With 1000 pending, another 1000 would reach 2000 and is refused, while 500 reaches
        // exactly 1500 and is allowed. The limit is therefore inclusive.
        QCOMPARE(uploadSlot(account, 500).status, 200);

        m_backend.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"via proxy"}}});
        const HttpResult done =
            m_backend.function(QStringLiteral("transcribe"), account.token,
                               QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}, {"duration", 1.0}});
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), QStringLiteral("via proxy"));
    }

    // What a user stores counts until it is freed: a direct or proxy upload while it waits,
    // its audio once transcribed. A recording that cannot be recognised is deleted, its
    // upload URL then stores nothing more, and a key is never transcribed twice.
    void storageIsAccountedUntilItIsFreed()
    {
        // Starts a separate backend with its own small quota, so the byte counts below are not
        // disturbed by what other tests stored on the shared one.
        BackendProcess small({QStringLiteral("--storage-quota"), QStringLiteral("0.01")}); // 10,485 bytes
        QString error;
        QVERIFY2(small.start(&error), qPrintable(error));
        const TestAccount account = small.newAccount(QStringLiteral("quota"));
        // Unlike uploadSlot, no content_type is sent, and putTo sends no Content-Type header.
        auto slotFor = [&](qint64 size) {
            return small.function(
                QStringLiteral("transcribe"), account.token,
                QJsonObject{{"action", "get_upload_url"}, {"filename", "take.m4a"}, {"file_size", size}});
        };
        auto transcribe = [&](const QString &key) {
            return small.function(QStringLiteral("transcribe"), account.token,
                                  QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}, {"duration", 1.0}});
        };
        auto putTo = [&](const QString &url, const QByteArray &data) {
            return small.send("PUT", url, data, {{"apikey", {}}});
        };

        // No text is set on this backend before this transcription, and it answers 422. The
        // following lines show what remains after that failure: the key answers 404, and its URL
        // refuses a new upload with storage status 403. The 4000 bytes therefore no longer count.
        const QJsonObject bad = slotFor(4000).json();
        const QString badUrl = bad.value("uploadUrl").toString();
        QCOMPARE(putTo(badUrl, QByteArray(4000, 'x')).status, 200);
        const HttpResult failed = transcribe(bad.value("storeKey").toString());
        QCOMPARE(failed.status, 422);
        QCOMPARE(transcribe(bad.value("storeKey").toString()).status, 404);
        const HttpResult reused = putTo(badUrl, QByteArray(4000, 'x'));
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.json().value("statusCode").toString(), QStringLiteral("403"));

        const HttpResult proxied = proxyUpload(small, account, QByteArray(4000, 'p'));
        QCOMPARE(proxied.status, 200);
        // The quota here is 10,485 bytes. The proxied 4000 plus this slot's 4000 fit.
        QCOMPARE(slotFor(4000).status, 200); // 8,000 bytes wait
        // A third 4000 would make 12,000, which is over 10,485. The proxy path below is refused
        // with the same storage_quota_exceeded code.
        const HttpResult full = slotFor(4000);
        QCOMPARE(full.status, 429);
        QCOMPARE(full.json().value("error").toString(), QStringLiteral("storage_quota_exceeded"));
        QCOMPARE(proxyUpload(small, account, QByteArray(4000, 'q')).json().value("error").toString(),
                 QStringLiteral("storage_quota_exceeded"));

        small.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"kept"}}});
        const QString key = proxied.json().value("storeKey").toString();
        const HttpResult done = transcribe(key);
        QCOMPARE(done.status, 200);
        // After transcription, the proxied 4000 is kept as audio. Together with the 4000 still
        // pending, one more 4000 would again reach 12,000.
        QCOMPARE(slotFor(4000).status, 429); // transcribed audio still counts
        // The same key again answers the same row.
        const HttpResult again = transcribe(key);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json().value("transcription_id"), done.json().value("transcription_id"));
        // One row in history, so the repeated transcription of the same key reused the first row
        // instead of adding another.
        QCOMPARE(small.function(QStringLiteral("history"), account.token, QJsonObject{})
                     .json()
                     .value("pageInfo")
                     .toObject()
                     .value("totalCount")
                     .toInt(),
                 1);

        // Deleting the transcription frees its audio.
        QCOMPARE(small
                     .function(QStringLiteral("delete-transcription"), account.token,
                               QJsonObject{{"idToDelete", done.json().value("transcription_id")}})
                     .status,
                 200);
        // Deleting the row frees its 4000 bytes, leaving 4000 pending. Another 4000 then makes
        // 8000, which fits under 10,485.
        QCOMPARE(slotFor(4000).status, 200);
        // The extra backend must exit with status 0 as well, like the shared one in stopsCleanly.
        QCOMPARE(small.stop(), 0);
    }

    void proxyUploadRejectsBadBodies()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // A file one byte over 6 MiB is refused with 413 before anything is stored.
        QCOMPARE(proxyUpload(account, QByteArray(6 * 1024 * 1024 + 1, 'z')).status, 413);
        // The multipart body ends in the middle of a part with no closing delimiter. The function
        // must answer 400, not wait for more data or fail.
        const HttpResult truncated = m_backend.send(
            "POST", QStringLiteral("/functions/v1/transcribe"),
            "--b\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nupl",
            {{"Content-Type", "multipart/form-data; boundary=b"}, {"Authorization", "Bearer " + account.token}});
        QCOMPARE(truncated.status, 400);
    }

    void downloadsHonourRange_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("whole") << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
        QTest::newRow("first bytes") << QByteArray("bytes=0-3") << 206 << QByteArray("0123")
                                     << QByteArray("bytes 0-3/10");
        QTest::newRow("open end") << QByteArray("bytes=7-") << 206 << QByteArray("789") << QByteArray("bytes 7-9/10");
        QTest::newRow("suffix") << QByteArray("bytes=-2") << 206 << QByteArray("89") << QByteArray("bytes 8-9/10");
        QTest::newRow("past the end") << QByteArray("bytes=10-") << 416 << QByteArray() << QByteArray("bytes */10");
        QTest::newRow("suffix of nothing") << QByteArray("bytes=-0") << 416 << QByteArray() << QByteArray("bytes */10");
        // What the server does not serve as one part is ignored: the whole object comes back.
        QTest::newRow("several ranges") << QByteArray("bytes=0-1,4-5") << 200 << QByteArray("0123456789")
                                        << QByteArray();
        QTest::newRow("another unit") << QByteArray("pages=1") << 200 << QByteArray("0123456789") << QByteArray();
        // A reversed range such as 5-2 is not an error: like several ranges or another unit, it is
        // ignored and the whole object is sent with 200.
        QTest::newRow("end before start") << QByteArray("bytes=5-2") << 200 << QByteArray("0123456789") << QByteArray();
    }

    void downloadsHonourRange()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        const QJsonObject slot = uploadSlot(account, 10).json();
        // The declared slot size of 10 matches the 10-character body, so the upload fits its slot.
        QCOMPARE(put(slot.value("uploadUrl").toString(), "0123456789").status, 200);
        const HttpResult link = m_backend.send(
            "GET", QStringLiteral("/functions/v1/presign-download?filename=") + slot.value("storeKey").toString(), {},
            {{"Authorization", "Bearer " + account.token}});
        QCOMPARE(link.status, 200);
        const QString url = link.json().value("url").toString();
        HeaderList headers{{"apikey", {}}};
        // The "whole" row sends no Range header at all, rather than an empty one.
        if (!range.isEmpty())
            headers.append(qMakePair(QByteArray("Range"), range));
        const HttpResult reply = m_backend.send("GET", url, {}, headers);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(reply.header("Content-Range"), contentRange);
        // Every non-416 answer advertises byte ranges. The 416 answers are exempt from that check.
        if (status != 416)
            QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
    }

    void historyPagesAndFilters()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // Two texts contain "meeting" in different letter case, and one contains a literal percent
        // sign. The filters below are checked against these.
        const QStringList texts{"alpha meeting notes", "Beta 100% sure", "gamma", "delta MEETING", "epsilon"};
        for (const QString &text : texts)
            QCOMPARE(m_backend.transcribe(account.token, "audio", text).status, 200);

        // Five rows, limit 2, offset 2: this is page 2 of ceil(5/2) = 3, so there are pages before
        // and after it.
        const QJsonObject second =
            history(account, QJsonObject{{"limit", 2}, {"offset", 2}, {"include_deleted", false}}).json();
        const QJsonObject info = second.value("pageInfo").toObject();
        QCOMPARE(info.value("totalCount").toInt(), 5);
        QCOMPARE(info.value("totalPages").toInt(), 3);
        QCOMPARE(info.value("currentPage").toInt(), 2);
        QCOMPARE(info.value("hasNextPage").toBool(), true);
        QCOMPARE(info.value("hasPrevPage").toBool(), true);
        const QJsonArray rows = second.value("data").toArray();
        QCOMPARE(rows.size(), 2);
        // Newest first: the third and second texts.
        QCOMPARE(rows[0].toObject().value("text").toString(), QStringLiteral("gamma"));
        QCOMPARE(rows[1].toObject().value("text").toString(), QStringLiteral("Beta 100% sure"));

        // Merges the filters into a 50-row first page. A missing totalCount reads as -1, so a
        // reply without pageInfo cannot pass as 0.
        auto count = [&](const QJsonObject &filters) {
            QJsonObject body{{"limit", 50}, {"offset", 0}, {"include_deleted", false}};
            for (auto it = filters.begin(); it != filters.end(); ++it)
                body.insert(it.key(), it.value());
            return history(account, body).json().value("pageInfo").toObject().value("totalCount").toInt(-1);
        };
        QCOMPARE(count({{"keyword", "meeting"}}), 2); // any letter case
        // "0%" matches only "Beta 100% sure". If % were a wildcard it would also match any text
        // containing a 0 followed by anything.
        QCOMPARE(count({{"keyword", "0%"}}), 1);      // wildcards match literally
        // No text has an underscore, so a literal _ matches none. As a single-character wildcard
        // it would have matched all five.
        QCOMPARE(count({{"keyword", "_"}}), 0);
        // Keywords are capped: a long one is refused, not left to fail in the database and
        // come back as an empty success.
        QCOMPARE(count({{"keyword", QString(400, u'%')}}), 0);
        // 400 characters is still accepted, like the 400 percent signs above; quotes and
        // backslashes are matched as text too. A count of 0 here comes from a successful reply,
        // since failure reads as -1.
        QCOMPARE(count({{"keyword", QString(200, u'"') + QString(200, u'\\')}}), 0);
        // 401 characters is one over the cap and is refused outright with 400 invalid_request.
        const HttpResult tooLong = history(account, QJsonObject{{"keyword", QString(401, u'a')}});
        QCOMPARE(tooLong.status, 400);
        QCOMPARE(tooLong.json().value("error").toString(), QStringLiteral("invalid_request"));
        // The days the server stamped (UTC), not this machine's local date.
        const QJsonArray all = history(account, QJsonObject{{"limit", 50}, {"offset", 0}, {"include_deleted", false}})
                                   .json()
                                   .value("data")
                                   .toArray();
        QCOMPARE(all.size(), 5);
        // Rows come newest first, so the last row is the oldest. left(10) keeps its YYYY-MM-DD
        // date.
        const QString firstDay = all.last().toObject().value("created_at").toString().left(10);
        const QString lastDay = all.first().toObject().value("created_at").toString().left(10);
        QCOMPARE(count({{"start_time", firstDay}, {"end_time", lastDay}}), 5); // a bare end date covers its day
        // A start time of tomorrow in UTC excludes every row, and an end time in 2000 does the
        // same on the next line.
        QCOMPARE(count({{"start_time", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)}}), 0);
        QCOMPARE(count({{"end_time", "2000-01-01T00:00:00Z"}}), 0);
    }

    void ownersAloneSeeAndDeleteTheirRows()
    {
        const TestAccount alice = m_backend.newAccount(QStringLiteral("fn"));
        const TestAccount bob = m_backend.newAccount(QStringLiteral("fn"));
        const HttpResult done = m_backend.transcribe(alice.token, "alice audio", QStringLiteral("alice's words"));
        // The id of Alice's single row. Bob uses it below to try a delete.
        const qint64 id = done.json().value("transcription_id").toInteger();
        const QJsonObject all{{"limit", 50}, {"offset", 0}, {"include_deleted", true}};
        // Even with include_deleted, Bob sees none of Alice's rows.
        QCOMPARE(history(bob, all).json().value("data").toArray().size(), 0);

        const HttpResult stolen =
            m_backend.function(QStringLiteral("delete-transcription"), bob.token, QJsonObject{{"idToDelete", id}});
        // Bob's delete of Alice's row answers 404, as if the row did not exist, and the row
        // survives with its text.
        QCOMPARE(stolen.status, 404);
        const QJsonObject row = history(alice, all).json().value("data").toArray().first().toObject();
        QCOMPARE(row.value("text").toString(), QStringLiteral("alice's words"));
        // The key is whatever follows "/audio/" in the stored location. The presign calls below
        // use it.
        const QString key = row.value("audio_url").toString().section(QStringLiteral("/audio/"), 1);
        QCOMPARE(m_backend
                     .send("GET", QStringLiteral("/functions/v1/presign-download?filename=") + key, {},
                           {{"Authorization", "Bearer " + bob.token}})
                     .status,
                 403);

        QCOMPARE(
            m_backend.function(QStringLiteral("delete-transcription"), alice.token, QJsonObject{{"idToDelete", id}})
                .status,
            200);
        QCOMPARE(history(alice, QJsonObject{{"limit", 50}, {"offset", 0}, {"include_deleted", false}})
                     .json()
                     .value("data")
                     .toArray()
                     .size(),
                 0);
        // With include_deleted, the deleted row is still listed, with its text nulled and both
        // text and audio deletion stamps set.
        const QJsonObject deleted = history(alice, all).json().value("data").toArray().first().toObject();
        QVERIFY(deleted.value("text").isNull());
        QVERIFY(!deleted.value("text_deleted_at").toString().isEmpty());
        QVERIFY(!deleted.value("audio_deleted_at").toString().isEmpty());
        // The audio went with it.
        QCOMPARE(m_backend
                     .send("GET", QStringLiteral("/functions/v1/presign-download?filename=") + key, {},
                           {{"Authorization", "Bearer " + alice.token}})
                     .status,
                 404);
    }

    void accountSwitchesRefuseTranscription_data()
    {
        QTest::addColumn<QJsonObject>("flags");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Each flag set is placed on a fresh account through the user-flags control. The upload
        // slot request must then be refused with the given status and code.
        QTest::newRow("no subscription") << QJsonObject{{"entitlement", "required"}} << 403 << "entitlement_required";
        QTest::newRow("lapsed subscription")
            << QJsonObject{{"entitlement", "inactive"}} << 403 << "entitlement_inactive";
        QTest::newRow("quota") << QJsonObject{{"quota_exceeded", true}} << 429 << "quota_exceeded";
    }

    void accountSwitchesRefuseTranscription()
    {
        QFETCH(QJsonObject, flags);
        QFETCH(int, status);
        QFETCH(QString, code);
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        QCOMPARE(
            m_backend.control(QStringLiteral("/user-flags"), QJsonObject{{"email", account.email}, {"flags", flags}})
                .status,
            200);
        const HttpResult reply = uploadSlot(account, 100);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().value("error").toString(), code);
        // Refusals carry a requestId like every other error reply.
        QVERIFY(!reply.json().value("requestId").toString().isEmpty());
    }

    // Whatever arrives, the server answers with an error and stays up.
    void garbageNeverBreaksTheServer()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // 5000 unclosed brackets are sent as deeply nested JSON input.
        QByteArray deep;
        for (int i = 0; i < 5000; ++i)
            deep += '[';
        // The bodies cover an empty body, JSON null, bytes that are not UTF-8, very deep nesting,
        // fields of the wrong type or with extreme numbers, and 200,000 bytes of non-JSON.
        const QList<QByteArray> bodies{"",
                                       "null",
                                       "\xff\xfe\x00garbage",
                                       deep,
                                       R"({"action":null})",
                                       R"({"action":"get_upload_url","filename":["a"],"file_size":{}})",
                                       R"({"action":"transcribe_stored","file_key":"","duration":"long"})",
                                       R"({"limit":1e308,"offset":-1e308,"keyword":5})",
                                       R"({"idToDelete":9.5})",
                                       QByteArray(200000, 'x')};
        const QStringList targets{"/functions/v1/transcribe",
                                  "/functions/v1/history",
                                  "/functions/v1/delete-transcription",
                                  "/functions/v1/presign-download?filename=%2e%2e%2f%2e%2e",
                                  "/auth/v1/token?grant_type=password",
                                  "/auth/v1/token?grant_type=refresh_token",
                                  "/auth/v1/token?grant_type=pkce",
                                  "/auth/v1/logout",
                                  "/auth/v1/callback",
                                  "/storage/v1/object/upload/sign/audio/x?token=a.b.c",
                                  "/storage/v1/object/sign/audio/x",
                                  "/__tindrel_test/faults",
                                  "/__tindrel_test/user-flags"};
        for (const QString &target : targets) {
            for (const QByteArray &body : bodies) {
                // Every target is tried with every body and three methods: 13 × 10 × 3 = 390
                // requests. GET requests are sent without a body.
                for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT"), QByteArray("GET")}) {
                    const HttpResult reply = m_backend.send(
                        method, target, method == "GET" ? QByteArray() : body,
                        {{"Authorization", "Bearer " + account.token}, {"Content-Type", "application/json"}});
                    // Any status from 200 to 499 passes. A 5xx, or status 0 for a dropped
                    // connection, fails and names the method, target and status.
                    QVERIFY2(
                        reply.status >= 200 && reply.status < 500,
                        qPrintable(
                            QStringLiteral("%1 %2 -> %3").arg(QString::fromLatin1(method), target).arg(reply.status)));
                }
            }
        }
        // The server still answers a plain request after all the garbage.
        QCOMPARE(m_backend.send("GET", QStringLiteral("/auth/v1/settings")).status, 200);
    }

    void queuedFaultsAndTheRequestLog()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("fn"));
        // Empties the request log, so the entries counted below come only from this test.
        QCOMPARE(m_backend.send("DELETE", QStringLiteral("/__tindrel_test/requests")).status, 204);
        // Queues one fault for the next history call: a 503 HTML page with its own X-Request-Id.
        // It is consumed by that one call because count is 1.
        QCOMPARE(
            m_backend
                .control(QStringLiteral("/faults"),
                         QJsonObject{{"path", "/functions/v1/history"},
                                     {"status", 503},
                                     {"body", "<html><title>503 Service Unavailable</title></html>"},
                                     {"headers", QJsonObject{{"Content-Type", "text/html"}, {"X-Request-Id", "F-1"}}},
                                     {"count", 1}})
                .status,
            204);
        // Two drops: Qt's client silently resends once when a kept-alive connection closes.
        m_backend.control(QStringLiteral("/faults"),
                          QJsonObject{{"path", "/functions/v1/*"}, {"drop", true}, {"delay_ms", 50}, {"count", 2}});
        // The same body goes out three times. The first gets the queued 503, the second hits the
        // two drops, and the third gets through with 200.
        const QJsonObject body{{"limit", 5}, {"offset", 0}, {"include_deleted", false}};
        const HttpResult failed = history(account, body);
        QCOMPARE(failed.status, 503);
        QCOMPARE(failed.header("X-Request-Id"), QByteArray("F-1"));
        QCOMPARE(history(account, body).status, 0); // dropped connection
        QCOMPARE(history(account, body).status, 200);

        const QJsonArray log =
            m_backend.send("GET", QStringLiteral("/__tindrel_test/requests")).json().value("requests").toArray();
        // Four entries, the first being the 503 history call. The fault controls just sent are
        // therefore not in the log.
        QCOMPARE(log.size(), 4);
        const QJsonObject first = log[0].toObject();
        QCOMPARE(first.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(first.value("path").toString(), QStringLiteral("/functions/v1/history"));
        QCOMPARE(first.value("json").toObject().value("limit").toInt(), 5);
        const QJsonObject headers = first.value("headers").toObject();
        // Header names are stored in lower case. Both credentials are kept as the marker, and the
        // token appears nowhere in the logged JSON.
        QCOMPARE(headers.value("authorization").toString(), QStringLiteral("Bearer [redacted]"));
        QCOMPARE(headers.value("apikey").toString(), QStringLiteral("[redacted]"));
        QVERIFY(!QJsonDocument(log).toJson().contains(account.token));

        // The test control key, sent where it is not needed, is not kept either.
        m_backend.send("GET", QStringLiteral("/?key"), {}, {{"X-Tindrel-Test-Key", m_backend.testKey()}});
        const QJsonObject keyed = m_backend.send("GET", QStringLiteral("/__tindrel_test/requests"))
                                      .json()
                                      .value("requests")
                                      .toArray()
                                      .last()
                                      .toObject();
        QCOMPARE(keyed.value("headers").toObject().value("x-tindrel-test-key").toString(),
                 QStringLiteral("[redacted]"));

        // Large bodies are not kept in the log.
        m_backend.send("POST", QStringLiteral("/functions/v1/history"),
                       QJsonDocument(QJsonObject{{"keyword", QString(100000, u'a')}}).toJson(),
                       {{"Authorization", "Bearer " + account.token}, {"Content-Type", "application/json"}});
        const QJsonObject last = m_backend.send("GET", QStringLiteral("/__tindrel_test/requests"))
                                     .json()
                                     .value("requests")
                                     .toArray()
                                     .last()
                                     .toObject();
        QVERIFY(last.value("body_omitted").toBool());
        QVERIFY(!last.contains("json"));

        // The log keeps the latest requests only.
        for (int i = 0; i < 1010; ++i)
            m_backend.send("GET", QStringLiteral("/?n=%1").arg(i));
        const QJsonArray latest =
            m_backend.send("GET", QStringLiteral("/__tindrel_test/requests")).json().value("requests").toArray();
        QCOMPARE(latest.size(), 1000);
        QCOMPARE(latest.last().toObject().value("query").toObject().value("n").toString(), QStringLiteral("1009"));
    }

    // A link is signed only for audio that is stored: a key that was given an upload URL
    // but never uploaded to has no object behind it yet.
    void presignNeedsAStoredObject()
    {
        // Asks for a 4-byte slot, so the "abcd" uploaded later fills it exactly.
        const TestAccount account = m_backend.newAccount(QStringLiteral("presign"));
        const QJsonObject slot = uploadSlot(account, 4).json();
        const QString key = slot.value("storeKey").toString();
        QVERIFY(!key.isEmpty());
        // The key is percent-encoded, since it contains a slash.
        auto presign = [&] {
            return m_backend.send("GET",
                                  QStringLiteral("/functions/v1/presign-download?filename=")
                                      + QString::fromLatin1(QUrl::toPercentEncoding(key)),
                                  {}, {{"Authorization", "Bearer " + account.token}});
        };
        const HttpResult early = presign();
        // Before anything is uploaded, the presign is refused with 404 object_not_found rather
        // than signing a link to nothing.
        QCOMPARE(early.status, 404);
        QCOMPARE(early.json().value("error").toString(), QStringLiteral("object_not_found"));
        QCOMPARE(put(slot.value("uploadUrl").toString(), "abcd").status, 200);
        const HttpResult link = presign();
        QCOMPARE(link.status, 200);
        // The signed link returns exactly the bytes that were uploaded.
        QCOMPARE(m_backend.send("GET", link.json().value("url").toString(), {}, {{"apikey", {}}}).body,
                 QByteArray("abcd"));
    }

    // An upload URL stores nothing once its recording has been transcribed: after the
    // recording's deletion its audio cannot come back through the old URL.
    void uploadUrlDiesWithItsRecording()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("gone"));
        const QJsonObject slot = uploadSlot(account, 4).json();
        const QString url = slot.value("uploadUrl").toString();
        const QString key = slot.value("storeKey").toString();
        QCOMPARE(put(url, "abcd").status, 200);
        m_backend.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"words"}}});
        const HttpResult done =
            m_backend.function(QStringLiteral("transcribe"), account.token,
                               QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}, {"duration", 1.0}});
        QCOMPARE(done.status, 200);
        QCOMPARE(m_backend
                     .function(QStringLiteral("delete-transcription"), account.token,
                               QJsonObject{{"idToDelete", done.json().value("transcription_id")}})
                     .status,
                 200);
        // After the row is deleted, the old URL refuses new bytes with storage status 403 inside a
        // 400, so the audio cannot be stored again.
        const HttpResult again = put(url, "abcd");
        QCOMPARE(again.status, 400);
        QCOMPARE(again.json().value("statusCode").toString(), QStringLiteral("403"));
        const HttpResult link = m_backend.send("GET",
                                               QStringLiteral("/functions/v1/presign-download?filename=")
                                                   + QString::fromLatin1(QUrl::toPercentEncoding(key)),
                                               {}, {{"Authorization", "Bearer " + account.token}});
        // No presign either: the key has no object left.
        QCOMPARE(link.status, 404);
    }

    // Only whoever can read the run's key file may use the test controls: without the key,
    // or with a wrong one, nothing happens (the account is not made) and the answer is 401.
    void testControlsNeedTheKey_data()
    {
        // Row values starting with "=" are markers that the test function replaces with values
        // derived from the run's key.
        QTest::addColumn<QByteArray>("key"); // "=": the run's key
        QTest::addColumn<int>("status");
        QTest::newRow("none") << QByteArray() << 401;
        QTest::newRow("wrong, same length") << QByteArray(64, 'a') << 401;
        QTest::newRow("the key and more") << QByteArray("=x") << 401;
        QTest::newRow("the key in upper case") << QByteArray("=upper") << 401;
        QTest::newRow("the key") << QByteArray("=") << 200;
    }

    void testControlsNeedTheKey()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        // The run's key is 64 bytes. So "wrong, same length" differs only in content, and "the key
        // and more" is 65 bytes.
        const QByteArray runKey = m_backend.testKey();
        QCOMPARE(runKey.size(), 64);
        // "=x" appends one character and "=upper" changes letter case. Both must fail, so the key
        // is compared exactly.
        if (key == "=")
            key = runKey;
        else if (key == "=x")
            key = runKey + "0";
        else if (key == "=upper")
            key = runKey.toUpper();
        // Static, so each data row uses a new email. A row that does make an account cannot
        // collide with a later row, and the sign-in below checks only this row's account.
        static int attempt = 0;
        const QString email = QStringLiteral("keyed-%1@example.com").arg(++attempt);
        const HttpResult reply =
            m_backend.send("POST", QStringLiteral("/__tindrel_test/users"),
                           QJsonDocument(QJsonObject{{"email", email}, {"password", "secret-pass"}}).toJson(),
                           {{"Content-Type", "application/json"}, {"X-Tindrel-Test-Key", key}});
        QCOMPARE(reply.status, status);
        // Whether the account really exists is judged by signing in. A refused request must have
        // made nothing.
        const bool made =
            m_backend.signIn(email, QStringLiteral("secret-pass")).contains(QStringLiteral("access_token"));
        QCOMPARE(made, status == 200);
        if (status == 401) {
            QCOMPARE(reply.json().value("error").toString(), QStringLiteral("unauthorized"));
            // Nor may the request log be read without it.
            QCOMPARE(
                m_backend.send("GET", QStringLiteral("/__tindrel_test/requests"), {}, {{"X-Tindrel-Test-Key", key}})
                    .status,
                401);
        }
    }

    // The key is in a file only its owner may read; the server's output names the file only.
    void testKeyFileIsPrivate()
    {
        // The server prints the key file's path on one line. The capture is everything after the
        // label up to the newline.
        static const QRegularExpression line(QStringLiteral("Test control key file: ([^\\n]+)\\n"));
        const auto match = line.match(m_backend.output());
        QVERIFY(match.hasMatch());
        const QFileInfo file(match.captured(1));
        QVERIFY(file.exists());
        // Any permission bit outside user or owner read and write fails the check. This covers
        // group and other access and execute bits.
        QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::Permissions());
        // The key itself must never appear in the server output.
        QVERIFY(!m_backend.output().contains(QString::fromLatin1(m_backend.testKey())));
    }

    // The caller's request id is echoed (header and body) only when it is a plain identifier;
    // anything else gets a fresh one, so none of what was sent reaches the answer.
    void requestIdsAreEchoedOnlyWhenPlain_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("echoed");
        // Letters, digits, hyphen, underscore, dot and colon are echoed. Spaces, markup, quotes, a
        // tab, non-ASCII bytes, or 129 characters are not.
        QTest::newRow("plain") << QByteArray("req-1_2.3:4") << true;
        QTest::newRow("markup and spaces") << QByteArray("a b<script>") << false;
        QTest::newRow("quotes") << QByteArray("id\"x") << false;
        QTest::newRow("tab") << QByteArray("a\tb") << false;
        QTest::newRow("non-ASCII") << QByteArray("r\xc3\xa9q") << false;
        QTest::newRow("too long") << QByteArray(129, 'a') << false;
    }

    void requestIdsAreEchoedOnlyWhenPlain()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, echoed);
        // Static, so one account is made on the first row and reused by every row.
        static const TestAccount account = m_backend.newAccount(QStringLiteral("ids"));
        // A limit of 0 is a known 400, so each reply is an error that carries a requestId both in
        // its body and in its header.
        const HttpResult reply = m_backend.send("POST", QStringLiteral("/functions/v1/history"), R"({"limit":0})",
                                                {{"Authorization", "Bearer " + account.token},
                                                 {"Content-Type", "application/json"},
                                                 {"X-Request-Id", sent}});
        QCOMPARE(reply.status, 400);
        const QByteArray header = reply.header("X-Request-Id");
        // The body's id always equals the header, whether echoed or fresh.
        QCOMPARE(reply.json().value("requestId").toString().toLatin1(), header);
        if (echoed) {
            QCOMPARE(header, sent);
        } else {
            QVERIFY(header != sent);
            // A fresh id is 36 characters of upper-case hex digits and hyphens, so none of the
            // refused input can reach the answer.
            QVERIFY2(
                QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(QString::fromLatin1(header)).hasMatch(),
                header.constData());
        }
    }

    // Last: everything above leaves nothing behind (leaks fail the exit code under ASan).
    void stopsCleanly()
    {
        // Stops the shared backend, so nothing may follow this slot. A non-zero exit code fails
        // the test and shows the last 4000 characters of output.
        const int code = m_backend.stop();
        QVERIFY2(code == 0,
                 qPrintable(QStringLiteral("exit code %1:\n%2").arg(code).arg(m_backend.output().right(4000))));
        // The run's key file goes with the run.
        static const QRegularExpression line(QStringLiteral("Test control key file: ([^\\n]+)\\n"));
        // Finds the key file's path in the output again, to check the file has been removed once
        // the run ended.
        const auto match = line.match(m_backend.output());
        QVERIFY(match.hasMatch());
        QVERIFY(!QFileInfo::exists(match.captured(1)));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendFunctions)
#include "tst_localbackend_functions.moc"
