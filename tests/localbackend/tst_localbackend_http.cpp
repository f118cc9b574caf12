// The local backend's HTTP layer, spoken to over raw sockets: what a strict server refuses
// (400 and close, so nothing after a bad head is read as a request), bodies refused by their
// declared size before they are sent, stalled connections closed, HEAD without a body, and
// the answers of one connection in request order.
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>

#include <memory>
#include <vector>

using namespace tindrel::test;

namespace {

struct RawResponse {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A client that writes bytes as given and reads answers one at a time.
class RawClient {
public:
    explicit RawClient(quint16 port) { m_socket.connectToHost(QStringLiteral("127.0.0.1"), port); }

    bool connected() { return m_socket.waitForConnected(5000); }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next answer; status 0 when none arrives in `timeoutMs`. HEAD answers carry no body.
    RawResponse next(bool head = false, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                RawResponse response;
                response.head = m_buffer.left(end);
                response.status = response.head.mid(9, 3).toInt();
                qint64 length = 0;
                for (const QByteArray &line : response.head.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (head)
                    length = 0;
                if (m_buffer.size() >= end + 4 + length) {
                    response.body = m_buffer.mid(end + 4, length);
                    m_buffer.remove(0, end + 4 + length);
                    return response;
                }
            }
            if (timer.elapsed() > timeoutMs || !readMore(timeoutMs - timer.elapsed()))
                return {};
        }
    }
    // The next WebSocket frame from the server (which sends them unmasked): opcode and
    // payload; opcode -1 when none arrives in `timeoutMs`.
    std::pair<int, QByteArray> nextFrame(int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            if (m_buffer.size() >= 2) {
                const auto byte = [this](qsizetype i) { return static_cast<quint8>(m_buffer.at(i)); };
                qint64 length = byte(1) & 0x7f;
                qsizetype header = 2;
                if (length == 126) {
                    length = m_buffer.size() >= 4 ? (byte(2) << 8 | byte(3)) : -1;
                    header = 4;
                }
                if (length >= 0 && m_buffer.size() >= header + length) {
                    std::pair<int, QByteArray> frame{byte(0) & 0x0f, m_buffer.mid(header, length)};
                    m_buffer.remove(0, header + length);
                    return frame;
                }
            }
            if (timer.elapsed() > timeoutMs || !readMore(timeoutMs - timer.elapsed()))
                return {-1, {}};
        }
    }
    // Whatever came after the answers read so far.
    QByteArray rest() const { return m_buffer; }
    // True once the server has closed the connection (waiting at most `timeoutMs`).
    bool closedByServer(int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs)
            readMore(timeoutMs - timer.elapsed());
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

private:
    bool readMore(qint64 timeoutMs)
    {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, timeoutMs))))
            return m_socket.bytesAvailable() > 0;
        m_buffer += m_socket.readAll();
        return true;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace

