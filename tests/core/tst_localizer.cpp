/*
 * Checks the localizer's string lookup, printf-style filling and language resolution through
 * data-driven Qt tests. Each `_data` function builds rows that its paired test fetches by column
 * name. `setLanguage` changes state that every later lookup sees, so `cleanup` restores English
 * after each test.
 */
#include "core/Localizer.h"
#include "support/TestSupport.h"

using tindrel::Localizer;

class TestLocalizer : public QObject {
    Q_OBJECT
private slots:
    // Without this reset, a row that switched to Japanese or an unknown language would change what
    // the next test's lookups return.
    void cleanup() { Localizer::setLanguage(QStringLiteral("en")); }

    void lookupFallsBackFromEntryToDefaultToKey_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("entry of the active language") << "ja"
                                                      << "processing_mode.fast"
                                                      << "Fast Mode"
                                                      << "高速モード";
        QTest::newRow("chinese entry") << "zh-Hans"
                                       << "processing_mode.fast"
                                       << "Fast Mode"
                                       << "快速模式";
        // "xx" has no table, so lookup skips straight to the supplied default.
        QTest::newRow("no table: default value") << "xx"
                                                 << "processing_mode.fast"
                                                 << "Fast Mode"
                                                 << "Fast Mode";
        QTest::newRow("unknown key: default value") << "en"
                                                    << "no.such.key"
                                                    << "Fallback"
                                                    << "Fallback";
        // With an empty default, the key itself becomes the visible text.
        QTest::newRow("no default: the key") << "en"
                                             << "Start Recording"
                                             << ""
                                             << "Start Recording";
        // An entry in the active table wins even when the default is in another language.
        QTest::newRow("english table overrides a foreign default") << "en"
                                                                   << "settings_language_system"
                                                                   << "系统默认"
                                                                   << "System Default";
    }
    void lookupFallsBackFromEntryToDefaultToKey()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        QFETCH(QString, expected);
        Localizer::setLanguage(language);
        QCOMPARE(Localizer::lookup(key, defaultValue, QStringLiteral("comment")), expected);
    }

    void fillFormatsPrintfStyle_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "Hello %@!" << QVariantList{"Ann"} << "Hello Ann!";
        // 10000000000 does not fit in 32 bits, so this row shows that `%lld` keeps the full 64-bit
        // value.
        QTest::newRow("integers") << "%d of %lld" << QVariantList{3, qint64(10000000000)} << "3 of 10000000000";
        QTest::newRow("decimal") << "%.1f s" << QVariantList{12.345} << "12.3 s";
        QTest::newRow("percent sign") << "100%% done, %d" << QVariantList{1} << "100% done, 1";
        // `%2$@` selects the second argument ("b") and `%1$@` the first ("a"), whatever order they
        // appear in the format.
        QTest::newRow("positional") << "%2$@ before %1$@" << QVariantList{"a", "b"} << "b before a";
        // A specifier with no matching argument renders as nothing, so only the brackets stay.
        QTest::newRow("missing argument is empty") << "[%@]" << QVariantList{} << "[]";
        // A lone `%` at the end has no conversion after it and is kept as literal text.
        QTest::newRow("trailing percent") << "50%" << QVariantList{} << "50%";
        // A table's format is outside input: a position too large for any argument list names none.
        QTest::newRow("huge position") << "[%99999999999999999999$@]" << QVariantList{"a"} << "[]";
        // The precision is capped at 64 digits: 0.5 prints as "0.5" followed by 63 zeros, not two
        // billion digits.
        QTest::newRow("huge precision is bounded")
            << "%.2000000000f" << QVariantList{0.5} << QStringLiteral("0.") + QString(64, u'0').replace(0, 1, u'5');
    }
    void fillFormatsPrintfStyle()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(Localizer::fill(format, arguments), expected);
    }

    void resolveLanguagePrefersTheStoredChoice_data()
    {
        // The `apple` list is the stored choice and is consulted before the system list.
        QTest::addColumn<QStringList>("apple");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored japanese") << QStringList{"ja"} << QStringList{"en-US"} << "ja";
        // A mainland Chinese system locale maps to the "zh-Hans" table.
        QTest::newRow("system chinese") << QStringList{} << QStringList{"zh-CN"} << "zh-Hans";
        // "zh-TW" matches no table, so resolution ends at the English default.
        QTest::newRow("system traditional chinese falls to english") << QStringList{} << QStringList{"zh-TW"} << "en";
        // "de-DE" has no table, so the next entry "ja-JP" is tried and its region is dropped,
        // giving "ja".
        QTest::newRow("second system language") << QStringList{} << QStringList{"de-DE", "ja-JP"} << "ja";
        QTest::newRow("nothing known") << QStringList{"fr"} << QStringList{"de"} << "en";
    }
    void resolveLanguagePrefersTheStoredChoice()
    {
        QFETCH(QStringList, apple);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        QCOMPARE(Localizer::resolveLanguage(apple, system), expected);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalizer)
#include "tst_localizer.moc"
