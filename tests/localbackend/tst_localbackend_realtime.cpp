// Realtime (Phoenix channels) of the local backend: joins, heartbeats, INSERT events for
// the caller's own rows only, token checks, leave and idle close.
#include "RealtimeClient.h"
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QJsonArray>

using namespace tindrel::test;

// Each private slot below runs in declaration order against the one backend started in
// initTestCase, so accounts, sessions and any server clock change made by one test are still there
// for the next; stopsCleanly has to stay the last slot.
class TestLocalBackendRealtime : public QObject {
    Q_OBJECT

private:
    // Shared by every test except silentSocketsAreClosed, which starts a separate process with a
    // short idle timeout so that it does not end the sockets of the other tests.
    BackendProcess m_backend;

    // Adds the "vsn" column with the 1.0.0 and 2.0.0 rows, so each test whose _data function calls
    // this runs once for each serializer; open() gets the value as its third argument.
    static void addProtocolVersions()
    {
        QTest::addColumn<QString>("vsn");
        QTest::newRow("1.0.0") << "1.0.0";
        QTest::newRow("2.0.0") << "2.0.0";
    }

    // Builds a phx_join payload that asks only for INSERT events on public.transcriptions with the
    // filter user_id=eq.<userId>, for example "user_id=eq.ABC" for userId "ABC"; the token travels
    // as the access_token string, converted from Latin-1.
    static QJsonObject joinPayload(const QString &userId, const QByteArray &token)
    {
        const QJsonObject change{{"event", "INSERT"},
                                 {"schema", "public"},
                                 {"table", "transcriptions"},
                                 {"filter", QStringLiteral("user_id=eq.") + userId}};
        return QJsonObject{{"config", QJsonObject{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                                                  {"presence", QJsonObject{{"key", ""}, {"enabled", false}}},
                                                  {"postgres_changes", QJsonArray{change}},
                                                  {"private", false}}},
                           {"access_token", QString::fromLatin1(token)}};
    }

private slots:
    // If the backend does not start, the error text from start() is shown, and the tests after it
    // fail on their own.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
    }

    void heartbeatIsAnswered_data() { addProtocolVersions(); }

    // The ref "7" sent with the heartbeat has to come back unchanged in the phx_reply on the
    // "phoenix" topic.
    void heartbeatIsAnswered()
    {
        QFETCH(QString, vsn);
        RealtimeClient client;
        QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey(), vsn));
        client.send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, QStringLiteral("7"));
        const auto reply = client.next();
        QVERIFY(reply);
        QCOMPARE(reply->topic, QStringLiteral("phoenix"));
        QCOMPARE(reply->event, QStringLiteral("phx_reply"));
        QCOMPARE(reply->ref.toString(), QStringLiteral("7"));
        QCOMPARE(reply->payload.value("status").toString(), QStringLiteral("ok"));
    }

    // Uses the default protocol version. Every frame before the heartbeat is malformed in some
    // way, and the test only asks that the socket keeps answering afterwards.
    void garbageFramesAreIgnored()
    {
        RealtimeClient client;
        QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
        client.sendRaw(QStringLiteral("not json"));
        client.sendRaw(QStringLiteral("[null,null,\"realtime:x\",\"phx_join\",{}]")); // a 2.0.0 frame on 1.0.0
        client.sendRaw(QStringLiteral("{\"topic\":5,\"event\":[],\"payload\":\"x\"}"));
        // A join whose postgres_changes holds a number, a string and an object with a numeric
        // event, in place of binding objects.
        client.send(
            QStringLiteral("realtime:y"), QStringLiteral("phx_join"),
            QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{5, "x", QJsonObject{{"event", 7}}}}}}},
            QStringLiteral("1"), QStringLiteral("1"));
        // A topic with nothing after "realtime:".
        client.send(QStringLiteral("realtime:"), QStringLiteral("phx_join"), {}, QStringLiteral("2"),
                    QStringLiteral("2"));
        client.send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, QStringLiteral("3"));
        // The join attempts with refs 1 and 2 may each get a phx_reply of their own before the
        // heartbeat's, so this only waits for the first phx_reply.
        const auto heartbeat = client.next(5000, QStringLiteral("phx_reply"));
        QVERIFY(heartbeat);
        std::optional<RealtimeClient::Message> reply = heartbeat;
        // Skips phx_reply messages for the earlier joins until the one with the heartbeat's ref
        // "3" arrives; if it never comes, reply ends empty.
        while (reply && reply->ref.toString() != QLatin1String("3"))
            reply = client.next(5000, QStringLiteral("phx_reply"));
        QVERIFY(reply);
        QCOMPARE(reply->payload.value("status").toString(), QStringLiteral("ok"));
    }

    void joinThenInsertReachesOnlyTheOwner_data() { addProtocolVersions(); }

    // Both clients join the same topic with the owner's filter, but only the owner's token matches
    // it; the insert must reach the owner's client alone.
    void joinThenInsertReachesOnlyTheOwner()
    {
        QFETCH(QString, vsn);
        const TestAccount owner = m_backend.newAccount(QStringLiteral("rt"));
        const TestAccount other = m_backend.newAccount(QStringLiteral("rt"));
        RealtimeClient ownerClient;
        RealtimeClient otherClient;
        QVERIFY(ownerClient.open(m_backend.baseUrl(), m_backend.anonKey(), vsn));
        QVERIFY(otherClient.open(m_backend.baseUrl(), m_backend.anonKey(), vsn));
        const QString topic = QStringLiteral("realtime:transcriptions:user:") + owner.id.toUpper();
        // The app filters on the upper-case form of the id; the other user tries to listen
        // to the owner's rows with their own token.
        ownerClient.send(topic, QStringLiteral("phx_join"), joinPayload(owner.id.toUpper(), owner.token),
                         QStringLiteral("3"), QStringLiteral("3"));
        otherClient.send(topic, QStringLiteral("phx_join"), joinPayload(owner.id.toUpper(), other.token),
                         QStringLiteral("3"), QStringLiteral("3"));

        // The owner's first message has to be the reply to its join, before any system message.
        const auto joined = ownerClient.next();
        QVERIFY(joined);
        QCOMPARE(joined->event, QStringLiteral("phx_reply"));
        QCOMPARE(joined->ref.toString(), QStringLiteral("3"));
        QCOMPARE(joined->payload.value("status").toString(), QStringLiteral("ok"));
        // The join reply echoes each accepted binding and gives it a numeric id, which is later
        // compared with the ids field of the change event.
        const QJsonArray changes = joined->payload.value("response").toObject().value("postgres_changes").toArray();
        QCOMPARE(changes.size(), 1);
        const QJsonObject binding = changes[0].toObject();
        QCOMPARE(binding.value("filter").toString(), QStringLiteral("user_id=eq.") + owner.id.toUpper());
        QCOMPARE(binding.value("table").toString(), QStringLiteral("transcriptions"));
        QVERIFY(binding.value("id").isDouble());
        if (vsn == QLatin1String("1.0.0"))
            QVERIFY(joined->joinRef.isUndefined()); // the 1.0.0 serializer drops join_ref
        else
            QCOMPARE(joined->joinRef.toString(), QStringLiteral("3"));

        // The subscription confirmation arrives as a separate system message after the join reply.
        const auto subscribed = ownerClient.next();
        QVERIFY(subscribed);
        QCOMPARE(subscribed->event, QStringLiteral("system"));
        QCOMPARE(subscribed->payload.value("message").toString(), QStringLiteral("Subscribed to PostgreSQL"));
        QCOMPARE(subscribed->payload.value("status").toString(), QStringLiteral("ok"));
        // The other user's join is also confirmed, so the row-level check has to happen when
        // events are delivered, not when the channel is joined.
        QVERIFY(otherClient.next(5000, QStringLiteral("system")));

        // Creates a transcription row for the owner over HTTP from 2048 bytes of 'a' and the given
        // text.
        const HttpResult done =
            m_backend.transcribe(owner.token, QByteArray(2048, 'a'), QStringLiteral("hello realtime"));
        QCOMPARE(done.status, 200);
        const auto change = ownerClient.next(5000, QStringLiteral("postgres_changes"));
        QVERIFY(change);
        QCOMPARE(change->topic, topic);
        // A push that the server starts has no ref, unlike a reply.
        QVERIFY(change->ref.isNull());
        // ids lists exactly the binding id from the join reply, [id].
        QCOMPARE(change->payload.value("ids").toArray(), QJsonArray{binding.value("id")});
        const QJsonObject data = change->payload.value("data").toObject();
        QCOMPARE(data.value("type").toString(), QStringLiteral("INSERT"));
        QCOMPARE(data.value("table").toString(), QStringLiteral("transcriptions"));
        QVERIFY(!data.contains("old_record"));
        // The commit time has to be written in UTC, ending in 'Z'.
        QVERIFY(data.value("commit_timestamp").toString().endsWith(u'Z'));
        const QJsonObject record = data.value("record").toObject();
        QCOMPARE(record.value("text").toString(), QStringLiteral("hello realtime"));
        // The record holds owner.id as it is stored, while the filter used the upper-case form,
        // and the event was still delivered.
        QCOMPARE(record.value("user_id").toString(), owner.id);
        // The row id in the event matches the transcription_id in the HTTP response.
        QCOMPARE(record.value("id").toInteger(), done.json().value("transcription_id").toInteger());

        // Row-level security: the other user's channel hears nothing of it.
        QVERIFY(!otherClient.next(300, QStringLiteral("postgres_changes")));
    }

    // Signing out ends what a channel hears at once, not only when its token expires.
    void signedOutChannelsHearNothingMore()
    {
        // A second session for the same account. The logout below uses scope=local, so it ends
        // only the first session, and the second can still insert rows.
        const TestAccount owner = m_backend.newAccount(QStringLiteral("rt"));
        const QByteArray otherSession =
            m_backend.signIn(owner.email, tindrel::test::markedPassword).value("access_token").toString().toLatin1();
        RealtimeClient client;
        QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
        const QString topic = QStringLiteral("realtime:transcriptions:user:") + owner.id.toUpper();
        client.send(topic, QStringLiteral("phx_join"), joinPayload(owner.id.toUpper(), owner.token),
                    QStringLiteral("1"), QStringLiteral("1"));
        QVERIFY(client.next(5000, QStringLiteral("system")));
        // Signs out the token that the channel joined with; the server answers 204.
        QCOMPARE(m_backend
                     .send("POST", QStringLiteral("/auth/v1/logout?scope=local"), {},
                           {{"Authorization", "Bearer " + owner.token}})
                     .status,
                 204);
        // The insert succeeds for the same user through the other session, so the only reason the
        // channel hears nothing is the sign-out.
        QCOMPARE(m_backend.transcribe(otherSession, QByteArray(2048, 'a'), QStringLiteral("after sign-out")).status,
                 200);
        QVERIFY(!client.next(1000, QStringLiteral("postgres_changes")));
    }

    void badTokensAreRefused_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("reason");
        // Not three dot-separated parts, so it is expected to be refused as malformed.
        QTest::newRow("garbage") << QByteArray("not-a-jwt") << "MalformedJWT";
        // Expected to fail on its signature; the reason only has to begin with this text.
        QTest::newRow("forged") << QByteArray("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiIsImV4cCI6OTk5OTk5OTk5OX0.c2ln")
                                << "JwtSignatureError";
    }

    void badTokensAreRefused()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, reason);
        RealtimeClient client;
        QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
        client.send(QStringLiteral("realtime:x"), QStringLiteral("phx_join"), joinPayload(QStringLiteral("u"), token),
                    QStringLiteral("1"), QStringLiteral("1"));
        const auto reply = client.next();
        QVERIFY(reply);
        QCOMPARE(reply->payload.value("status").toString(), QStringLiteral("error"));
        // A prefix match allows the server to add detail to the reason; on failure the full reason
        // is printed.
        QVERIFY2(reply->payload.value("response").toObject().value("reason").toString().startsWith(reason),
                 qPrintable(reply->payload.value("response").toObject().value("reason").toString()));
    }

    void leaveClosesTheChannel()
    {
        const TestAccount account = m_backend.newAccount(QStringLiteral("rt"));
        RealtimeClient client;
        // Uses 2.0.0 because the 1.0.0 serializer drops join_ref, and this test checks the join
        // ref on phx_close.
        QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey(), QStringLiteral("2.0.0")));
        client.send(QStringLiteral("realtime:a"), QStringLiteral("phx_join"), joinPayload(account.id, account.token),
                    QStringLiteral("1"), QStringLiteral("1"));
        QVERIFY(client.next(5000, QStringLiteral("system")));
        // Leave with ref "2" on the join ref "1". The reply has to carry ref 2, and the phx_close
        // that follows has to carry join ref 1.
        client.send(QStringLiteral("realtime:a"), QStringLiteral("phx_leave"), {}, QStringLiteral("2"),
                    QStringLiteral("1"));
        const auto reply = client.next();
        QVERIFY(reply);
        QCOMPARE(reply->event, QStringLiteral("phx_reply"));
        QCOMPARE(reply->ref.toString(), QStringLiteral("2"));
        const auto closed = client.next();
        QVERIFY(closed);
        QCOMPARE(closed->event, QStringLiteral("phx_close"));
        QCOMPARE(closed->joinRef.toString(), QStringLiteral("1"));
        // Pushes to a closed channel are refused.
        client.send(QStringLiteral("realtime:a"), QStringLiteral("access_token"), {}, QStringLiteral("3"),
                    QStringLiteral("1"));
        // The server answers even a closed topic, with an error whose reason is "unmatched topic".
        const auto unmatched = client.next();
        QVERIFY(unmatched);
        QCOMPARE(unmatched->payload.value("response").toObject().value("reason").toString(),
                 QStringLiteral("unmatched topic"));
    }

    // A token that stops being valid (a bad update, or expiry on the server's clock) ends
    // the channel: a system error, then phx_close.
    void tokenProblemsEndTheChannel_data()
    {
        QTest::addColumn<bool>("expire");
        // "a.b.c" has the shape of a token, but the server cannot accept it.
        QTest::newRow("invalid token update") << false;
        // Moves the server clock forward 3700 seconds, more than an hour, so that the joined token
        // has expired.
        QTest::newRow("token expires") << true;
    }

    void tokenProblemsEndTheChannel()
    {
        QFETCH(bool, expire);
        const TestAccount account = m_backend.newAccount(QStringLiteral("rt"));
        RealtimeClient client;
        QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
        client.send(QStringLiteral("realtime:b"), QStringLiteral("phx_join"), joinPayload(account.id, account.token),
                    QStringLiteral("1"), QStringLiteral("1"));
        QVERIFY(client.next(5000, QStringLiteral("system")));
        if (expire) {
            QCOMPARE(m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 3700}}).status, 200);
        } else {
            client.send(QStringLiteral("realtime:b"), QStringLiteral("access_token"),
                        QJsonObject{{"access_token", "a.b.c"}}, QStringLiteral("2"), QStringLiteral("1"));
        }
        // Both messages are read before the clock is set back, and before any QVERIFY, because a
        // failing QVERIFY returns from the test and would leave the shared backend's clock an hour
        // ahead for the later tests.
        const auto error = client.next();
        const auto closed = client.next();
        if (expire)
            m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", -3700}});
        QVERIFY(error);
        QCOMPARE(error->event, QStringLiteral("system"));
        QCOMPARE(error->payload.value("status").toString(), QStringLiteral("error"));
        // The error is reported by the system extension. Only the expiry case checks the message
        // text.
        QCOMPARE(error->payload.value("extension").toString(), QStringLiteral("system"));
        if (expire) {
            QVERIFY2(error->payload.value("message").toString().startsWith(QLatin1String("Token has expired")),
                     qPrintable(error->payload.value("message").toString()));
        }
        QVERIFY(closed);
        QCOMPARE(closed->event, QStringLiteral("phx_close"));
    }

    // An oversized message ends that socket only, without the server buffering it.
    void oversizedMessageClosesOnlyThatSocket()
    {
        RealtimeClient flooder;
        RealtimeClient bystander;
        QVERIFY(flooder.open(m_backend.baseUrl(), m_backend.anonKey()));
        QVERIFY(bystander.open(m_backend.baseUrl(), m_backend.anonKey()));
        // A single raw frame of 2 MiB (2 × 1024 × 1024 characters of 'x').
        flooder.sendRaw(QString(qsizetype{2} * 1024 * 1024, u'x'));
        QVERIFY(flooder.waitForDisconnect(10000));
        // The server closes with 1009. When it cuts the connection while the flooder is still
        // writing, the reset can discard that close frame unread: then no close frame arrived at
        // all (Qt keeps its default code and no reason). Either way the socket is gone.
        const bool tooBig = flooder.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
        // Normal close code with an empty reason is taken to mean that no close frame was read at
        // all.
        const bool cut = flooder.closeCode() == QWebSocketProtocol::CloseCodeNormal && flooder.closeReason().isEmpty();
        QVERIFY2(tooBig || cut,
                 qPrintable(
                     QStringLiteral("closed with %1 \"%2\"").arg(int(flooder.closeCode())).arg(flooder.closeReason())));
        // The other socket on the same server still answers a heartbeat, so only the flooder's
        // connection was ended.
        bystander.send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, QStringLiteral("1"));
        const auto reply = bystander.next(5000, QStringLiteral("phx_reply"));
        QVERIFY(reply);
        QCOMPARE(reply->payload.value("status").toString(), QStringLiteral("ok"));
    }

    void missingApiKeyClosesTheSocket()
    {
        RealtimeClient client;
        // The result of open() is not checked, since the server may refuse the socket during or
        // right after the handshake; the test only requires that it is closed within 5 s.
        client.open(m_backend.baseUrl(), QByteArray());
        QVERIFY(client.waitForDisconnect(5000));
    }

    void plainGetOnTheSocketPathIsRefused()
    {
        // A GET without a WebSocket upgrade on the socket path gets 400.
        QCOMPARE(m_backend.send("GET", QStringLiteral("/realtime/v1/websocket")).status, 400);
    }

    void silentSocketsAreClosed()
    {
        // 0.5 seconds of silence is enough for the server to close the socket.
        BackendProcess quick({QStringLiteral("--realtime-idle-timeout"), QStringLiteral("0.5")});
        QVERIFY(quick.start());
        RealtimeClient client;
        // A slow machine may see the server give up before the client noticed the socket
        // open; either way the server must be the one that closed it, for idleness.
        client.open(quick.baseUrl(), quick.anonKey());
        QVERIFY(client.waitForDisconnect(10000));
        QCOMPARE(quick.stop(), 0);
        // The server's own log line is required, so a disconnect for any other reason fails; the
        // last 2000 characters of output are shown on failure.
        QVERIFY2(quick.output().contains(QStringLiteral("Realtime socket idle; closing")),
                 qPrintable(quick.output().right(2000)));
    }

    // Last: everything above leaves nothing behind (leaks fail the exit code under ASan).
    void stopsCleanly()
    {
        // A non-zero exit code fails the test, and the message includes the last 4000 characters
        // of the server's output.
        const int code = m_backend.stop();
        QVERIFY2(code == 0,
                 qPrintable(QStringLiteral("exit code %1:\n%2").arg(code).arg(m_backend.output().right(4000))));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendRealtime)
#include "tst_localbackend_realtime.moc"
