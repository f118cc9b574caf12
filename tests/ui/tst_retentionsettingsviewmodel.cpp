// RetentionSettingsViewModel over the real service and a scripted server: clamping of the
// backend's values, the baseline that decides the save button, and what each failure shows.
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/RetentionSettingsService.h"
#include "core/Localizer.h"
#include "ui/RetentionSettingsViewModel.h"

#include "../backend/SignedInFixture.h"

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::ScriptedReply;
using Pair = RetentionSettingsViewModel::Pair;

namespace {

// Scripted replies are queued and sent requests are counted on this path.
const QByteArray path = "/functions/v1/retention-settings";

// Builds the settings body with an optional limits object; settingsReply(7, 0) gives
// {"settings":{"audioRetentionDays":7,"textRetentionDays":0}}.
QByteArray settingsReply(qint64 audio, qint64 text, const QByteArray &limits = {})
{
    QByteArray body = "{\"settings\":{\"audioRetentionDays\":" + QByteArray::number(audio)
                      + ",\"textRetentionDays\":" + QByteArray::number(text) + "}";
    if (!limits.isEmpty())
        body += ",\"limits\":" + limits;
    return body + "}";
}

} // namespace

// Registered so the data columns can carry these types through QFETCH.
Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(MacRetentionLimitsDTO)

class TestRetentionSettingsViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInFixture> m_fixture;
    RetentionSettingsService *m_service = nullptr;
    RetentionSettingsViewModel *m_model = nullptr;

    void reply(const ScriptedReply &answer) { m_fixture->server->enqueue(path, answer); }
    // Drives the task to its end; the check fails if it did not finish.
    void load() { QVERIFY(test::run(m_model->load()).finished); }
    void save() { QVERIFY(test::run(m_model->save()).finished); }

