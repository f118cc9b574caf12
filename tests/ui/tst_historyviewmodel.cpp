// The history workspace against the local backend seeded with known records: pages across
// their boundaries, filters, an empty history, deleting the last record of a page, copying,
// the new-record checks (live from another client's transcription and on demand), link
// renewal, and the row decisions and texts that do not need a server.
#include "core/Localizer.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "ui/HistoryAudioPlayer.h"
#include "ui/HistoryAudioPlayerView.h"
#include "ui/HistoryView.h"
#include "ui/HistoryViewModel.h"
#include "ui/WrappedTextView.h"

#include "../app/CaptureFixture.h"
#include "SupabaseTestSupport.h"
#include "support/MainThreadStallProbe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTest>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::CaptureFixture;

namespace {

// Uploads some bytes and transcribes them as the next queued transcript, as another client
// of the same user does.
QCoro::Task<void> transcribeElsewhere(supabase::SupabaseClient *client, QByteArray bytes)
{
    // Follows the same steps as a recording stored from this app: upload slot, PUT, then
    // transcribe_stored on the stored key, here with a 2-second duration. The final answer is not
    // read; the test watches the first client's model for the new record.
    supabase::FunctionInvokeOptions slotRequest;
    slotRequest.json = QJsonDocument(QJsonObject{{"action", "get_upload_url"},
                                                 {"filename", "clip.m4a"},
                                                 {"file_size", bytes.size()},
                                                 {"content_type", "audio/m4a"}});
    const QJsonObject slot =
        (co_await client->functions().invoke(QStringLiteral("transcribe"), slotRequest)).json().object();
    QNetworkRequest upload(QUrl(slot.value("uploadUrl").toString()));
    upload.setRawHeader("Content-Type", "audio/m4a");
    const auto put =
        co_await supabase::HttpExchange::send(client->findChild<QNetworkAccessManager *>(), upload, "PUT", bytes, 10s);
    if (!put.succeeded())
        throw std::runtime_error("upload failed");
    supabase::FunctionInvokeOptions transcribe;
    transcribe.json = QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                {"file_key", slot.value("storeKey").toString()},
                                                {"duration", 2},
                                                {"mode", "fast"}});
    co_await client->functions().invoke(QStringLiteral("transcribe"), transcribe);
}

// Resolves the signed-in user's id from the client's current session, for the view model's
// dependencies.
QCoro::Task<QString> userIdOf(supabase::SupabaseClient *client)
{
    const supabase::Session session = co_await client->auth().fetchCurrentSession();
    co_return session.user.id;
}

// Builds a record with no server involved, all at one fixed creation time. A nullopt text or audio
// is an absent field. Setting textDeleted marks the text as cleared.
HistoryItem record(qint64 id, std::optional<QString> text, std::optional<QString> audio = std::nullopt,
                   std::optional<QString> textDeleted = std::nullopt)
{
    HistoryItem item;
    item.id = id;
    item.text = std::move(text);
    item.audio_url = std::move(audio);
    item.created_at = QStringLiteral("2024-05-01T12:30:00Z");
    item.text_deleted_at = std::move(textDeleted);
    return item;
}

} // namespace

// A signed-in screen model over the fixture's own backend client.
struct HistoryFixture {
    // Members are destroyed in reverse order, so the model goes before the realtime service, the
    // history service and the client it points into.
    std::unique_ptr<CaptureFixture> base;
    std::unique_ptr<HistoryService> history;
    std::unique_ptr<RealtimeService> realtime;
    std::unique_ptr<HistoryViewModel> model;

    // The lambda captures the raw client pointer, which stays valid while base lives. The final
    // false is the uiTesting flag that uiTestingModeRequestsNothing turns on.
    HistoryViewModel::Dependencies dependencies()
    {
        supabase::SupabaseClient *client = base->client.get();
        return {history.get(), realtime.get(), [client] { return userIdOf(client); }, false};
    }
};