class TestLocalBackendHttp : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
    }

    // Each head is refused, and the request hidden after it is never answered.
    void malformedRequestsAreRefusedAndClosed_data()
    {
        QTest::addColumn<QByteArray>("head");
        const QByteArray post = "POST /functions/v1/history HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("negative length") << post + "Content-Length: -1\r\n\r\n";
        QTest::newRow("hex length") << post + "Content-Length: 0x10\r\n\r\n";
        QTest::newRow("signed length") << post + "Content-Length: +5\r\n\r\n";
        QTest::newRow("overflowing length") << post + "Content-Length: 99999999999999999999999\r\n\r\n";
        QTest::newRow("list of lengths") << post + "Content-Length: 5, 5\r\n\r\n";
        QTest::newRow("duplicate length") << post + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n";
        QTest::newRow("chunked and length") << post + "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n";
        QTest::newRow("unknown coding") << post + "Transfer-Encoding: gzip\r\n\r\n";
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n  folded\r\n\r\n");
        QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n");
        QTest::newRow("control byte in value") << QByteArray("GET / HTTP/1.1\r\nX-Note: a\x01"
                                                             "b\r\n\r\n");
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n");
        QTest::newRow("unknown version") << QByteArray("GET / HTTP/2.7\r\n\r\n");
    }

    void malformedRequestsAreRefusedAndClosed()
    {
        QFETCH(QByteArray, head);
        RawClient client(m_backend.port());
        QVERIFY(client.connected());
        client.write(head + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const RawResponse response = client.next();
        QCOMPARE(response.status, 400);
        QVERIFY2(client.closedByServer(), "the connection stays open");
        QVERIFY2(!client.rest().contains("HTTP/1.1"), client.rest().constData());
    }

    // A HEAD answer has the headers of the GET answer and no body: the next answer on the
    // connection starts right after its head.
    void headAnswersCarryNoBody()
    {
        RawClient client(m_backend.port());
        QVERIFY(client.connected());
        client.write("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const RawResponse head = client.next(true);
        QVERIFY(head.status != 0);
        QVERIFY(head.head.toLower().contains("content-length:"));
        const RawResponse get = client.next();
        QCOMPARE(get.status, 200);
        QVERIFY(get.body.contains("local backend is running"));
    }

    // Declared sizes a route never takes are refused before a byte of the body is sent.
    void oversizedBodiesAreRefusedBeforeReading_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("300 MB upload with a made-up token")
            << QByteArray("PUT /storage/v1/object/upload/sign/audio/someone/x.m4a?token=fake HTTP/1.1\r\n"
                          "Content-Length: 300000000\r\n\r\n")
            << QByteArray("EntityTooLarge");
        QTest::newRow("function body over its limit")
            << QByteArray("POST /functions/v1/history HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n")
            << QByteArray("payload_too_large");
        QTest::newRow("auth body over the default limit")
            << QByteArray("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n")
            << QByteArray("Payload too large");
    }

    void oversizedBodiesAreRefusedBeforeReading()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, error);
        RawClient client(m_backend.port());
        QVERIFY(client.connected());
        client.write(head);
        const RawResponse response = client.next();
        QCOMPARE(response.status == 400 ? 413 : response.status, 413); // storage puts the status in the body
        QVERIFY2(response.body.contains(error), response.body.constData());
        QVERIFY(client.closedByServer());
    }

    // Room for bodies is reserved by their declared size: clients that declare large bodies
    // and send them slowly hold a bounded amount of the server's memory between them, and
    // the rest are told to come back later.
    void bodiesInFlightAreBounded()
    {
        std::vector<std::unique_ptr<RawClient>> clients;
        int refused = 0;
        for (int i = 0; i < 8; ++i) {
            auto client = std::make_unique<RawClient>(m_backend.port());
            QVERIFY(client->connected());
            client->write("PUT /storage/v1/object/upload/sign/audio/u/" + QByteArray::number(i)
                          + ".m4a?token=fake HTTP/1.1\r\nContent-Length: 52428800\r\n\r\nsome bytes");
            const RawResponse response = client->next(false, 500);
            if (response.status == 503)
                ++refused;
            clients.push_back(std::move(client));
        }
        qInfo("%d of 8 uploads declaring 50 MiB each were refused while the others were received", refused);
        QVERIFY(refused >= 3);
        clients.clear();
        QCOMPARE(m_backend.send("GET", QStringLiteral("/")).status, 200);
    }

    // A slow answer (here delayed by a fault) is still the first one on its connection.
    void answersKeepRequestOrder()
    {
        m_backend.control(
            "POST", QStringLiteral("/faults"),
            QJsonObject{{"path", "/auth/v1/settings"}, {"delay_ms", 700}, {"status", 200}, {"body", "delayed"}});
        RawClient client(m_backend.port());
        QVERIFY(client.connected());
        client.write("GET /auth/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const RawResponse first = client.next();
        const RawResponse second = client.next();
        QCOMPARE(first.body, QByteArray("delayed"));
        QVERIFY(second.body.contains("local backend is running"));
    }

    // Every client frame must be masked (RFC 6455 5.1): a frame without a mask fails the
    // realtime connection with 1002 (protocol error) and is never acted on.
    void unmaskedWebSocketFramesCloseTheConnection_data()
    {
        QTest::addColumn<QList<bool>>("masked"); // frames sent one after the other
        QTest::addColumn<bool>("withHandshake"); // the frame in the handshake's packet
        QTest::newRow("masked") << QList<bool>{true, true} << false;
        QTest::newRow("unmasked") << QList<bool>{false} << false;
        // (A client must wait for the handshake's answer; one that does not is closed too.)
        QTest::newRow("unmasked, sent with the handshake") << QList<bool>{false} << true;
        QTest::newRow("unmasked after a masked one") << QList<bool>{true, false} << false;
    }

    void unmaskedWebSocketFramesCloseTheConnection()
    {
        QFETCH(QList<bool>, masked);
        QFETCH(bool, withHandshake);
        const QByteArray handshake = "GET /realtime/v1/websocket?apikey=" + m_backend.anonKey()
                                     + "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                       "Sec-WebSocket-Version: 13\r\n\r\n";
        // A heartbeat, which the server answers with a reply of the same ref.
        const auto frame = [](bool withMask, int ref) {
            const QByteArray payload = "{\"topic\":\"phoenix\",\"event\":\"heartbeat\",\"payload\":{},\"ref\":\""
                                       + QByteArray::number(ref) + "\"}";
            QByteArray bytes;
            bytes.append(char(0x81)); // final text frame
            bytes.append(char((withMask ? 0x80 : 0) | payload.size()));
            const QByteArray mask = "\x12\x34\x56\x78";
            if (!withMask)
                return bytes + payload;
            bytes += mask;
            for (qsizetype i = 0; i < payload.size(); ++i)
                bytes.append(char(payload[i] ^ mask[i % 4]));
            return bytes;
        };
        RawClient client(m_backend.port());
        QVERIFY(client.connected());
        if (withHandshake) {
            client.write(handshake + frame(masked.first(), 0));
            QVERIFY2(client.closedByServer(), "the connection stays open");
            QVERIFY2(!client.rest().contains("phx_reply"), client.rest().constData());
            return;
        }
        client.write(handshake);
        QCOMPARE(client.next(true).status, 101);
        for (qsizetype i = 0; i < masked.size(); ++i) {
            client.write(frame(masked[i], int(i)));
            const auto [opcode, payload] = client.nextFrame();
            if (masked[i]) {
                QCOMPARE(opcode, 0x1);
                QVERIFY2(payload.contains("phx_reply") && payload.contains("\"ref\":\"" + QByteArray::number(i) + '"'),
                         payload.constData());
                continue;
            }
            QCOMPARE(opcode, 0x8); // close
            QVERIFY(payload.size() >= 2);
            QCOMPARE(static_cast<quint8>(payload[0]) << 8 | static_cast<quint8>(payload[1]), 1002);
            QVERIFY2(client.closedByServer(), "the connection stays open");
            return;
        }
        QVERIFY(!client.closedByServer(300));
    }

    // Half-sent requests and idle connections are closed (time-outs lowered for the test).
    void stalledConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("head never finished") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("body never finished")
            << QByteArray("POST /auth/v1/token HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"email\"");
        QTest::newRow("idle after an answer") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("connected, nothing sent") << QByteArray();
    }

    void stalledConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        static BackendProcess impatient({QStringLiteral("--http-request-timeout"), QStringLiteral("1"),
                                         QStringLiteral("--http-idle-timeout"), QStringLiteral("2")});
        if (impatient.baseUrl().isEmpty()) {
            QString error;
            QVERIFY2(impatient.start(&error), qPrintable(error));
        }
        RawClient client(impatient.port());
        QVERIFY(client.connected());
        client.write(sent);
        QVERIFY2(client.closedByServer(15000), "the server kept the connection");
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendHttp)
#include "tst_localbackend_http.moc"
