/*
 * These tests cover two preference stores: SettingsPreferences, kept in an INI file at a given
 * path, and MemoryPreferences, seeded from key/value pairs. Typed reads are checked by writing,
 * flushing and reading back through a second object on the same file. Torn writes are checked by
 * killing a helper process at staggered moments. Needless rewrites are caught by a comment line
 * appended to the file, which survives only if the store left it alone. Text that cannot become an
 * integer, or lies out of range, must read as zero.
 */
#include "core/MemoryPreferences.h"
#include "core/SettingsPreferences.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace tindrel;

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    // The settings file keeps no types; typed reads must survive a restart all the same.
    void typedReadsSurviveAReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        {
            SettingsPreferences prefs(path);
            // The explicit qint64 makes the stored variant a 64-bit integer, the type integer() is
            // later read as.
            prefs.setValue(QStringLiteral("historyPageSize"), qint64(25));
            prefs.setValue(QStringLiteral("historyFontSize"), 14.5);
            prefs.setValue(QStringLiteral("alwaysOnTop"), false);
            prefs.setValue(QStringLiteral("showDeletedRecords"), true);
            prefs.setValue(QStringLiteral("processingMode"), QStringLiteral("high_accuracy"));
            prefs.setValue(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("ja")});
            // flush() runs before the scoped object is destroyed; the second object opened below
            // then reads from the file, not from memory.
            prefs.flush();
        }
        SettingsPreferences prefs(path);
        QCOMPARE(prefs.integer(QStringLiteral("historyPageSize")), 25);
        QCOMPARE(prefs.real(QStringLiteral("historyFontSize")), 14.5);
        QVERIFY(prefs.contains(QStringLiteral("alwaysOnTop")));
        QCOMPARE(prefs.boolean(QStringLiteral("alwaysOnTop")), false);
        QCOMPARE(prefs.boolean(QStringLiteral("showDeletedRecords")), true);
        QCOMPARE(prefs.string(QStringLiteral("processingMode")), QStringLiteral("high_accuracy"));
        QCOMPARE(prefs.stringList(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("ja")});
        // A missing key reads as std::nullopt for text but as 0 for integer(), so callers cannot
        // tell a missing integer from a stored zero.
        QCOMPARE(prefs.string(QStringLiteral("missing")), std::nullopt);
        QCOMPARE(prefs.integer(QStringLiteral("missing")), 0);
    }

    // A process killed while it saves its settings leaves the old or the new file, never a
    // torn one.
    void settingsSurviveAKilledWriter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        // Twelve rounds kill the writer after 1, 4, 7 … ms. Round 11 waits 1 + 11 * 3 = 34 ms, so
        // the kill lands at different points of the save.
        for (int round = 0; round < 12; ++round) {
            QVERIFY(test::killWhileRunning(QStringLiteral(TINDREL_KILLED_WRITER), {QStringLiteral("preferences"), path},
                                           std::chrono::milliseconds(1 + round * 3)));
            const QString transcript =
                SettingsPreferences(path).string(QStringLiteral("transcript")).value_or(QString());
            // Only the complete old value (48 Ki 'a') or the complete new one (160 Ki 'b') passes.
            // A missing key becomes an empty string through value_or and fails.
            QVERIFY2(transcript == QString(qsizetype{48} * 1024, u'a')
                         || transcript == QString(qsizetype{160} * 1024, u'b'),
                     qPrintable(QStringLiteral("round %1: %2 characters").arg(round).arg(transcript.size())));
        }
    }

    // Every launch assigns its preferences again; assigning what the file already holds must
    // not rewrite (and sync) it. A comment line shows whether the file was rewritten.
    void unchangedValuesAreNotRewritten_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<std::optional<QVariant>>("assigned"); // none: remove the key
        QTest::addColumn<bool>("rewritten");
        const QStringList one{QStringLiteral("en")};
        const QStringList two{QStringLiteral("ja"), QStringLiteral("en")};
        QTest::newRow("same bool") << QVariant(false) << std::optional<QVariant>(false) << false;
        QTest::newRow("same integer") << QVariant(qint64(25)) << std::optional<QVariant>(qint64(25)) << false;
        QTest::newRow("same real") << QVariant(14.5) << std::optional<QVariant>(14.5) << false;
        QTest::newRow("same text") << QVariant(QStringLiteral("@odd, text"))
                                   << std::optional<QVariant>(QStringLiteral("@odd, text")) << false;
        QTest::newRow("same one-item list") << QVariant(one) << std::optional<QVariant>(one) << false;
        QTest::newRow("same list") << QVariant(two) << std::optional<QVariant>(two) << false;
        QTest::newRow("other bool") << QVariant(false) << std::optional<QVariant>(true) << true;
        QTest::newRow("other real") << QVariant(14.5) << std::optional<QVariant>(14.25) << true;
        QTest::newRow("text for a number")
            << QVariant(qint64(1)) << std::optional<QVariant>(QStringLiteral("1.0")) << true;
        QTest::newRow("other list") << QVariant(two) << std::optional<QVariant>(one) << true;
        QTest::newRow("empty list") << QVariant(one) << std::optional<QVariant>(QStringList{}) << true;
        QTest::newRow("removed") << QVariant(true) << std::optional<QVariant>() << true;
    }
    void unchangedValuesAreNotRewritten()
    {
        QFETCH(QVariant, stored);
        QFETCH(std::optional<QVariant>, assigned);
        QFETCH(bool, rewritten);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        const QString key = QStringLiteral("key");
        {
            SettingsPreferences prefs(path);
            prefs.setValue(key, stored);
            prefs.flush();
        }
        QFile file(path);
        // Append mode adds the marker line after the flushed content. If the second store rewrites
        // the file, the line disappears.
        QVERIFY(file.open(QIODevice::Append));
        file.write("; a comment only the original file has\n");
        file.close();

        SettingsPreferences prefs(path);
        if (assigned)
            prefs.setValue(key, *assigned);
        else
            prefs.remove(key);
        // Removing a key that was never there is included in every row, so even the unchanged rows
        // require it not to trigger a rewrite.
        prefs.remove(QStringLiteral("absent"));
        prefs.flush();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The marker is gone exactly when the file was rewritten, which must match the row's
        // expectation.
        QCOMPARE(!file.readAll().contains("; a comment"), rewritten);
        if (assigned) {
            const QVariant reread = SettingsPreferences(path).value(key);
            // Lists are compared as lists; everything else is compared as text, because the file
            // keeps no types (qint64 25 comes back as "25").
            if (assigned->typeId() == QMetaType::QStringList)
                QCOMPARE(reread.toStringList(), assigned->toStringList());
            else
                QCOMPARE(reread.toString(), assigned->toString());
        }
    }

    void unconvertibleValuesReadAsZero()
    {
        MemoryPreferences prefs(
            {{QStringLiteral("n"), QStringLiteral("abc")}, {QStringLiteral("d"), QStringLiteral("7.5")}});
        QCOMPARE(prefs.integer(QStringLiteral("n")), 0);
        QCOMPARE(prefs.real(QStringLiteral("d")), 7.5);
        // "7.5" reads as 7.5 through real() and as 7 through integer(); the fraction is dropped
        // rather than turning the value into zero.
        QCOMPARE(prefs.integer(QStringLiteral("d")), 7);
    }

    // A hand-edited settings file may hold any number; none may make a read undefined.
    void integersOutOfRangeReadAsZero_data()
    {
        QTest::addColumn<QString>("text");
        // Every row here is beyond the qint64 range or not a finite number, and each one must read
        // as 0.
        QTest::newRow("huge") << QStringLiteral("1e300");
        QTest::newRow("huge negative") << QStringLiteral("-1e300");
        QTest::newRow("not a number") << QStringLiteral("nan");
        QTest::newRow("infinite") << QStringLiteral("inf");
    }
    void integersOutOfRangeReadAsZero()
    {
        QFETCH(QString, text);
        MemoryPreferences prefs({{QStringLiteral("historyPageSize"), text}});
        QCOMPARE(prefs.integer(QStringLiteral("historyPageSize")), 0);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
