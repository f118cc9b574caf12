/*
 * Tests AppState against an in-memory preference store, an optional bundle dictionary,
 * command-line arguments and a clock fixed at kNow. Fixture fills the store before it builds the
 * state, so each test sees what construction reads, migrates and writes back. Data-driven slots
 * pair a `_data` method, which declares columns and rows, with a method that fetches one row and
 * checks the state's getters and the exact store contents. The tests cover store repair on
 * construction, backend values and redirect URI from the bundle, access-token claims against the
 * fixed time, language changes and the restart prompt, reset, and the preference table.
 */
#include "app/AppState.h"
#include "backend/BackendConfiguration.h"
#include "core/BuildConfig.h"
#include "core/Localizer.h"
#include "core/MemoryPreferences.h"
#include "core/Preference.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <limits>

using namespace tindrel;

namespace {

// A fixed clock makes the token expiry rows reproducible; every Fixture hands the state a lambda
// that returns this value.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Builds the shape a bundle uses to register URL schemes, with one type entry listing every given
// scheme; for {"tindrel"} it gives {"CFBundleURLTypes":[{"CFBundleURLSchemes":["tindrel"]}]}.
QJsonObject bundleWithSchemes(const QStringList &schemes)
{
    QJsonArray types;
    types.append(QJsonObject{{"CFBundleURLSchemes", QJsonArray::fromStringList(schemes)}});
    return QJsonObject{{"CFBundleURLTypes", types}};
}

QString token(const QJsonObject &claims)
{
    // Compact JSON encoded as unpadded base64url is the form of a token's payload segment, so the
    // state can decode the claims given here.
    const QByteArray payload = QJsonDocument(claims)
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Three dot-separated parts: a constant first part, the built payload and a placeholder last
    // part. Only the middle part varies between rows, so acceptance there turns on the claims.
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
}

// prefs is declared before state, so it is constructed first and destroyed after the state.
struct Fixture {
    MemoryPreferences prefs;
    std::unique_ptr<AppState> state;
    explicit Fixture(QVariantMap store = {}, std::optional<QJsonObject> bundle = std::nullopt,
                     QStringList arguments = {})
        : prefs(std::move(store))
    {
        // The state is created in the body, after prefs holds the seeded map, so its constructor
        // reads and repairs that store.
        state = std::make_unique<AppState>(prefs, std::move(bundle), std::move(arguments), [] { return kNow; });
    }
};

} // namespace