class TestHistoryViewModel : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    bool m_serverUp = false;
    int m_accounts = 0;

    // `rows` texts, newest last, one minute apart from 2024-05-01T00:00:00Z.
    std::unique_ptr<HistoryFixture> signedIn(const QStringList &texts, qint64 pageSize = 10)
    {
        // Each fixture signs in its own new account, so records seeded by one test never show in
        // another.
        auto fixture = std::make_unique<HistoryFixture>();
        fixture->base =
            std::make_unique<CaptureFixture>(m_backend, QStringLiteral("history%1@example.com").arg(++m_accounts));
        if (!fixture->base->signIn())
            return nullptr;
        // Page size and hiding deleted records are set on the shared app state before the model
        // reads it.
        fixture->base->state->setHistoryPageSize(pageSize);
        fixture->base->state->setShowDeletedRecords(false);
        QJsonArray rows;
        // Record i is created at first + 60 s × i, so "note 22" lands at 00:22:00 and is the
        // newest. Its duration is 10 + i seconds.
        const QDateTime first = QDateTime::fromString(QStringLiteral("2024-05-01T00:00:00Z"), Qt::ISODate);
        for (int i = 0; i < texts.size(); ++i)
            rows.append(QJsonObject{{"created_at", first.addSecs(60LL * i).toString(Qt::ISODate)},
                                    {"text", texts[i]},
                                    {"duration", 10 + i},
                                    {"file_size", 100}});
        // An empty list sends nothing to the control endpoint, leaving the account with no
        // records.
        if (!rows.isEmpty())
            m_backend.control("POST", QStringLiteral("/transcriptions"),
                              {{"email", fixture->base->email}, {"rows", rows}});
        fixture->history = std::make_unique<HistoryService>(&fixture->base->client->functions(), 20s);
        fixture->realtime = std::make_unique<RealtimeService>(&fixture->base->client->realtime());
        // The model is created without loading. Each test starts the load or appear itself.
        fixture->model = std::make_unique<HistoryViewModel>(*fixture->base->state, fixture->dependencies());
        return fixture;
    }

    static QStringList texts(const HistoryViewModel &model)
    {
        QStringList result;
        for (const HistoryItem &item : model.items())
            result << item.text.value_or(QStringLiteral("<none>"));
        return result;
    }

    // A failed QVERIFY here records the failure but returns only from this helper, not from the
    // calling test.
    static void loadAndWait(HistoryViewModel &model, bool resetPage)
    {
        QVERIFY(test::run(model.load(resetPage)).finished);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
    }

    // For example, numbered("row ", 3) gives "row 0", "row 1", "row 2". With signedIn, the last is
    // the newest.
    static QStringList numbered(const QString &prefix, int count)
    {
        QStringList result;
        for (int i = 0; i < count; ++i)
            result << prefix + QString::number(i);
        return result;
    }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(test::captureLogLine);
        // An in-memory backend with test controls, used to seed records and inject faults.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000")});
    }

    void rowDecisionsAndTexts()
    {
        using M = HistoryViewModel;
        const QString link = QStringLiteral("https://example.com/a.m4a");
        // Copy needs a live, non-empty text; the player and the renew button need an audio URL.
        QVERIFY(M::canCopy(record(1, "hello")));
        QVERIFY(!M::canCopy(record(1, "")));
        QVERIFY(!M::canCopy(record(1, std::nullopt)));
        QVERIFY(!M::canCopy(record(1, "kept", link, "2024-06-01T00:00:00Z")));
        // The player needs an audio URL that is present and non-empty.
        QVERIFY(M::hasAudio(record(1, "a", link)));
        QVERIFY(!M::hasAudio(record(1, "a", "")));
        QVERIFY(!M::hasAudio(record(1, "a")));
        // Cleared text and purged audio: the notice, no copy, no player.
        const HistoryItem purged = record(2, std::nullopt, std::nullopt, "2024-06-01T00:00:00Z");
        // A record with cleared text and no audio shows its displayText notice, which is not
        // empty.
        QCOMPARE(M::rowText(purged), purged.displayText());
        QVERIFY(!M::rowText(purged).isEmpty());
        // An empty text shows a fixed notice, but whitespace alone is shown as it is, not treated
        // as empty.
        QCOMPARE(M::rowText(record(3, "")), "No transcript text saved");
        QCOMPARE(M::rowText(record(3, "  \n ")), "  \n ");
        // A very long text is cut for the card, never inside an emoji.
        const QString cut = QString(M::rowTextLimit - 1, u'a') + QStringLiteral("👩‍💻 and more");
        QCOMPARE(M::rowText(record(3, cut)), QString(M::rowTextLimit - 1, u'a') + QStringLiteral("…"));
        // A text of exactly rowTextLimit − 1 characters is shown untouched, with no ellipsis.
        QCOMPARE(M::rowText(record(3, cut.left(M::rowTextLimit - 1))), cut.left(M::rowTextLimit - 1));
        QCOMPARE(M::durationText(42), "42s");

        // The deletion preview: 160 characters as read, never half an emoji.
        const QString emoji = QString(159, u'a') + QStringLiteral("👩‍💻tail");
        QCOMPARE(M::deletionMessage(record(4, emoji)), QString(159, u'a') + QStringLiteral("👩‍💻"));
        QCOMPARE(M::deletionMessage(record(4, "short")), "short");
        // An empty text gives a generic deletion message instead of a preview.
        QVERIFY(M::deletionMessage(record(4, "")).startsWith("This transcription record will be removed"));

        // timeText rounds to whole seconds: 61.6 becomes 62, "01:02". Minutes do not roll into
        // hours: 4500 s is "75:00". NaN shows as "00:00".
        QCOMPARE(HistoryAudioPlayer::timeText(0), "00:00");
        QCOMPARE(HistoryAudioPlayer::timeText(61.6), "01:02");
        QCOMPARE(HistoryAudioPlayer::timeText(4500), "75:00");
        QCOMPARE(HistoryAudioPlayer::timeText(std::nan("")), "00:00");
    }

    void creationTimes_data()
    {
        // The "offset" row's 14:30+02:00 is 12:30 UTC, so it shows as 12:30. A value with
        // fractional seconds, and one that is not a date at all, are shown as received.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("shown");
        // The test process runs in UTC.
        QTest::newRow("en") << "en" << "2024-05-01T12:30:00Z" << "May 1, 2024 12:30 PM";
        QTest::newRow("zh-Hans") << "zh-Hans" << "2024-05-01T12:30:00Z" << "2024年5月1日 12:30";
        QTest::newRow("ja") << "ja" << "2024-05-01T12:30:00Z" << "2024/05/01 12:30";
        QTest::newRow("offset") << "ja" << "2024-05-01T14:30:00+02:00" << "2024/05/01 12:30";
        QTest::newRow("fractional seconds as received")
            << "en" << "2024-05-01T12:30:00.123Z" << "2024-05-01T12:30:00.123Z";
        QTest::newRow("not a date") << "en" << "yesterday" << "yesterday";
    }
    void creationTimes()
    {
        QFETCH(QString, language);
        QFETCH(QString, createdAt);
        QFETCH(QString, shown);
        // The language is restored right after formatting and before the comparison, so a failing
        // QCOMPARE does not leave later tests in another language.
        Localizer::setLanguage(language);
        const QString text = HistoryViewModel::creationTimeText(createdAt);
        Localizer::setLanguage(QStringLiteral("en"));
        // simplified() collapses whitespace, and U+202F narrow no-break spaces, which some locale
        // formats place inside times, become plain spaces. The expectations can then use ordinary
        // spaces.
        QCOMPARE(text.simplified().replace(QChar(0x202F), u' '), shown);
    }

    void filterTimes()
    {
        // Local midnight and 23:59:59, sent in UTC (this process runs in UTC).
        QCOMPARE(HistoryViewModel::startTimeText(QDate(2024, 4, 30)), "2024-04-30T00:00:00Z");
        QCOMPARE(HistoryViewModel::endTimeText(QDate(2024, 4, 30)), "2024-04-30T23:59:59Z");
    }

    void signedOutRequestsNothing()
    {
        // With no signed-in session, loading finishes at once with no items. The page text still
        // reads "Page 1 of 1".
        MemoryPreferences preferences;
        AppState state(preferences, QJsonObject{}, {});
        HistoryViewModel model(state);
        model.appear();
        QVERIFY(test::run(model.load(true)).finished);
        QVERIFY(!model.loading());
        QVERIFY(model.items().isEmpty());
        QCOMPARE(model.pageText(), "Page 1 of 1");
    }

    void pagesAcrossBoundaries()
    {
        REQUIRE_SERVER();
        // 23 records at 10 per page give pages of 10, 10 and 3, so "Page 1 of 3". Newest first,
        // page 1 starts at "note 22".
        auto f = signedIn(numbered("note ", 23));
        QVERIFY(f);
        HistoryViewModel &model = *f->model;
        loadAndWait(model, true);
        QCOMPARE(model.items().size(), 10);
        QCOMPARE(model.items().first().text, "note 22"); // newest first
        // The first load sets the new-record mark to the newest record's time, in the server's own
        // format with microseconds and an offset.
        QCOMPARE(model.lastSeenCreatedAt().value_or("<none>"), "2024-05-01T00:22:00.000000+00:00");
        QCOMPARE(model.pageText(), "Page 1 of 3");
        QVERIFY(!model.canGoBack());
        QVERIFY(model.canGoForward());

        // One paging action with the page, row count, first text and button states expected after
        // it.
        struct Step {
            void (HistoryViewModel::*action)();
            qint64 page;
            QString first;
            qsizetype count;
            bool back;
            bool forward;
        };
        // Page 2 starts at note 12 (22 − 10) and page 3 at note 2 with three rows. Going forward
        // from page 3 or back from page 1 leaves the page as it is.
        const QList<Step> steps{{&HistoryViewModel::nextPage, 2, "note 12", 10, true, true},
                                {&HistoryViewModel::nextPage, 3, "note 2", 3, true, false},
                                {&HistoryViewModel::nextPage, 3, "note 2", 3, true, false}, // no page 4
                                {&HistoryViewModel::previousPage, 2, "note 12", 10, true, true},
                                {&HistoryViewModel::previousPage, 1, "note 22", 10, false, true},
                                {&HistoryViewModel::previousPage, 1, "note 22", 10, false, true}};
        for (const Step &step : steps) {
            (model.*step.action)();
            QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20000);
            QCOMPARE(model.page(), step.page);
            QCOMPARE(model.items().size(), step.count);
            QCOMPARE(model.items().first().text, step.first);
            QCOMPARE(model.canGoBack(), step.back);
            QCOMPARE(model.canGoForward(), step.forward);
        }
        // Paging never moves the new-record mark.
        QCOMPARE(model.lastSeenCreatedAt().value_or("<none>"), "2024-05-01T00:22:00.000000+00:00");
    }

    void filters_data()
    {
        // All four seeded records fall between 00:00 and 00:03 on 2024-05-01. A one-day range on
        // that date therefore keeps them all, a start of May 2 drops them all, and an end of April
        // 30 drops them all even with a matching keyword.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no filter") << "" << QDate() << QDate()
                                   << QStringList{"plain", "apple pie", "green apple", "orange tea"};
        QTest::newRow("spaces are no keyword")
            << "   " << QDate() << QDate() << QStringList{"plain", "apple pie", "green apple", "orange tea"};
        QTest::newRow("keyword, surrounding spaces dropped")
            << "  apple " << QDate() << QDate() << QStringList{"apple pie", "green apple"};
        QTest::newRow("no match") << "banana" << QDate() << QDate() << QStringList{};
        QTest::newRow("dates around all") << "" << QDate(2024, 5, 1) << QDate(2024, 5, 1)
                                          << QStringList{"plain", "apple pie", "green apple", "orange tea"};
        QTest::newRow("start after all") << "" << QDate(2024, 5, 2) << QDate() << QStringList{};
        QTest::newRow("end before all") << "apple" << QDate() << QDate(2024, 4, 30) << QStringList{};
    }
    void filters()
    {
        REQUIRE_SERVER();
        QFETCH(QString, keyword);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QStringList, shown);
        // Seeded oldest first, so the newest-first list reads plain, apple pie, green apple,
        // orange tea.
        auto f = signedIn({"orange tea", "green apple", "apple pie", "plain"});
        QVERIFY(f);
        HistoryViewModel &model = *f->model;
        model.setKeyword(keyword);
        // An invalid QDate in the data row means no date filter.
        model.setStartDate(start.isValid() ? std::optional<QDate>(start) : std::nullopt);
        model.setEndDate(end.isValid() ? std::optional<QDate>(end) : std::nullopt);
        // apply starts a new load with the filters, which the next line waits for.
        model.apply();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20000);
        QVERIFY(!model.error());
        QCOMPARE(texts(model), shown);
        // The keyword keeps its spaces as typed, though a trimmed keyword is what filters.
        QCOMPARE(model.keyword(), keyword); // the field keeps what was typed

        // clearFilters resets all three filters and reloads, bringing back all four records.
        model.clearFilters();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20000);
        QCOMPARE(model.items().size(), 4);
        QCOMPARE(model.keyword(), QString());
        QVERIFY(!model.startDate() && !model.endDate());
    }

    void emptyHistoryAndTheScreen()
    {
        REQUIRE_SERVER();
        // A new account with no records at all.
        auto f = signedIn({});
        QVERIFY(f);
        HistoryView view(*f->base->state, f->dependencies());
        view.resize(900, 800);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!view.viewModel().loading(), 20000);
        QVERIFY(view.viewModel().items().isEmpty());
        // With no records, the empty card is shown, the loading card is hidden, and both paging
        // buttons are disabled.
        QVERIFY(view.findChild<QWidget *>("historyEmptyCard")->isVisible());
        QVERIFY(!view.findChild<QWidget *>("historyLoadingCard")->isVisible());
        QVERIFY(!view.findChild<QWidget *>("historyNextButton")->isEnabled());
        QVERIFY(!view.findChild<QWidget *>("historyPreviousButton")->isEnabled());
    }

    void deletingTheLastRecordOfAPage()
    {
        REQUIRE_SERVER();
        // 11 records at 10 per page leave only the oldest, "row 0", on page 2.
        auto f = signedIn(numbered("row ", 11));
        QVERIFY(f);
        HistoryViewModel &model = *f->model;
        loadAndWait(model, true);
        model.nextPage();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20000);
        QCOMPARE(texts(model), QStringList{"row 0"});

        // requestDeletion only marks the record as pending, and cancelDeletion clears the mark
        // without any request.
        model.requestDeletion(model.items().first());
        QVERIFY(model.pendingDeletion());
        model.cancelDeletion();
        QVERIFY(!model.pendingDeletion());
        model.requestDeletion(model.items().first());
        // Confirming deletes the record and shows the toast. The model stays on page 2, now empty,
        // rather than stepping back. The total drops to 10.
        QVERIFY(test::run(model.confirmDeletion()).finished);
        QVERIFY(!model.pendingDeletion());
        QVERIFY(!model.error());
        QCOMPARE(model.toast(), "Record deleted");
        QCOMPARE(model.page(), 2); // the same page number, now empty
        QVERIFY(model.items().isEmpty());
        QCOMPARE(model.pageInfo().value().totalCount, 10);
        // The toast clears itself within 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!model.toast(), 5000);

        // Deleting something already gone: the error line, the list as it was.
        model.previousPage();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20000);
        HistoryItem ghost = model.items().first();
        // The account's ten records are this test's own, and this id is taken to be none of them.
        // Deleting it fails with an error, and the ten rows shown stay as they were.
        ghost.id = 987654321;
        model.requestDeletion(ghost);
        QVERIFY(test::run(model.confirmDeletion()).finished);
        QVERIFY(model.error());
        QCOMPARE(model.items().size(), 10);
    }

    void copyPutsTheTextOnTheClipboard()
    {
        REQUIRE_SERVER();
        // Arabic, an emoji and an em dash must reach the clipboard exactly as stored.
        const QString text = QStringLiteral("مرحبا بالعالم 👋 — emoji and right-to-left");
        auto f = signedIn({text});
        QVERIFY(f);
        HistoryViewModel &model = *f->model;
        loadAndWait(model, true);
        // The clipboard is set to "before" first, so an unchanged clipboard can be told apart from
        // a copied text.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        model.copy(model.items().first());
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(model.toast(), "Copied to clipboard");
        // A cleared text is never copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The record still holds text, but it is marked as cleared, so copy must leave the
        // clipboard untouched.
        model.copy(record(1, "secret", std::nullopt, "2024-06-01T00:00:00Z"));
        QCOMPARE(QGuiApplication::clipboard()->text(), "before");
    }

    void newRecordsFromAnotherClient()
    {
        REQUIRE_SERVER();
        auto f = signedIn(numbered("old ", 3));
        QVERIFY(f);
        HistoryViewModel &model = *f->model;
        // appear loads the first page and opens the live channel.
        model.appear();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading() && model.items().size() == 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(f->realtime->channel() != nullptr, 20000);
        // Give the subscription its confirmation.
        QTest::qWait(500);

        // The same user transcribes in another client: the text lands on the clipboard, the
        // count goes up and page 1 reloads with the new record on top.
        auto other = std::make_unique<CaptureFixture>(m_backend, f->base->email);
        QVERIFY(other->signIn());
        // Queues the text the backend gives the next transcription. The 2048 'z' bytes below need
        // not be audio.
        m_backend.control("POST", QStringLiteral("/transcripts"), {{"texts", QJsonArray{"fresh from elsewhere"}}});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QVERIFY(!test::run(transcribeElsewhere(other->client.get(), QByteArray(2048, 'z'))).error);
        // The live insert raises the count to 1 and reloads page 1 with the new record on top. Its
        // text is put on the clipboard. hasNewRecords is expected to be false even with the count
        // at 1.
        QTRY_COMPARE_WITH_TIMEOUT(model.newRecordsCount(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(model.items().size(), 4, 20000);
        QCOMPARE(model.items().first().text, "fresh from elsewhere");
        QCOMPARE(QGuiApplication::clipboard()->text(), "fresh from elsewhere");
        QVERIFY(!model.hasNewRecords());

        // "Refresh Now" clears the count.
        model.refreshNow();
        QCOMPARE(model.newRecordsCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20000);
        // disappear closes the live channel.
        model.disappear();
        QTRY_VERIFY_WITH_TIMEOUT(f->realtime->channel() == nullptr, 20000);
    }

    void checkingForNewRecords()
    {
        REQUIRE_SERVER();
        // A page size of 3, with the newest record at 00:02.
        auto f = signedIn(numbered("seen ", 3), 3);
        QVERIFY(f);
        HistoryViewModel &model = *f->model;

        // Before any load: the newest becomes the mark, no count, no toast.
        QVERIFY(test::run(model.checkForNewRecords()).finished);
        QCOMPARE(model.lastSeenCreatedAt().value_or("<none>"), "2024-05-01T00:02:00.000000+00:00");
        QCOMPARE(model.newRecordsCount(), 0);
        QVERIFY(!model.toast());

        // Nothing newer: the toast and a count of 0.
        QVERIFY(test::run(model.checkForNewRecords()).finished);
        QCOMPARE(model.toast(), "No new records");
        QCOMPARE(model.newRecordsCount(), 0);

        // Two newer records, asked with a page of at least 5 even though the page size is 3.
        QJsonArray rows{QJsonObject{{"created_at", "2024-05-02T00:00:00Z"}, {"text", "n1"}, {"duration", 1}},
                        QJsonObject{{"created_at", "2024-05-03T00:00:00Z"}, {"text", "n2"}, {"duration", 1}}};
        // Two records on May 2 and 3 are newer than the mark. The check counts them but leaves the
        // mark where it was and does not load the list.
        m_backend.control("POST", QStringLiteral("/transcriptions"), {{"email", f->base->email}, {"rows", rows}});
        QVERIFY(test::run(model.checkForNewRecords()).finished);
        QCOMPARE(model.newRecordsCount(), 2);
        QCOMPARE(model.lastSeenCreatedAt().value_or("<none>"), "2024-05-01T00:02:00.000000+00:00");
        QVERIFY(model.items().isEmpty()); // the list itself is untouched

        // A failing check: the error line.
        f->base->fault({{"path", "/functions/v1/history"}, {"status", 500}, {"body", "<html>down</html>"}});
        QVERIFY(test::run(model.checkForNewRecords()).finished);
        QVERIFY(model.error());
        QCOMPARE(model.newRecordsCount(), 2);
    }

    void failedLoadKeepsThePage()
    {
        REQUIRE_SERVER();
        auto f = signedIn(numbered("keep ", 2));
        QVERIFY(f);
        HistoryViewModel &model = *f->model;
        loadAndWait(model, true);
        // A 200 answer whose body is not JSON counts as a failed load. The two rows and the page
        // info from the last good load stay, and loading ends.
        f->base->fault({{"path", "/functions/v1/history"}, {"status", 200}, {"body", "not json"}});
        QVERIFY(test::run(model.load(true)).finished);
        QVERIFY(model.error());
        QCOMPARE(model.items().size(), 2);
        QVERIFY(model.pageInfo());
        QVERIFY(!model.loading());
    }

    // Awkward texts on the screen: a transcript of 1 MB, one of only whitespace, right-to-left
    // scripts with emoji. Each shows as a row, copies whole, previews its deletion without
    // cutting a character, and the longest main-thread stall of loading and painting the page
    // is printed (no timed assertion).
    void awkwardTextsOnTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        // A million characters (the test controls take bodies up to 1 MiB).
        QString megabyte;
        // Each piece is "word" plus i mod 97 and a space, with a newline after every 40th piece.
        // The loop stops once the text reaches 1,000,000 characters, and left() trims it to
        // exactly that.
        megabyte.reserve(1'000'000);
        for (int i = 0; megabyte.size() < 1'000'000; ++i)
            megabyte += QStringLiteral("word%1 ").arg(i % 97) + (i % 40 == 39 ? QStringLiteral("\n") : QString());
        QTest::newRow("1 MB in one record") << megabyte.left(1'000'000);
        // Spaces, tabs and newlines only.
        QTest::newRow("only whitespace") << QStringLiteral(" \n\t  \n ");
        QTest::newRow("right-to-left and emoji") << QStringLiteral(
            "שלום עולם 👋🏽 مرحبا بالعالم 🇯🇵 👩‍👩‍👧‍👦 end");
    }
    void awkwardTextsOnTheScreen()
    {
        REQUIRE_SERVER();
        QFETCH(QString, text);
        // The awkward text is seeded last, so it is the newest and first on the screen, above "a
        // neighbour".
        auto f = signedIn({"a neighbour", text});
        QVERIFY(f);
        HistoryView view(*f->base->state, f->dependencies());
        view.resize(900, 800);
        // The probe starts before show(), so the stall it reports covers the load and the first
        // paint.
        test::MainThreadStallProbe probe;
        view.show();
        // The longer 60-second limit leaves time to load and lay out the 1 MB record.
        QTRY_VERIFY_WITH_TIMEOUT(!view.viewModel().loading() && view.viewModel().items().size() == 2, 60000);
        QVERIFY2(!view.viewModel().error(), qPrintable(view.viewModel().error().value_or(QString())));
        // grab() forces a full paint of the screen.
        QVERIFY(!view.grab().isNull());
        // A short wait lets pending events run before the stall is read.
        QTest::qWait(20);
        qInfo("%s: longest main-thread stall loading and painting %.1f ms", QTest::currentDataTag(), probe.longestMs());

        const HistoryItem item = view.viewModel().items().first();
        // The list item holds the whole text, even when its row shows less.
        QCOMPARE(item.text, text); // the record is whole in the list
        // Both rows use a text view named historyRowText. The first shows rowText for the item.
        const QList<WrappedTextView *> shown = view.findChildren<WrappedTextView *>(QStringLiteral("historyRowText"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first()->text(), HistoryViewModel::rowText(item));
        // For the 1 MB text, which is longer than rowTextLimit, the shown text minus its final "…"
        // must be a prefix of the record. Shorter texts are compared with nothing chopped.
        QVERIFY(text.startsWith(shown.first()->text().chopped(text.size() > HistoryViewModel::rowTextLimit ? 1 : 0)));
        QCOMPARE(shown.last()->text(), "a neighbour");

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view.viewModel().copy(item);
        // Copy puts the whole record on the clipboard, not the shortened row.
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // The deletion preview is a prefix of the text, so it never ends with part of a character.
        QVERIFY(text.startsWith(HistoryViewModel::deletionMessage(item)));

        // The live watch ends before its watcher goes.
        view.viewModel().disappear();
        QTRY_VERIFY_WITH_TIMEOUT(f->realtime->channel() == nullptr, 20000);
    }

    void uiTestingModeRequestsNothing()
    {
        REQUIRE_SERVER();
        auto f = signedIn({"hidden"});
        QVERIFY(f);
        auto dependencies = f->dependencies();
        // The account holds a record, but with uiTesting on, appear and load make no requests at
        // all and show nothing.
        dependencies.uiTesting = true;
        HistoryViewModel model(*f->base->state, dependencies);
        // Clears the requests recorded so far, so the count below covers only this model's
        // activity.
        f->base->forgetRequests();
        model.appear();
        QVERIFY(test::run(model.load(true)).finished);
        QVERIFY(model.items().isEmpty());
        QVERIFY(!model.loading());
        QCOMPARE(f->base->requests().size(), 0);
    }
};

QTEST_MAIN(TestHistoryViewModel)
#include "tst_historyviewmodel.moc"
