// The history and statistics services against the local backend: paging, filters, deletion
// and audio links of a seeded history, statistics checked against figures computed here
// from the seeded rows, and the backend's answers to bad input.
#include "core/DomainError.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "history/HistoryService.h"
#include "history/StatisticsService.h"
#include "supabase/FunctionsError.h"
#include "supabase/SupabaseClient.h"
#include "support/TestSupport.h"

#include "../supabase/MemorySessionStorage.h"
#include "../supabase/SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <cmath>

using namespace tindrel;
using namespace std::chrono_literals;
using supabase::SupabaseClient;
using tindrel::test::run;

namespace {

// All accounts share one password, used both to create and to sign in each user.
const QString password = tindrel::test::markedPassword;

// A log sink that discards every line; initTestCase installs it so service logging stays out of
// test output.
void dropLog(const QString &) {}

// A signed-in test user: the email it was created with, the client that holds its session, and the
// session from signing in. token() supplies the access token the services are called with.
struct Account {
    QString email;
    std::unique_ptr<SupabaseClient> client;
    supabase::Session session;
    QString token() const { return session.accessToken; }
};

// A row as the test seeds it, and what the test expects of it.
struct Seed {
    // The defaults give a successful, kept, fast-mode row of 10 seconds and 1000 bytes; tests
    // change only the fields they check.
    QDateTime createdAt;
    QString text;
    qint64 duration = 10;
    QString mode = QStringLiteral("fast");
    qint64 fileSize = 1000;
    bool deleted = false;
    bool failed = false;

    QJsonObject toJson() const
    {
        // A null text (such as {} in failed rows) is sent as JSON null, so the backend receives no
        // text rather than an empty string.
        return {{"created_at", createdAt.toString(Qt::ISODateWithMs)},
                {"text", text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text)},
                {"duration", duration},
                {"mode", mode},
                {"file_size", fileSize},
                {"deleted", deleted},
                {"failed", failed}};
    }
};

// Seed times and window bounds are all held in UTC, so dates are compared on the same calendar as
// the backend's.
QDateTime utc(const QString &text) { return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC(); }

// Uploads `bytes` and transcribes them as `text`, as the app does.
QCoro::Task<void> transcribeOne(SupabaseClient *client, QByteArray bytes)
{
    // The first call asks the transcribe function for an upload slot of the clip's size. Its reply
    // supplies the upload URL and the store key used below.
    supabase::FunctionInvokeOptions slotRequest;
    slotRequest.json = QJsonDocument(QJsonObject{{"action", "get_upload_url"},
                                                 {"filename", "clip.m4a"},
                                                 {"file_size", bytes.size()},
                                                 {"content_type", "audio/m4a"}});
    const QJsonObject slot =
        (co_await client->functions().invoke(QStringLiteral("transcribe"), slotRequest)).json().object();
    QNetworkRequest upload(QUrl(slot.value("uploadUrl").toString()));
    upload.setRawHeader("Content-Type", "audio/m4a");
    // The upload is a plain PUT to that URL, made with the client's own network manager found
    // among its children. A failed PUT throws, and the error ends up in the caller's outcome.
    const auto put =
        co_await supabase::HttpExchange::send(client->findChild<QNetworkAccessManager *>(), upload, "PUT", bytes, 10s);
    if (!put.succeeded())
        throw std::runtime_error("upload failed");
    supabase::FunctionInvokeOptions transcribe;
    transcribe.json = QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                {"file_key", slot.value("storeKey").toString()},
                                                {"duration", 3},
                                                {"mode", "high_accuracy"}});
    // The second call transcribes the stored file by its key; its reply is not used. An error from
    // this call becomes the task's error, which failedTranscriptionsCount checks.
    co_await client->functions().invoke(QStringLiteral("transcribe"), transcribe);
}

using QueryItems = QList<QPair<QString, QString>>;

} // namespace

// Registering the alias lets QTest carry query lists in a data column.
Q_DECLARE_METATYPE(QueryItems)