class TestAppState : public QObject {
    Q_OBJECT
private slots:
    void constructionReadsAndRepairsTheStore_data()
    {
        QTest::addColumn<QVariantMap>("store");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<double>("historyFont");
        QTest::addColumn<double>("transcriptFont");
        QTest::addColumn<bool>("showDeleted");
        QTest::addColumn<QVariantMap>("storeAfter");

        // Construction writes these two keys on every row, even into an empty store. with() merges
        // extra keys over them, and QVariantMap::insert overwrites duplicates, so
        // {"processingMode","high_accuracy"} replaces "fast".
        const QVariantMap written{{"processingMode", "fast"}, {"alwaysOnTop", false}};
        auto with = [&](QVariantMap extra) {
            QVariantMap m = written;
            m.insert(extra);
            return m;
        };

        QTest::newRow("first launch") << QVariantMap{} << "fast" << qint64(10) << 13.0 << 16.0 << true << written;
        // A known legacy transcriptionModel value moves into processingMode, and the counter goes
        // from 4 to 5. The legacy key is absent from storeAfter, so it is removed.
        QTest::newRow("legacy known mode migrates")
            << QVariantMap{{"transcriptionModel", "high_accuracy"}, {"processingModeMigrationCount", 4}}
            << "high_accuracy" << qint64(10) << 13.0 << 16.0 << true
            << with({{"processingMode", "high_accuracy"}, {"processingModeMigrationCount", 5}});
        // An unrecognised legacy value falls back to "fast"; both counters start from absent at 1.
        QTest::newRow("legacy unknown mode counts twice")
            << QVariantMap{{"transcriptionModel", "whisper-1"}} << "fast" << qint64(10) << 13.0 << 16.0 << true
            << with({{"processingModeMigrationCount", 1}, {"processingModeUnknownMigrationCount", 1}});
        // When both keys exist, the current one is kept untouched, the legacy key is dropped and
        // no counter is written.
        QTest::newRow("current key wins over legacy")
            << QVariantMap{{"processingMode", "high_accuracy"}, {"transcriptionModel", "fast"}} << "high_accuracy"
            << qint64(10) << 13.0 << 16.0 << true << with({{"processingMode", "high_accuracy"}});
        QTest::newRow("unknown current mode repaired without counters")
            << QVariantMap{{"processingMode", "turbo"}} << "fast" << qint64(10) << 13.0 << 16.0 << true << written;
        // Zero or negative sizes make the getters report the defaults 10, 13 and 16, but the
        // stored values stay as they were.
        QTest::newRow("non-positive sizes ignored and left as stored")
            << QVariantMap{{"historyPageSize", 0}, {"historyFontSize", -2.0}, {"transcriptionFontSize", 0.0}} << "fast"
            << qint64(10) << 13.0 << 16.0 << true
            << with({{"historyPageSize", 0}, {"historyFontSize", -2.0}, {"transcriptionFontSize", 0.0}});
        QTest::newRow("negative page size") << QVariantMap{{"historyPageSize", -5}} << "fast" << qint64(10) << 13.0
                                            << 16.0 << true << with({{"historyPageSize", -5}});
        QTest::newRow("positive sizes used")
            << QVariantMap{{"historyPageSize", 25}, {"historyFontSize", 15.5}, {"transcriptionFontSize", 20.0}}
            << "fast" << qint64(25) << 15.5 << 20.0 << true
            << with({{"historyPageSize", 25}, {"historyFontSize", 15.5}, {"transcriptionFontSize", 20.0}});
        QTest::newRow("showDeletedRecords false") << QVariantMap{{"showDeletedRecords", false}} << "fast" << qint64(10)
                                                  << 13.0 << 16.0 << false << with({{"showDeletedRecords", false}});
        // A text "false", as a settings file may hold it, is read as false and written back as a
        // real boolean.
        QTest::newRow("showDeletedRecords as text from a settings file")
            << QVariantMap{{"showDeletedRecords", "false"}} << "fast" << qint64(10) << 13.0 << 16.0 << false
            << with({{"showDeletedRecords", false}});
        // A stored language is applied by also writing AppleLanguages, without raising the restart
        // alert.
        QTest::newRow("stored language applied without prompt")
            << QVariantMap{{"appLanguage", "ja"}} << "fast" << qint64(10) << 13.0 << 16.0 << true
            << with({{"appLanguage", "ja"}, {"AppleLanguages", QStringList{"ja"}}});
        // An unknown language leaves the state on system, and both language keys are removed from
        // the store.
        QTest::newRow("unrecognised language becomes system")
            << QVariantMap{{"appLanguage", "klingon"}, {"AppleLanguages", QStringList{"tlh"}}} << "fast" << qint64(10)
            << 13.0 << 16.0 << true << written;
    }
    // Each row gets a fresh Fixture. Because the whole store is compared, any key written beyond
    // storeAfter fails the row.
    void constructionReadsAndRepairsTheStore()
    {
        QFETCH(QVariantMap, store);
        QFETCH(QString, mode);
        QFETCH(qint64, pageSize);
        QFETCH(double, historyFont);
        QFETCH(double, transcriptFont);
        QFETCH(bool, showDeleted);
        QFETCH(QVariantMap, storeAfter);

        Fixture f(store);
        QCOMPARE(f.state->processingMode(), mode);
        QCOMPARE(f.state->historyPageSize(), pageSize);
        QCOMPARE(f.state->historyFontSize(), historyFont);
        QCOMPARE(f.state->transcriptionFontSize(), transcriptFont);
        QCOMPARE(f.state->showDeletedRecords(), showDeleted);
        QCOMPARE(f.state->showRestartAlert(), false);
        QCOMPARE(f.state->suppressLanguageAlert(), false);
        QCOMPARE(f.prefs.values(), storeAfter);
    }

    void defaultsWithoutBundle()
    {
        // With no bundle, the backend values come from the build defaults, and the redirect URI
        // and token stay empty.
        Fixture f;
        QCOMPARE(f.state->supabaseURL(), QString::fromUtf8(build::defaultSupabaseURL));
        QCOMPARE(f.state->supabaseAnonKey(), QString::fromUtf8(build::defaultSupabaseAnonKey));
        QCOMPARE(f.state->supabaseRedirectURI(), QString());
        QCOMPARE(f.state->accessToken(), QString());
        QCOMPARE(f.state->autoPasteEnabled(), true);
        QCOMPARE(f.state->appLanguage(), AppLanguage::system);
        QCOMPARE(f.state->statusMessage(), std::nullopt);
    }

