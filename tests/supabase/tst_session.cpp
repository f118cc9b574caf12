// The expiry of a session: what a token reply may say about it, and the one comparison every
// refresh decision makes, for every reading of the clock.
#include "support/TestSupport.h"

#include "supabase/Session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using namespace supabase;

namespace {

constexpr qint64 now = 1'767'225'600; // 2026-01-01
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

QJsonObject tokenReply(const QJsonObject &times)
{
    QJsonObject reply{{"access_token", "a.b.c"}, {"refresh_token", "r1"}, {"token_type", "bearer"}};
    for (auto it = times.begin(); it != times.end(); ++it)
        reply.insert(it.key(), it.value());
    return reply;
}

// A JSON number written as the server writes it, digits and all (QJsonObject would round it).
QJsonObject parsed(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

Q_DECLARE_METATYPE(std::optional<qint64>)

class TestSession : public QObject {
    Q_OBJECT
private slots:
    // Times beyond any sane date are refused, whatever their form; sane ones are kept.
    void tokenReplyTimes_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<std::optional<qint64>>("expiresAt"); // none: refused

        QTest::newRow("expires_at") << tokenReply({{"expires_at", now + 3600}}) << std::optional<qint64>(now + 3600);
        QTest::newRow("expires_in only") << tokenReply({{"expires_in", 3600}}) << std::optional<qint64>(now + 3600);
        QTest::newRow("the year 9999's last second") << tokenReply({{"expires_at", Session::latestExpirySeconds}})
                                                     << std::optional<qint64>(Session::latestExpirySeconds);
        QTest::newRow("a fraction of a second")
            << tokenReply({{"expires_at", now + 0.5}}) << std::optional<qint64>(now);
        QTest::newRow("expires_at past 9999")
            << tokenReply({{"expires_at", Session::latestExpirySeconds + 1}}) << std::optional<qint64>();
        QTest::newRow("expires_at 2^63 - 1")
            << parsed(R"({"access_token":"a","refresh_token":"r","expires_at":9223372036854775807})")
            << std::optional<qint64>();
        QTest::newRow("expires_at -2^63")
            << parsed(R"({"access_token":"a","refresh_token":"r","expires_at":-9223372036854775808})")
            << std::optional<qint64>();
        QTest::newRow("expires_at 1e300") << tokenReply({{"expires_at", 1e300}}) << std::optional<qint64>();
        QTest::newRow("expires_at negative") << tokenReply({{"expires_at", -1}}) << std::optional<qint64>();
        QTest::newRow("expires_in 2^63 - 1")
            << parsed(R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775807})")
            << std::optional<qint64>();
        QTest::newRow("expires_in negative beside a sane expires_at")
            << tokenReply({{"expires_in", -3600}, {"expires_at", now + 3600}}) << std::optional<qint64>();
        QTest::newRow("expires_in that ends past 9999")
            << tokenReply({{"expires_in", Session::latestExpirySeconds - now + 1}}) << std::optional<qint64>();
    }

    void tokenReplyTimes()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(std::optional<qint64>, expiresAt);
        const auto session = Session::fromJson(reply, now);
        QCOMPARE(session.has_value(), expiresAt.has_value());
        if (session) {
            QCOMPARE(session->expiresAt, *expiresAt);
            // A stored session reads back the same.
            QCOMPARE(Session::fromJson(session->toJson(), now)->expiresAt, *expiresAt);
        }
    }

    // The refresh decision, exact at the margin and for clocks at the ends of their range.
    void expiryComparison_data()
    {
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<qint64>("clock");
        QTest::addColumn<qint64>("margin");
        QTest::addColumn<bool>("within");

        QTest::newRow("29 s left, 30 s margin") << now + 29 << now << qint64{30} << true;
        QTest::newRow("30 s left") << now + 30 << now << qint64{30} << false;
        QTest::newRow("31 s left") << now + 31 << now << qint64{30} << false;
        QTest::newRow("expired") << now - 1 << now << qint64{0} << true;
        QTest::newRow("clock at the start of time") << now << int64Min << qint64{30} << false;
        QTest::newRow("clock at the end of time") << now << int64Max << qint64{30} << true;
        QTest::newRow("latest expiry, clock at the start")
            << Session::latestExpirySeconds << int64Min << qint64{120} << false;
        QTest::newRow("1970, clock at the end") << qint64{0} << int64Max << qint64{0} << true;
    }

    void expiryComparison()
    {
        QFETCH(qint64, expiresAt);
        QFETCH(qint64, clock);
        QFETCH(qint64, margin);
        QFETCH(bool, within);
        Session session;
        session.expiresAt = expiresAt;
        QCOMPARE(session.expiresWithin(clock, margin), within);
    }

    // A token's own expiry claim: only a sane one counts; without one the token is treated as
    // expired, so the server is asked for a new session rather than trusted for ever.
    void tokenExpiryClaim()
    {
        QCOMPARE(jwtExpiry(parsed(R"({"exp": 1767229200})")), std::optional<qint64>(1767229200));
        QCOMPARE(jwtExpiry(parsed(R"({"exp": 9223372036854775807})")), std::nullopt);
        QCOMPARE(jwtExpiry(parsed(R"({"exp": -9223372036854775808})")), std::nullopt);
        QCOMPARE(jwtExpiry(parsed(R"({"exp": "1767229200"})")), std::nullopt);
        QCOMPARE(jwtExpiry(parsed(R"({"sub": "u1"})")), std::nullopt);
        QCOMPARE(Session::expiryAfter(int64Max - 10, 3600), std::nullopt);
        QCOMPARE(Session::expiryAfter(int64Min, 3600), std::nullopt);
        QCOMPARE(Session::expiryAfter(now, 3600), std::optional<qint64>(now + 3600));
    }
};

TINDREL_TEST_MAIN(TestSession)
#include "tst_session.moc"