class TestHistoryBackend : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Records whether the backend process started, as set in initTestCase.
    bool m_serverUp = false;
    // Numbers each new account, so every email is unique within the run.
    int m_accounts = 0;
    QNetworkAccessManager m_network;
    // Rebuilt in init and deleted in cleanup, so each test function gets a fresh service.
    HistoryService *m_history = nullptr;
    StatisticsService m_statistics;

    // Each account is created through the backend's control endpoint, put on a monthly plan and
    // signed in. The client stores its session in memory and does not refresh tokens on its own.
    Account newAccount()
    {
        Account account;
        account.email = QStringLiteral("user%1@example.com").arg(++m_accounts);
        m_backend.control("POST", "/users", {{"email", account.email}, {"password", password}});
        // The high-accuracy mode these tests transcribe in needs a paid plan.
        m_backend.control("POST", "/billing/plan", {{"email", account.email}, {"plan", "monthly"}});
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = 20s;
        account.client = std::make_unique<SupabaseClient>(m_backend.baseUrl(), m_backend.anonKey(), options);
        account.session = run(account.client->auth().signInWithPassword(account.email, password)).get();
        return account;
    }

    // One control request seeds all rows; the returned ids follow the reply's order.
    QList<qint64> seed(const Account &account, const QList<Seed> &rows)
    {
        QJsonArray array;
        for (const Seed &row : rows)
            array.append(row.toJson());
        const QJsonObject reply =
            m_backend.control("POST", "/transcriptions", {{"email", account.email}, {"rows", array}});
        QList<qint64> ids;
        for (const QJsonValue &id : reply.value("ids").toArray())
            ids.append(id.toInteger());
        return ids;
    }

    // By default no keyword or dates are set and deleted records are left out; callers pass {} to
    // skip optional filters they do not need.
    test::Outcome<HistoryResponse> list(const Account &account, qint64 pageSize, qint64 page,
                                        std::optional<QString> keyword = std::nullopt,
                                        std::optional<QString> start = std::nullopt,
                                        std::optional<QString> end = std::nullopt, bool includeDeleted = false)
    {
        return run(m_history->fetchHistory(m_backend.baseUrl(), m_backend.anonKey(), account.token(), pageSize, page,
                                           keyword, start, end, includeDeleted));
    }

    // A record without text appears as "<null>", so its position stays visible when texts are
    // compared.
    static QStringList texts(const HistoryResponse &reply)
    {
        QStringList result;
        for (const HistoryItem &item : reply.data)
            result << item.text.value_or(QStringLiteral("<null>"));
        return result;
    }

    // Advancing the backend clock by 0 seconds only reads it. Statistics windows are then derived
    // from the backend's day, not the machine's.
    QDateTime serverNow() const
    {
        return utc(m_backend.control("POST", "/clock", {{"advance_seconds", 0}}).value("now").toString());
    }

    // The backend's error reply for a raw function call: status and the protocol's shape.
    static std::pair<int, QJsonObject> rawCall(Account &account, const QString &function,
                                               supabase::FunctionInvokeOptions options)
    {
        // Returns 200 with an empty body when the call succeeds, -1 when it failed with an error
        // other than a FunctionsError, and otherwise the error's status with its body parsed as
        // JSON.
        const auto outcome = run(account.client->functions().invoke(function, std::move(options)));
        const auto error = errorOf<supabase::FunctionsError>(outcome);
        if (!error)
            return {outcome.error ? -1 : 200, {}};
        return {error->status(), QJsonDocument::fromJson(error->body()).object()};
    }