    void bundleValuesIgnoredWhenUnexpandedOrEmpty_data()
    {
        // The columns are QJsonValue so that rows can supply non-string types.
        QTest::addColumn<QJsonValue>("url");
        QTest::addColumn<QJsonValue>("key");
        QTest::addColumn<bool>("urlUsed");
        QTest::addColumn<bool>("keyUsed");
        QTest::newRow("both used") << QJsonValue("https://example.test") << QJsonValue("anon") << true << true;
        QTest::newRow("unexpanded") << QJsonValue("$(SUPABASE_URL)") << QJsonValue("$(KEY)") << false << false;
        QTest::newRow("empty") << QJsonValue("") << QJsonValue("") << false << false;
        QTest::newRow("wrong types") << QJsonValue(42) << QJsonValue(true) << false << false;
        // The provider stops on such a URL; the state keeps the defaults whole.
        QTest::newRow("unparsable url") << QJsonValue("http://exa mple.test:x") << QJsonValue("k") << false << false;
        // Half a configuration would send transcriptions to one backend with another's key.
        QTest::newRow("url without key") << QJsonValue("https://example.test") << QJsonValue("") << false << false;
        // URL and key are taken together or not at all: each half alone falls back to both
        // defaults.
        QTest::newRow("key without url") << QJsonValue("") << QJsonValue("anon") << false << false;
    }
    void bundleValuesIgnoredWhenUnexpandedOrEmpty()
    {
        QFETCH(QJsonValue, url);
        QFETCH(QJsonValue, key);
        QFETCH(bool, urlUsed);
        QFETCH(bool, keyUsed);
        const QJsonObject bundle{{"SupabaseURL", url}, {"SupabaseAnonKey", key}};
        Fixture f({}, bundle);
        // A value that is not used means the build default, not an empty string.
        QCOMPARE(f.state->supabaseURL(), urlUsed ? url.toString() : QString::fromUtf8(build::defaultSupabaseURL));
        QCOMPARE(f.state->supabaseAnonKey(),
                 keyUsed ? key.toString() : QString::fromUtf8(build::defaultSupabaseAnonKey));
        // The same answer as the provider's resolution wherever that has one.
        if (const auto resolution = BackendConfiguration::read(bundle); resolution.configuration) {
            // This is checked only for rows where BackendConfiguration::read yields a
            // configuration, such as "both used".
            QCOMPARE(f.state->supabaseURL(), resolution.configuration->url);
            QCOMPARE(f.state->supabaseAnonKey(), resolution.configuration->anonKey);
        }
    }