private slots:
    // With the "none" language the expected messages below are the keys themselves, such as
    // "settings_retention_saved".
    void initTestCase() { Localizer::setLanguage(QStringLiteral("none")); }

    void init()
    {
        m_fixture = std::make_unique<SignedInFixture>();
        QVERIFY(m_fixture->start());
        // Three-second timeout on the service's requests.
        m_service = new RetentionSettingsService(m_fixture->auth.get(), m_fixture->bundle, 3s);
        m_model = new RetentionSettingsViewModel(m_service);
    }

    void cleanup()
    {
        // The model is deleted before the service it was given, and both before the fixture the
        // service uses.
        delete m_model;
        delete m_service;
        m_fixture.reset();
    }

    void startsWithTheDefaults()
    {
        QCOMPARE(m_model->audioDays(), 7);
        QCOMPARE(m_model->textDays(), 90);
        // Defaults are audio 7 days within 1 to 14 and text 90 within 1 to 180, with no baseline,
        // so nothing can be saved yet.
        QCOMPARE(m_model->limits(), (MacRetentionLimitsDTO{{1, 14}, {1, 180}}));
        QVERIFY(!m_model->baseline());
        QVERIFY(!m_model->isSaveEnabled());
    }

    // Values from the backend are clamped to the limits in force; the baseline is the result.
    void clampsLoadedValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Pair>("values");
        QTest::addColumn<MacRetentionLimitsDTO>("limits");
        const MacRetentionLimitsDTO defaults;
        // Without limits in the reply the defaults apply: audio 30 is cut to the maximum 14, text
        // 90 stays.
        QTest::newRow("no limits: the defaults") << settingsReply(30, 90) << Pair(14, 90) << defaults;
        // The reply's limits replace the defaults: audio 2 rises to the minimum 3, text 500 falls
        // to the maximum 365.
        QTest::newRow("raised to min") << settingsReply(2, 500,
                                                        R"({"audio":{"min":3,"max":30},"text":{"min":1,"max":365}})")
                                       << Pair(3, 365) << MacRetentionLimitsDTO{{3, 30}, {1, 365}};
        // Text 0 is raised to the default minimum of 1.
        QTest::newRow("text below 1") << settingsReply(7, 0) << Pair(7, 1) << defaults;
    }
    void clampsLoadedValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(Pair, values);
        QFETCH(MacRetentionLimitsDTO, limits);
        reply(ScriptedReply::json(200, body));
        load();
        QCOMPARE(Pair(m_model->audioDays(), m_model->textDays()), values);
        QCOMPARE(m_model->baseline(), std::optional(values));
        QCOMPARE(m_model->limits(), limits);
        QVERIFY(!m_model->isLoading());
        QVERIFY(!m_model->errorMessage());
        // The baseline equals the clamped values, so there is nothing to save right after loading.
        QVERIFY(!m_model->isSaveEnabled());
    }

    void saveSendsOnlyChanges()
    {
        reply(ScriptedReply::json(200, settingsReply(7, 90)));
        load();
        // Saving without changes sends nothing: the single request so far is the load.
        save();
        QCOMPARE(m_fixture->server->requests(path).size(), 1);
        QVERIFY(!m_model->successMessage());

        // 10 lies within 1 to 14 and differs from the baseline 7, which enables saving.
        m_model->setAudioDays(10);
        QVERIFY(m_model->isSaveEnabled());
        reply(ScriptedReply::json(200, settingsReply(10, 90)));
        save();
        QCOMPARE(m_fixture->server->requests(path).size(), 2);
        QCOMPARE(m_model->baseline(), std::optional(Pair(10, 90)));
        // The second request is the save; afterwards the baseline moves to the saved values and
        // saving is disabled again.
        QCOMPARE(m_model->successMessage(), std::optional(QStringLiteral("settings_retention_saved")));
        QVERIFY(!m_model->isSaveEnabled());
    }

    // A refused save leaves values and baseline alone, so the user can try again.
    void failedSaveKeepsTheEdit()
    {
        reply(ScriptedReply::json(200, settingsReply(7, 90)));
        load();
        m_model->setTextDays(30);
        // A 409 with a JSON body becomes the generic "request_failed" error carrying the status.
        reply(ScriptedReply::json(409, R"({"error":"conflict"})"));
        save();
        QCOMPARE(m_model->errorMessage(),
                 std::optional(MacRetentionSettingsServiceError::httpError(409, "request_failed").description()));
        QCOMPARE(m_model->baseline(), std::optional(Pair(7, 90)));
        QCOMPARE(m_model->textDays(), 30);
        QVERIFY(!m_model->isSaving());
        QVERIFY(m_model->isSaveEnabled());
        QVERIFY(!m_model->needsAuth());

        // A 401 on save switches to asking for sign-in and shows the login key as the message.
        reply(ScriptedReply::json(401, "{}"));
        save();
        QVERIFY(m_model->needsAuth());
        QCOMPARE(m_model->errorMessage(), std::optional(QStringLiteral("settings_retention_requires_login")));
    }

    void loadWithoutSignInAsksForIt()
    {
        // A 403 on load asks for sign-in without showing an error and leaves the baseline empty.
        reply(ScriptedReply::json(403, "{}"));
        load();
        QVERIFY(m_model->needsAuth());
        QVERIFY(!m_model->errorMessage());
        QVERIFY(!m_model->baseline());

        reply(ScriptedReply::json(200, settingsReply(5, 60)));
        load();
        QVERIFY(!m_model->needsAuth());
        QCOMPARE(m_model->baseline(), std::optional(Pair(5, 60)));

        // A non-JSON 502 gives the same generic error; the baseline from the last good load is
        // kept.
        reply(ScriptedReply::text(502, "<html>bad gateway</html>"));
        load();
        QCOMPARE(m_model->errorMessage(),
                 std::optional(MacRetentionSettingsServiceError::httpError(502, "request_failed").description()));
        QCOMPARE(m_model->baseline(), std::optional(Pair(5, 60)));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestRetentionSettingsViewModel)
#include "tst_retentionsettingsviewmodel.moc"