private slots:
    void initTestCase()
    {
        // With language "none", localized texts come back as their keys, which is what comparisons
        // such as "error.history.unavailable" and "history.text_cleared" expect.
        Localizer::setLanguage(QStringLiteral("none"));
        setLogSink(dropLog);
        // The backend runs with an in-memory store, with test controls enabled (the control
        // endpoints every seed uses) and with 1000 password iterations.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000")});
    }

    void init() { m_history = new HistoryService(nullptr, 20s); }
    void cleanup() { delete m_history; }

    void pagesOfASeededHistory()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        Account bob = newAccount();
        QList<Seed> rows;
        // 45 rows one hour apart from 2024-05-01T00:00Z: "ada 0" is the oldest and "ada 44" the
        // newest.
        for (int i = 0; i < 45; ++i)
            rows.append(Seed{utc("2024-05-01T00:00:00Z").addSecs(qint64{3600} * i), QStringLiteral("ada %1").arg(i)});
        seed(ada, rows);
        seed(bob, {Seed{utc("2024-05-03T00:00:00Z"), "bob"}});

        const HistoryResponse first = list(ada, 20, 1).get();
        QCOMPARE(first.data.size(), 20);
        QCOMPARE(first.data.first().text, std::optional<QString>("ada 44")); // newest first
        QCOMPARE(first.data.last().text, std::optional<QString>("ada 25"));
        // Read as total 45, pages 3 (45 / 20 = 2.25, rounded up), current 1, a next page and no
        // previous one.
        QCOMPARE(first.pageInfo, (PageInfo{45, 3, 1, true, false}));
        for (const HistoryItem &item : first.data)
            QCOMPARE(item.user_id, ada.session.user.id);

        const HistoryResponse second = list(ada, 20, 2).get();
        QCOMPARE(second.data.first().text, std::optional<QString>("ada 24"));
        QCOMPARE(second.pageInfo, (PageInfo{45, 3, 2, true, true}));

        const HistoryResponse last = list(ada, 20, 3).get();
        // Page 3 holds the 45 - 40 = 5 oldest rows, still newest first.
        QCOMPARE(texts(last), (QStringList{"ada 4", "ada 3", "ada 2", "ada 1", "ada 0"}));
        QCOMPARE(last.pageInfo, (PageInfo{45, 3, 3, false, true}));

        // A page past the last one is an empty answer, not an error.
        const HistoryResponse beyond = list(ada, 20, 4).get();
        QVERIFY(beyond.data.isEmpty());
        QCOMPARE(beyond.pageInfo.hasNextPage, false);

        // 45 / 15 = 3 pages exactly, so page 3 is full and is still the last.
        const HistoryResponse exact = list(ada, 15, 3).get(); // the last page exactly full
        QCOMPARE(exact.data.size(), 15);
        QCOMPARE(exact.pageInfo, (PageInfo{45, 3, 3, false, true}));

        Account carol = newAccount();
        const HistoryResponse empty = list(carol, 20, 1).get();
        QVERIFY(empty.data.isEmpty());
        // With no rows the answer still reports page 1, with 0 total and 0 pages.
        QCOMPARE(empty.pageInfo, (PageInfo{0, 0, 1, false, false}));
    }

    void keywordMatchesLiterally_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("expected");
        // % and _ are LIKE wildcards; matched literally, "50%" must not find "5000 off" and "a_b"
        // must not find "axb c".
        QTest::newRow("percent") << "50%" << QStringList{"50% off"};
        QTest::newRow("underscore") << "a_b" << QStringList{"a_b c"};
        QTest::newRow("lone percent") << "%" << QStringList{"50% off"};
        QTest::newRow("lone underscore") << "_" << QStringList{"a_b c"};
        QTest::newRow("backslash") << "\\" << QStringList{"back\\slash"};
        QTest::newRow("letter case ignored") << "PLAIN" << QStringList{"plain words"};
        QTest::newRow("inner space") << "n w" << QStringList{"plain words"};
        // The keyword keeps its two spaces, and no seeded text has two spaces in a row, so nothing
        // matches.
        QTest::newRow("inner spaces not collapsed") << "n  w" << QStringList{};
        QTest::newRow("no match") << "zebra" << QStringList{};
        // The emoji is one code point but two UTF-16 units, so these rows check that keyword
        // length and matching do not split it.
        QTest::newRow("quotes and two characters plus an emoji")
            << QString::fromUtf8("\"q\" \xF0\x9F\x98\x80")
            << QStringList{QString::fromUtf8("say \"q\" \xF0\x9F\x98\x80!")};
        QTest::newRow("one character plus an emoji")
            << QString::fromUtf8("q\xF0\x9F\x98\x80") << QStringList{QString::fromUtf8("xq\xF0\x9F\x98\x80y")};
        QTest::newRow("two characters plus an emoji, unquoted")
            << QString::fromUtf8("\" \xF0\x9F\x98\x80")
            << QStringList{QString::fromUtf8("say \"q\" \xF0\x9F\x98\x80!")};
    }
    void keywordMatchesLiterally()
    {
        REQUIRE_SERVER();
        QFETCH(QString, keyword);
        QFETCH(QStringList, expected);
        Account ada = newAccount();
        const QDateTime t = utc("2024-05-01T10:00:00Z");
        // Rows are one second apart, so the newest-first order is fixed.
        seed(ada, {Seed{t, "50% off"}, Seed{t.addSecs(1), "5000 off"}, Seed{t.addSecs(2), "a_b c"},
                   Seed{t.addSecs(3), "axb c"}, Seed{t.addSecs(4), "plain words"}, Seed{t.addSecs(5), "back\\slash"},
                   Seed{t.addSecs(6), QString::fromUtf8("say \"q\" \xF0\x9F\x98\x80!")},
                   Seed{t.addSecs(7), QString::fromUtf8("xq\xF0\x9F\x98\x80y")}});
        const HistoryResponse reply = list(ada, 20, 1, keyword).get();
        QCOMPARE(texts(reply), expected);
        // The total counts only matching rows, not the account's whole history.
        QCOMPARE(reply.pageInfo.totalCount, expected.size());
    }

    void dateRangeAcrossMidnightUtc_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("expected");
        // 23:30 on May 1 and 00:30 on May 2 lie inside; the answer is newest first.
        QTest::newRow("an hour either side of midnight")
            << "2024-05-01T23:00:00Z" << "2024-05-02T01:00:00Z" << QStringList{"00:30", "23:30"};
        // 01:30+02:00 is 23:30Z and the end is 00:30Z, each equal to a seeded time, so both bounds
        // are inclusive.
        QTest::newRow("bounds are inclusive, offsets honoured")
            << "2024-05-02T01:30:00+02:00" << "2024-05-02T00:30:00.000Z" << QStringList{"00:30", "23:30"};
        // A bare end date reaches to the end of May 2, taking 23:59:59.5 but not 00:00 on May 3. A
        // bare start date begins at 00:00 on May 2, dropping 23:30 on May 1.
        QTest::newRow("a bare end date takes its whole day")
            << "2024-05-02" << "2024-05-02" << QStringList{"23:59:59.5", "00:30"};
        // A start of 23:59:59.6 drops the 23:59:59.5 row by a tenth of a second. An empty string
        // leaves that bound open.
        QTest::newRow("only a start") << "2024-05-02T23:59:59.6Z" << "" << QStringList{"next day"};
        QTest::newRow("only an end") << "" << "2024-05-01T23:30:00Z" << QStringList{"23:30"};
    }
    void dateRangeAcrossMidnightUtc()
    {
        REQUIRE_SERVER();
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QStringList, expected);
        Account ada = newAccount();
        seed(ada, {Seed{utc("2024-05-01T23:30:00Z"), "23:30"}, Seed{utc("2024-05-02T00:30:00Z"), "00:30"},
                   Seed{utc("2024-05-02T23:59:59.500Z"), "23:59:59.5"}, Seed{utc("2024-05-03T00:00:00Z"), "next day"}});
        QCOMPARE(texts(list(ada, 20, 1, std::nullopt, start, end).get()), expected);
    }

    void deletedRecordsOnAndOff()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        const QDateTime t = utc("2024-05-01T10:00:00Z");
        Seed purged{t.addSecs(1), "purged"};
        purged.deleted = true;
        seed(ada, {Seed{t, "kept"}, purged, Seed{t.addSecs(2), "also kept"}});
        QCOMPARE(texts(list(ada, 20, 1).get()), (QStringList{"also kept", "kept"}));
        // The braces pass nullopt for keyword and dates, with deleted records included.
        const HistoryResponse all = list(ada, 20, 1, {}, {}, {}, true).get();
        QCOMPARE(all.data.size(), 3);
        QCOMPARE(all.pageInfo.totalCount, 3);
        // The purged row was seeded between the two others, so it sits second in newest-first
        // order.
        const HistoryItem &deleted = all.data[1];
        QVERIFY(deleted.text_deleted_at && deleted.audio_deleted_at);
        QVERIFY(!deleted.text);
        // With its text cleared, displayText() falls back to the cleared-text key.
        QCOMPARE(deleted.displayText(), "history.text_cleared");
    }

    // Deleting hides the record from the list; someone else's record, or an id that is not
    // one, changes nothing.
    void deleteThenList()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        Account bob = newAccount();
        const QDateTime t = utc("2024-05-01T10:00:00Z");
        const QList<qint64> ids = seed(ada, {Seed{t, "one"}, Seed{t.addSecs(1), "two"}, Seed{t.addSecs(2), "three"}});
        const QList<qint64> bobs = seed(bob, {Seed{t, "bob's"}});
        const QString base = m_backend.baseUrl();

        // ids[1] is "two"; after deletion it is gone from the default list but still among the
        // three rows shown with deleted records included.
        QVERIFY(!run(m_history->deleteTranscription(base, m_backend.anonKey(), ada.token(), ids[1])).error);
        QCOMPARE(texts(list(ada, 20, 1).get()), (QStringList{"three", "one"}));
        QCOMPARE(list(ada, 20, 1, {}, {}, {}, true).get().data.size(), 3);

        const auto notMine = run(m_history->deleteTranscription(base, m_backend.anonKey(), ada.token(), bobs[0]));
        // Another user's record answers 404, like a record that does not exist.
        QCOMPARE(errorOf<DomainError>(notMine), DomainError("HistoryService", 404, "error.history.unavailable"));
        // Ids that cannot belong to any record answer 400 rather than 404.
        for (qint64 bad : {qint64(0), qint64(-1)}) {
            const auto outcome = run(m_history->deleteTranscription(base, m_backend.anonKey(), ada.token(), bad));
            QCOMPARE(errorOf<DomainError>(outcome), DomainError("HistoryService", 400, "error.history.unavailable"));
        }
        QCOMPARE(texts(list(bob, 20, 1).get()), QStringList{"bob's"});
        QCOMPARE(texts(list(ada, 20, 1).get()), (QStringList{"three", "one"}));

        // Ids that are not numbers, in the protocol's error shape.
        for (const QJsonValue &id : {QJsonValue("2"), QJsonValue(1.5), QJsonValue(QJsonObject{})}) {
            supabase::FunctionInvokeOptions options;
            options.json = QJsonDocument(QJsonObject{{"idToDelete", id}});
            const auto [status, body] = rawCall(ada, "delete-transcription", options);
            QCOMPARE(status, 400);
            QCOMPARE(body.value("error").toString(), "invalid_request");
            QVERIFY(!body.value("message").toString().isEmpty());
            QVERIFY(!body.value("requestId").toString().isEmpty());
        }
        // None of the refused deletions marked anything: all three rows are still there, Bob's
        // included in his own list above.
        QCOMPARE(list(ada, 20, 1, {}, {}, {}, true).get().data.size(), 3);
    }

    // Page sizes and filters the backend refuses: 400 and nothing else.
    void badListRequests_data()
    {
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The backend accepts neither page size; both must come back as 400 with nothing deleted
        // or listed.
        QTest::newRow("page size 0") << qint64(0) << "" << "";
        QTest::newRow("page size 10000") << qint64(10000) << "" << "";
        QTest::newRow("start not a date") << qint64(20) << "yesterday" << "";
        QTest::newRow("end not a date") << qint64(20) << "" << "2024-13-45";
    }
    void badListRequests()
    {
        REQUIRE_SERVER();
        QFETCH(qint64, pageSize);
        QFETCH(QString, start);
        QFETCH(QString, end);
        Account ada = newAccount();
        seed(ada, {Seed{utc("2024-05-01T10:00:00Z"), "one"}});
        // list() returns the outcome without get(), so the error can be inspected instead of
        // thrown.
        QCOMPARE(errorOf<DomainError>(list(ada, pageSize, 1, {}, start, end)),
                 DomainError("HistoryService", 400, "error.history.unavailable"));
    }

    void negativeOffsetIsRefused()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        supabase::FunctionInvokeOptions options;
        // A negative offset is sent directly through the raw call, and must be refused as
        // invalid_request.
        options.json = QJsonDocument(QJsonObject{{"limit", 20}, {"offset", -20}, {"include_deleted", false}});
        const auto [status, body] = rawCall(ada, "history", options);
        QCOMPARE(status, 400);
        QCOMPARE(body.value("error").toString(), "invalid_request");
    }

    // A real recording's link: the bytes come back, a part of them with Range; the link is
    // the owner's only, and gone once the record is deleted.
    void presignThenFetchTheAudio()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        Account bob = newAccount();
        // 4096 bytes of i * 7 mod 251. The pattern repeats only every 251 bytes, so a range taken
        // from a wrong offset would not compare equal.
        QByteArray audio(4096, Qt::Uninitialized);
        for (int i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<char>(i * 7 % 251);
        // Sets the text the backend will give as the transcript of the next transcription.
        m_backend.control("POST", "/transcripts", {{"texts", QJsonArray{"spoken words"}}});
        const auto made = run(transcribeOne(ada.client.get(), audio));
        QVERIFY2(!made.error, qPrintable(test::errorText(made)));
        const HistoryItem item = list(ada, 20, 1).get().data.first();
        QCOMPARE(item.text, std::optional<QString>("spoken words"));
        QVERIFY(item.audio_url);

        // m_history was built without a functions client, so presigning goes through a service
        // built on Ada's own client.
        HistoryService adaService(&ada.client->functions(), 20s);
        const QString link = run(adaService.presignedAudioURL(item.audio_url.value())).get();
        QNetworkRequest whole{QUrl(link)};
        const auto full = run(supabase::HttpExchange::send(&m_network, whole, "GET", {}, 10s)).get();
        QCOMPARE(full.status, 200);
        QCOMPARE(full.body, audio);
        QNetworkRequest part{QUrl(link)};
        // The Range 100-199 is inclusive: 100 bytes, hence mid(100, 100) and a Content-Range total
        // of 4096.
        part.setRawHeader("Range", "bytes=100-199");
        const auto partial = run(supabase::HttpExchange::send(&m_network, part, "GET", {}, 10s)).get();
        QCOMPARE(partial.status, 206);
        QCOMPARE(partial.body, audio.mid(100, 100));
        QCOMPARE(partial.header("Content-Range"), "bytes 100-199/4096");

        HistoryService bobService(&bob.client->functions(), 20s);
        // Bob holds a valid session but is not the owner, so the link is refused with 403.
        QCOMPARE(errorOf<DomainError>(run(bobService.presignedAudioURL(item.audio_url.value()))),
                 DomainError("HistoryService", 403, "Audio playback is temporarily unavailable. Please try again."));

        QVERIFY(
            !run(m_history->deleteTranscription(m_backend.baseUrl(), m_backend.anonKey(), ada.token(), item.id)).error);
        // After the record is deleted, asking for its audio link answers 404.
        QCOMPARE(errorOf<DomainError>(run(adaService.presignedAudioURL(item.audio_url.value()))),
                 DomainError("HistoryService", 404, "Audio playback is temporarily unavailable. Please try again."));
    }

    // Every figure of every window, with and without trends, against the seeded rows.
    void statisticsMatchTheSeededRows()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        Account bob = newAccount();
        const QDateTime now = serverNow();
        const QDate today = now.date();
        // Builds a UTC time on a day counted back from the backend's today.
        const auto at = [&](int daysAgo, int hour) {
            return QDateTime(today.addDays(-daysAgo), QTime(hour, 0), Qt::UTC);
        };
        QList<Seed> rows;
        // The offsets put rows just inside and just outside the edges: 6 and 7 days around the
        // week window (today - 6), 29 and 30 days around the month window (today - 29), and 400
        // days at the start of the longest window.
        const int offsets[] = {0, 0, 1, 3, 6, 7, 12, 29, 30, 45, 400};
        int n = 0;
        for (int daysAgo : offsets) {
            // Today's rows sit at 00:00, so they already fall on the backend's today; the others
            // sit at 11:00.
            Seed row{at(daysAgo, daysAgo == 0 ? 0 : 11), QStringLiteral("row %1").arg(n)};
            // Row n lasts 10 + 7n seconds, uses high_accuracy for n = 2, 5 and 8, and has 1000 *
            // (n + 1) bytes. Row 4, for example, is 38 s and 5000 bytes.
            row.duration = 10 + 7 * n;
            row.mode = n % 3 == 2 ? "high_accuracy" : "fast";
            row.fileSize = qint64{1000} * (n + 1);
            // Row 4 is the one 6 days back (offsets[4] = 6).
            row.deleted = n == 4; // still usage, no longer stored audio
            rows.append(row);
            ++n;
        }
        // Failed rows carry null text: one today, and one 20 days back in high_accuracy mode.
        Seed failedToday{at(0, 0), {}};
        failedToday.failed = true;
        Seed failedOld{at(20, 5), {}};
        failedOld.failed = true;
        failedOld.mode = "high_accuracy";
        rows << failedToday << failedOld;
        seed(ada, rows);
        seed(bob, {Seed{at(0, 0), "bob"}}); // never in Ada's figures

        // Monday of the current week, since dayOfWeek() counts Monday as 1. On a Thursday (4) this
        // is today - 3.
        const QDate weekStart = today.addDays(1 - today.dayOfWeek());
        const QDate monthStart(today.year(), today.month(), 1);
        // Each window is paired with the first day the test expects it to cover; for all and
        // custom that is today - 400, the oldest seeded day.
        const QList<std::tuple<TimeRange, QDate>> windows{{TimeRange::week, today.addDays(-6)},
                                                          {TimeRange::month, today.addDays(-29)},
                                                          {TimeRange::thisMonth, monthStart},
                                                          {TimeRange::all, today.addDays(-400)},
                                                          {TimeRange::custom, today.addDays(-400)}};
        for (const auto &[range, first] : windows) {
            for (bool trends : {false, true}) {
                const QString context = rawValue(range) + (trends ? " with trends" : "");
                const auto outcome = run(
                    m_statistics.fetchStatistics(m_backend.baseUrl(), m_backend.anonKey(), ada.token(), range, trends));
                QVERIFY2(!outcome.error, qPrintable(context + ": " + test::errorText(outcome)));
                const StatisticsResponse reply = outcome.get();
                const UserStatistics &s = reply.statistics;

                // The expected figures are recomputed from the seeded rows for each window, then
                // compared with the backend's answer.
                qint64 count = 0, duration = 0, bytes = 0, failed = 0, week = 0, month = 0;
                QMap<QString, std::pair<qint64, qint64>> modes; // count, duration
                QMap<QDate, std::tuple<qint64, qint64, qint64>> days;
                for (const Seed &row : rows) {
                    const QDate day = row.createdAt.date();
                    // This week's and this month's counts ignore the window, so they are counted
                    // before the window filter; failed rows never count.
                    if (!row.failed && day >= weekStart)
                        ++week;
                    if (!row.failed && day >= monthStart)
                        ++month;
                    if (day < first || day > today)
                        continue;
                    if (row.failed) {
                        ++failed;
                        continue;
                    }
                    // A deleted row still counts as usage but adds no stored bytes.
                    const qint64 stored = row.deleted ? 0 : row.fileSize;
                    ++count;
                    duration += row.duration;
                    bytes += stored;
                    modes[row.mode].first += 1;
                    modes[row.mode].second += row.duration;
                    auto &[c, d, b] = days[day];
                    c += 1;
                    d += row.duration;
                    b += stored;
                }
                // Every window holds at least one successful row, so the ratios below never divide
                // by zero.
                QVERIFY2(count > 0, qPrintable(context));
                QCOMPARE(s.totalTranscriptions, count);
                QCOMPARE(s.totalDuration, duration);
                QCOMPARE(s.totalFileSize, bytes);
                QVERIFY(qFuzzyCompare(s.averageDuration, double(duration) / double(count)));
                // For the week window: five successful rows (offsets 0, 0, 1, 3, 6) and one
                // failure today give 100 * 5 / 6 ≈ 83.3.
                QVERIFY(qFuzzyCompare(s.successRate, 100.0 * double(count) / double(count + failed)));
                QCOMPARE(s.thisWeekCount, week);
                QCOMPARE(s.thisMonthCount, month);
                QCOMPARE(s.modelUsage.size(), modes.size());
                for (const ModelStats &m : s.modelUsage) {
                    QVERIFY2(modes.contains(m.model), qPrintable(m.model));
                    QCOMPARE(m.count, modes[m.model].first);
                    // A mode's percentage is taken over successful rows only, without failures.
                    QVERIFY(qFuzzyCompare(m.percentage, 100.0 * double(m.count) / double(count)));
                    QVERIFY(qFuzzyCompare(m.averageDurationSeconds(), double(modes[m.model].second) / double(m.count)));
                    QCOMPARE(m.avgDuration, m.avg_duration);
                }
                // Only the outer ends are compared, as a check that modelUsage runs from the most
                // used mode to the least.
                QCOMPARE(s.modelUsage.first().count >= s.modelUsage.last().count, true);

                QCOMPARE(bool(reply.trends), trends);
                if (!trends)
                    continue;
                const QList<TrendData> &entries = *reply.trends;
                // For the week window that is 7 entries, from today - 6 to today.
                QCOMPARE(entries.size(), first.daysTo(today) + 1); // one per day, none missing
                for (qsizetype i = 0; i < entries.size(); ++i) {
                    const TrendData &entry = entries[i];
                    const QDate day = first.addDays(i);
                    QCOMPARE(entry.date, day.toString("yyyy-MM-dd"));
                    // A day without rows reads as three zeros, which the entry for that day must
                    // match.
                    const auto [c, d, b] = days.value(day);
                    QCOMPARE(entry.count, c);
                    QCOMPARE(entry.duration, d);
                    QCOMPARE(entry.file_size, b);
                    // The snake-case and camel-case fields must carry the same byte count.
                    QCOMPARE(entry.fileSize, b);
                }
            }
        }
    }

    // A transcription that fails at recognition is recorded and lowers the success rate.
    void failedTranscriptionsCount()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        // 2048 bytes of 'x' that are not audio.
        const QByteArray garbage(2048, 'x'); // not audio: recognition fails (or no model at all)
        const auto failed = run(transcribeOne(ada.client.get(), garbage));
        const auto error = errorOf<supabase::FunctionsError>(failed);
        QVERIFY(error);
        // Either status is accepted; the backend answers one or the other depending on whether a
        // model is present.
        QVERIFY2(error.value().status() == 422 || error.value().status() == 503,
                 qPrintable(QString::number(error.value().status())));
        // Once a transcript text is set, the same bytes transcribe successfully.
        m_backend.control("POST", "/transcripts", {{"texts", QJsonArray{"fine"}}});
        QVERIFY(!run(transcribeOne(ada.client.get(), garbage)).error);

        const StatisticsResponse reply = run(m_statistics.fetchStatistics(m_backend.baseUrl(), m_backend.anonKey(),
                                                                          ada.token(), TimeRange::all, false))
                                             .get();
        QCOMPARE(reply.statistics.totalTranscriptions, 1);
        // One success and one recorded failure give a success rate of 100 * 1 / 2 = 50.
        QVERIFY(qFuzzyCompare(reply.statistics.successRate, 50.0));
        QCOMPARE(list(ada, 20, 1).get().data.size(), 1); // failures are no records
    }

    void customWindowAndEmptyHistory()
    {
        REQUIRE_SERVER();
        Account ada = newAccount();
        const auto empty = run(m_statistics.fetchStatistics(m_backend.baseUrl(), m_backend.anonKey(), ada.token(),
                                                            TimeRange::all, true))
                               .get();
        QCOMPARE(empty.statistics.totalTranscriptions, 0);
        // An empty history reports a success rate of 0 rather than a ratio over zero rows.
        QCOMPARE(empty.statistics.successRate, 0.0);
        QVERIFY(empty.statistics.modelUsage.isEmpty());
        QCOMPARE(empty.trends.value().size(), 1); // today only

        seed(ada, {Seed{utc("2024-05-01T10:00:00Z"), "a"}, Seed{utc("2024-05-03T10:00:00Z"), "b"}});
        supabase::FunctionInvokeOptions options;
        options.method = "GET";
        // The custom window is May 1 to May 2, so only "a" (May 1) counts, and the trends hold the
        // 2 days.
        options.query = {{"timeRange", "custom"}, {"start", "2024-05-01"}, {"end", "2024-05-02"}, {"trends", "true"}};
        const QJsonObject reply = run(ada.client->functions().invoke("statistics", options)).get().json().object();
        QCOMPARE(reply.value("statistics").toObject().value("totalTranscriptions").toInt(), 1);
        QCOMPARE(reply.value("trends").toArray().size(), 2);
    }

    void badStatisticsRequests_data()
    {
        QTest::addColumn<QueryItems>("query");
        using Q = QueryItems;
        // A range the backend does not know; the next rows cover a missing range and one written
        // in capitals, which the backend also refuses.
        QTest::newRow("unknown range") << Q{{"timeRange", "year"}};
        QTest::newRow("no range") << Q{};
        QTest::newRow("range in capitals") << Q{{"timeRange", "WEEK"}};
        QTest::newRow("trends not a boolean") << Q{{"timeRange", "week"}, {"trends", "yes"}};
        QTest::newRow("custom start not a date") << Q{{"timeRange", "custom"}, {"start", "May 1"}};
        QTest::newRow("custom end before start")
            << Q{{"timeRange", "custom"}, {"start", "2024-05-02"}, {"end", "2024-05-01"}};
        // A custom window of about 34 years exceeds what the backend accepts.
        QTest::newRow("custom window too long")
            << Q{{"timeRange", "custom"}, {"start", "1990-01-01"}, {"end", "2024-01-01"}};
    }
    void badStatisticsRequests()
    {
        REQUIRE_SERVER();
        QFETCH(QueryItems, query);
        Account ada = newAccount();
        supabase::FunctionInvokeOptions options;
        options.method = "GET";
        options.query = query;
        const auto [status, body] = rawCall(ada, "statistics", options);
        QCOMPARE(status, 400);
        // Each refusal carries an error code beginning with "invalid_", a message and a request
        // id.
        QVERIFY(body.value("error").toString().startsWith("invalid_"));
        QVERIFY(!body.value("message").toString().isEmpty());
        QVERIFY(!body.value("requestId").toString().isEmpty());
    }
};

TINDREL_TEST_GUILESS_MAIN(TestHistoryBackend)
#include "tst_historybackend.moc"