    void redirectURIValidation_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QStringList>("schemes");
        QTest::addColumn<bool>("accepted");
        const QStringList ours{"tindrel"};
        QTest::newRow("exact form") << "tindrel://auth-callback" << ours << true;
        // Scheme and host compare case-insensitively, and the URI is kept exactly as written (see
        // the comparison below).
        QTest::newRow("case-insensitive host and scheme") << "TinDrel://Auth-Callback" << ours << true;
        QTest::newRow("with path") << "tindrel://auth-callback/done" << ours << false;
        QTest::newRow("trailing slash") << "tindrel://auth-callback/" << ours << false;
        QTest::newRow("with query") << "tindrel://auth-callback?x=1" << ours << false;
        QTest::newRow("with fragment") << "tindrel://auth-callback#x" << ours << false;
        QTest::newRow("with port") << "tindrel://auth-callback:8080" << ours << false;
        QTest::newRow("with user") << "tindrel://me@auth-callback" << ours << false;
        QTest::newRow("other host") << "tindrel://callback" << ours << false;
        QTest::newRow("unregistered scheme") << "other://auth-callback" << ours << false;
        QTest::newRow("unexpanded") << "$(SCHEME)://auth-callback" << ours << false;
        // A registered entry that is still unexpanded counts as no registration, even though the
        // URI matches its literal text.
        QTest::newRow("registered scheme unexpanded") << "tindrel://auth-callback" << QStringList{"$(SCHEME)"} << false;
        // Any entry in the scheme list can match, not only the first.
        QTest::newRow("second scheme registered") << "alt://auth-callback" << QStringList{"tindrel", "alt"} << true;
        QTest::newRow("empty") << "" << ours << false;
    }
    void redirectURIValidation()
    {
        QFETCH(QString, uri);
        QFETCH(QStringList, schemes);
        QFETCH(bool, accepted);
        QJsonObject bundle = bundleWithSchemes(schemes);
        bundle.insert("SupabaseRedirectURI", uri);
        Fixture f({}, bundle);
        // A rejected URI leaves the redirect URI empty rather than falling back to a default.
        QCOMPARE(f.state->supabaseRedirectURI(), accepted ? uri : QString());
    }

    void buildTimeTokenClaims_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        const qint64 now = kNow.toSecsSinceEpoch();
        // Expiry 20 s or 30 s after kNow is rejected and 60 s is accepted, so a token needs more
        // than 30 s of life left.
        QTest::newRow("exp in 20 s") << token({{"role", "authenticated"}, {"sub", "u"}, {"exp", now + 20}}) << false;
        QTest::newRow("exp in 30 s") << token({{"role", "authenticated"}, {"sub", "u"}, {"exp", now + 30}}) << false;
        QTest::newRow("exp in 60 s") << token({{"role", "authenticated"}, {"sub", "u"}, {"exp", now + 60}}) << true;
        // A missing or non-numeric exp is not treated as expired. However, role must be
        // "authenticated" and sub must be present as a string.
        QTest::newRow("no exp") << token({{"role", "authenticated"}, {"sub", "u"}}) << true;
        QTest::newRow("non-numeric exp") << token({{"role", "authenticated"}, {"sub", "u"}, {"exp", "soon"}}) << true;
        QTest::newRow("role anon") << token({{"role", "anon"}, {"sub", "u"}}) << false;
        QTest::newRow("no sub") << token({{"role", "authenticated"}}) << false;
        QTest::newRow("numeric sub") << token({{"role", "authenticated"}, {"sub", 7}}) << false;
        // Structurally broken tokens are rejected: a single part, or a middle part that does not
        // decode to a JSON object.
        QTest::newRow("one part") << "abc" << false;
        QTest::newRow("payload not json") << "a.bm90IGpzb24.c" << false;
        QTest::newRow("payload not base64") << "a.!!!.c" << false;
    }
    void buildTimeTokenClaims()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        Fixture f({}, QJsonObject{{"SupabaseAccessToken", value}});
        // A rejected token leaves the access token empty.
        QCOMPARE(f.state->accessToken(), accepted ? value : QString());
    }

    void languageChoiceWritesPreferencesAndPrompts()
    {
        Fixture f;
        QSignalSpy prompt(f.state.get(), &AppState::showRestartAlertChanged);
        // Choosing Japanese writes appLanguage "ja" and mirrors it into AppleLanguages, raises the
        // restart alert and flushes the store.
        f.state->setAppLanguage(AppLanguage::japanese);
        QCOMPARE(f.prefs.value("appLanguage"), QVariant("ja"));
        QCOMPARE(f.prefs.value("AppleLanguages").toStringList(), QStringList{"ja"});
        QVERIFY(f.state->showRestartAlert());
        QVERIFY(f.prefs.flushCount() >= 1);

        // Clearing the alert is itself a change. Together with the raise before and after, the spy
        // counts 3: true, false, true.
        f.state->setShowRestartAlert(false);
        // Going back to system removes both keys instead of writing a value, and still asks for a
        // restart.
        f.state->setAppLanguage(AppLanguage::system);
        QVERIFY(!f.prefs.contains("appLanguage"));
        QVERIFY(!f.prefs.contains("AppleLanguages"));
        QVERIFY(f.state->showRestartAlert());
        QCOMPARE(prompt.count(), 3);
    }

    void resetRestoresDefaultsAndPromptsEvenForSystem()
    {
        Fixture f({{"historyPageSize", 30}, {"processingMode", "high_accuracy"}, {"showDeletedRecords", false}});
        f.state->setAutoPasteEnabled(false);
        f.state->setAlwaysOnTop(true);
        // Reset raises the restart alert even though the language is already system.
        f.state->resetPreferences();
        QCOMPARE(f.state->historyPageSize(), 10);
        QCOMPARE(f.state->processingMode(), QStringLiteral("fast"));
        QCOMPARE(f.state->autoPasteEnabled(), true);
        QCOMPARE(f.state->showRestartAlert(), true);
        // Every setting the state keeps is rewritten with the table's default; the language,
        // back to "system", is removed instead.
        QVariantMap expected;
        // The expected store holds every table entry that the state exposes as a property, at its
        // default, except the language. Counters and anything else stored are gone, since the
        // whole map is compared.
        for (const Preference &entry : preference::all()) {
            if (f.state->property(entry.key).isValid() && entry.key != preference::appLanguage.key)
                expected.insert(entry.name(), entry.defaultValue);
        }
        // Seven settings minus the language gives six.
        QCOMPARE(expected.size(), 6);
        QCOMPARE(f.prefs.values(), expected);
    }

    // The table is what the state starts from, ignores out of range and restores.
    void stateFollowsThePreferencesTable()
    {
        Fixture fresh;
        QVariantMap outOfRange;
        QVariantMap changed;
        int settings = 0;
        for (const Preference &entry : preference::all()) {
            // The property is looked up by name through Qt's meta-object; an invalid QVariant
            // means the state has no such property.
            const QVariant shown = fresh.state->property(entry.key);
            if (!shown.isValid())
                continue; // a counter or mirror, not a setting of the state
            ++settings;
            if (entry.key == preference::appLanguage.key) {
                // The language property is an enum, so it is compared by raw value; the edited
                // store gets "ja".
                QCOMPARE(rawValue(shown.value<AppLanguage>()), entry.defaultValue.toString());
                changed.insert(entry.name(), QStringLiteral("ja"));
                continue;
            }
            QCOMPARE(shown, entry.defaultValue);
            // Entries with a finite lower bound get the bound itself stored. The bound is
            // exclusive, so that value is out of range, as in the row with non-positive sizes.
            if (entry.above > -std::numeric_limits<double>::infinity())
                outOfRange.insert(entry.name(), entry.above);
            switch (entry.type) {
            case PreferenceType::integer:
            case PreferenceType::real:
                // Numbers get default plus 3, booleans are flipped, and any other type gets
                // "high_accuracy", a mode the constructor keeps as stored.
                changed.insert(entry.name(), entry.defaultValue.toDouble() + 3);
                break;
            case PreferenceType::boolean:
                changed.insert(entry.name(), !entry.defaultValue.toBool());
                break;
            default:
                changed.insert(entry.name(), QStringLiteral("high_accuracy"));
            }
        }
        QCOMPARE(settings, 7);
        QCOMPARE(outOfRange.size(), 3);

        // bounded must show the defaults everywhere, including settings it never stored. edited
        // must differ on every setting, which shows each stored name is read back.
        Fixture bounded(outOfRange);
        Fixture edited(changed);
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            // Each stored name is used directly as the state's property name.
            const QByteArray name = it.key().toLatin1();
            const QVariant fallback = fresh.state->property(name.constData());
            QCOMPARE(bounded.state->property(name.constData()), fallback);
            QVERIFY2(edited.state->property(name.constData()) != fallback, name.constData());
        }
        // Reset must bring every edited setting back to what a fresh state shows.
        edited.state->resetPreferences();
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            const QByteArray name = it.key().toLatin1();
            QCOMPARE(edited.state->property(name.constData()), fresh.state->property(name.constData()));
        }
    }

    void preferenceIsWrittenBeforeObserversHear()
    {
        Fixture f;
        QVariant seen;
        connect(f.state.get(), &AppState::historyPageSizeChanged, this,
                [&] { seen = f.prefs.value("historyPageSize"); });
        f.state->setHistoryPageSize(42);
        QCOMPARE(seen.toLongLong(), 42);
    }

    void resolvedProcessingModeRepairs()
    {
        Fixture f({{"processingMode", "high_accuracy"}});
        QCOMPARE(f.state->resolvedProcessingMode(), QStringLiteral("high_accuracy"));
        // An unknown mode is resolved to "fast" and that repair is written back to the store.
        f.state->setProcessingMode("legacy-mode");
        QCOMPARE(f.state->resolvedProcessingMode(), QStringLiteral("fast"));
        QCOMPARE(f.prefs.value("processingMode"), QVariant("fast"));
    }

    void uiTestingSwitchSignsInWithPlaceholders()
    {
        // The first argument is the program name; the switch alone is enough to put placeholder
        // credentials in place.
        Fixture f({}, std::nullopt, {"tindrel", "-uiTestingSkipAuth"});
        QCOMPARE(f.state->accessToken(), QString::fromUtf8(AppState::uiTestingAccessToken));
        QCOMPARE(f.state->userEmail(), QString::fromUtf8(AppState::uiTestingUserEmail));
    }

    void languageLabels()
    {
        // Four languages are offered. Chinese is recognised only by the full tag "zh-Hans", not
        // "zh".
        QCOMPARE(allAppLanguages().size(), 4);
        QCOMPARE(appLanguageFromRawValue("zh-Hans"), AppLanguage::chinese);
        QCOMPARE(appLanguageFromRawValue("zh"), std::nullopt);
        // With the language set to "none", the label comes out in Chinese; after switching to "en"
        // it is English.
        Localizer::setLanguage("none");
        QCOMPARE(displayName(AppLanguage::system), QString::fromUtf8("系统默认"));
        Localizer::setLanguage("en");
        QCOMPARE(displayName(AppLanguage::system), QStringLiteral("System Default"));
    }
};

// The test runs with a guiless main, since no window is needed here.
TINDREL_TEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
