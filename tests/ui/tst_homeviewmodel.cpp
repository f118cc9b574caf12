// The recording workspace's decisions: levels, the level history, the limit warning, time
// texts, and which pill, icon and retry control show in which state.
#include "ui/HomeViewModel.h"
#include "ui/WaveformView.h"

#include <QTest>

using tindrel::HomeViewModel;
using tindrel::StatusMessageKind;
using tindrel::WaveformView;

// Tests the recording workspace's view-model through its static helpers and one live model, using
// table-driven Qt tests where each _data slot fills rows that the matching slot reads back with
// QFETCH. Only the history and warning-tick tests build a HomeViewModel; they drive it with
// start(), a run of tick() calls and stop(), in that order, and read levels() and
// recordingDuration(). The last test checks how WaveformView turns those levels into bar sizes.
// These metatype declarations let QTest table columns and QFETCH carry optional floats and ints.
Q_DECLARE_METATYPE(std::optional<float>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestHomeViewModel : public QObject {
    Q_OBJECT
private slots:
    void levelFromDecibels_data()
    {
        QTest::addColumn<std::optional<float>>("decibels");
        QTest::addColumn<double>("level");
        // An absent reading, anything at or below -60 dB, and NaN all map to the same 0.005 floor,
        // so silence never draws a zero-height level.
        QTest::newRow("no reading is silence") << std::optional<float>() << 0.005;
        QTest::newRow("floor") << std::optional<float>(-60.f) << 0.005;
        QTest::newRow("below the floor") << std::optional<float>(-160.f) << 0.005;
        QTest::newRow("-40 dB") << std::optional<float>(-40.f) << 0.05;
        // The table fixes -40 dB at 0.05, -20 dB at 0.5 and -12 dB at 1.0; anything louder is
        // capped at 1.0.
        QTest::newRow("-20 dB is half") << std::optional<float>(-20.f) << 0.5;
        QTest::newRow("-12 dB is full") << std::optional<float>(-12.f) << 1.0;
        QTest::newRow("louder stays full") << std::optional<float>(3.f) << 1.0;
        QTest::newRow("NaN is silence") << std::optional<float>(std::nanf("")) << 0.005;
    }
    void levelFromDecibels()
    {
        QFETCH(std::optional<float>, decibels);
        QFETCH(double, level);
        // The tolerance is 1e-3, and the failure message prints the actual level.
        QVERIFY2(qAbs(HomeViewModel::level(decibels) - level) < 1e-3,
                 qPrintable(QString::number(HomeViewModel::level(decibels))));
    }

    void historyKeepsTheLast96TicksAndTheClockCounts()
    {
        HomeViewModel model;
        // A fresh model already holds 96 zero levels, so the waveform has a full row before any
        // tick.
        QCOMPARE(model.levels(), QList<double>(96, 0.0));
        model.start();
        QList<double> expected;
        for (int i = 0; i < 100; ++i) {
            // The values cycle from -60 to -11 dB, so the history holds distinct levels and the
            // order can be checked.
            const float decibels = -60.f + float(i % 50);
            model.tick(decibels);
            expected.append(HomeViewModel::level(decibels));
        }
        QCOMPARE(model.levels().size(), 96);
        // With 100 ticks and room for 96, the four oldest are dropped and the rest keep their
        // order.
        QCOMPARE(model.levels(), expected.mid(4));
        // Each tick adds 0.05 s, so 100 ticks make 5.0 s.
        QVERIFY(qAbs(model.recordingDuration() - 5.0) < 1e-9);

        model.stop();
        QCOMPARE(model.recordingDuration(), 0.0);
        model.start();
        // A new start clears the history left from the run before.
        QCOMPARE(model.levels(), QList<double>(96, 0.0));
    }

    void warningAppearsTwentySecondsBeforeTheLimit_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<std::optional<int>>("remaining");
        QTest::newRow("start") << 0.0 << std::optional<int>();
        // 99.95 s is one tick short of 100 s, so no warning shows yet.
        QTest::newRow("99.95 s") << 99.95 << std::optional<int>();
        QTest::newRow("100 s") << 100.0 << std::optional<int>(20);
        QTest::newRow("100.2 s") << 100.2 << std::optional<int>(20);
        // Remaining time is rounded up: 120 - 110.01 = 9.99 shows as 10.
        QTest::newRow("110.01 s rounds up") << 110.01 << std::optional<int>(10);
        QTest::newRow("119.5 s") << 119.5 << std::optional<int>(1);
        QTest::newRow("at the limit") << 120.0 << std::optional<int>(0);
        // Past 120 s the count stays at 0 instead of going negative.
        QTest::newRow("past the limit never negative") << 125.0 << std::optional<int>(0);
    }
    void warningAppearsTwentySecondsBeforeTheLimit()
    {
        QFETCH(double, elapsed);
        QFETCH(std::optional<int>, remaining);
        QCOMPARE(HomeViewModel::remainingWarningSeconds(elapsed), remaining);
    }

    void warningArrivesOnTheTwoThousandthTick()
    {
        // The clock sums 0.05 per tick; 2000 ticks must count as 100 s, not 99.99999….
        HomeViewModel model;
        model.start();
        for (int i = 0; i < 1999; ++i)
            model.tick(std::nullopt);
        // After 1999 ticks the clock reads 99.95 s, so there is still no warning.
        QCOMPARE(HomeViewModel::remainingWarningSeconds(model.recordingDuration()), std::nullopt);
        model.tick(std::nullopt);
        QCOMPARE(HomeViewModel::remainingWarningSeconds(model.recordingDuration()), std::optional<int>(20));
    }

    void timeFormat_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("negative") << -3.0 << "00:00";
        // Seconds are rounded to the nearest whole, with halves going up.
        QTest::newRow("half rounds up") << 0.5 << "00:01";
        QTest::newRow("just under half") << 1.49 << "00:01";
        // 59.5 rounds to 60, which carries into the minutes field.
        QTest::newRow("59.5 carries") << 59.5 << "01:00";
        QTest::newRow("limit") << 120.0 << "02:00";
        // Minutes do not wrap into hours: 3725 s is 62 min 5 s.
        QTest::newRow("minutes beyond 59") << 3725.0 << "62:05";
        // NaN, like a negative value, shows as 00:00.
        QTest::newRow("NaN") << double(std::nan("")) << "00:00";
    }
    void timeFormat()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(HomeViewModel::formatTime(seconds), text);
    }

    // Which transcripts the editor wraps anywhere (a long run without spaces).
    void longUnbrokenRun_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unbroken");
        const QString run400(400, u'a');
        QTest::newRow("empty") << QString() << false;
        // "lorem ipsum " is 12 characters, so 8400 copies make about 100k characters, and none of
        // the runs is long.
        QTest::newRow("100k characters of words") << QStringLiteral("lorem ipsum ").repeated(8400) << false;
        // A run has to be longer than 400 units, so exactly 400 does not count.
        QTest::newRow("400 in a row") << run400 << false;
        QTest::newRow("401 in a row") << run400 + u'b' << true;
        QTest::newRow("long run after words") << QStringLiteral("some words ") + run400 + u'b' << true;
        QTest::newRow("newline breaks a run") << run400 + u'\n' + run400 << false;
        QTest::newRow("tab breaks a run") << run400 + u'\t' + run400 << false;
        // U+3000 counts as whitespace too, not just ASCII spaces.
        QTest::newRow("ideographic space breaks a run") << run400 + QChar(0x3000) + run400 << false;
        // Each emoji is two UTF-16 units, so 201 of them make 402 units, which is more than 400.
        QTest::newRow("emoji run counts code units") << QStringLiteral("\U0001F600").repeated(201) << true;
    }
    void longUnbrokenRun()
    {
        QFETCH(QString, text);
        QFETCH(bool, unbroken);
        QCOMPARE(HomeViewModel::hasLongUnbrokenRun(text), unbroken);
    }

    void progressIsCapped()
    {
        // 60 gives 0.5, so full progress is reached at 120.
        QCOMPARE(HomeViewModel::progress(60), 0.5);
        // Values above the end and below zero are clamped into the 0 to 1 range.
        QCOMPARE(HomeViewModel::progress(130), 1.0);
        QCOMPARE(HomeViewModel::progress(-1), 0.0);
    }

    void pillsIconsAndRetry()
    {
        // When both flags are true the recording title wins, so the first flag takes priority.
        QCOMPARE(HomeViewModel::statePill(true, true).title, QStringLiteral("Recording"));
        QCOMPARE(HomeViewModel::statePill(false, true).title, QStringLiteral("Transcribing"));
        QCOMPARE(HomeViewModel::statePill(false, false).title, QStringLiteral("Ready"));
        QCOMPARE(HomeViewModel::autoPastePill(true).title, QStringLiteral("Auto-Paste On"));
        QCOMPARE(HomeViewModel::autoPastePill(false).title, QStringLiteral("Auto-Paste Off"));

        // A true first flag gives the waveform icon whatever the message kind; a true second flag
        // comes next; only when both are false does the message kind choose the icon.
        QCOMPARE(HomeViewModel::statusIcon(true, true, StatusMessageKind::error).symbol, QStringLiteral("waveform"));
        QCOMPARE(HomeViewModel::statusIcon(false, true, StatusMessageKind::error).symbol,
                 QStringLiteral("arrow.triangle.2.circlepath"));
        QCOMPARE(HomeViewModel::statusIcon(false, false, StatusMessageKind::info).symbol,
                 QStringLiteral("info.circle.fill"));
        QCOMPARE(HomeViewModel::statusIcon(false, false, StatusMessageKind::success).symbol,
                 QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(HomeViewModel::statusIcon(false, false, StatusMessageKind::warning).symbol,
                 QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(HomeViewModel::statusIcon(false, false, StatusMessageKind::error).symbol,
                 QStringLiteral("xmark.octagon.fill"));

        // Retry shows only when the first flag is true and the second is false.
        QVERIFY(HomeViewModel::isRetryVisible(true, false));
        QVERIFY(!HomeViewModel::isRetryVisible(true, true));
        QVERIFY(!HomeViewModel::isRetryVisible(false, false));
    }

    void previewLineAndCharacterCount()
    {
        // The line uses the file name only. The duration is cut down, not rounded, so 12.97 s
        // shows as 12s, and the size is given in raw bytes.
        QCOMPARE(HomeViewModel::previewLine(QUrl::fromLocalFile(QStringLiteral("/tmp/recording-AB.m4a")), 12.97, 98304),
                 QStringLiteral("recording-AB.m4a • 12s • 98304 bytes"));
        QCOMPARE(HomeViewModel::characterCount(QString()), 0);
        QCOMPARE(HomeViewModel::characterCount(QStringLiteral("héllo")), 5);
        // A flag is two code points, four UTF-16 units, one character.
        QCOMPARE(HomeViewModel::characterCount(QStringLiteral("ok 🇯🇵")), 4);
        // Each CJK ideograph counts as one character.
        QCOMPARE(HomeViewModel::characterCount(QStringLiteral("你好")), 2);
    }

    void waveformBars()
    {
        // 96 bars in 300 points: (300 - 1.5 × 95) / 96 wide; heights scale, never below 4.
        QList<double> levels(100, 0.5);
        // The last level is silent, so it checks both the minimum height and that the rightmost
        // bar shows the newest level.
        levels[99] = 0.0;
        const auto bars = WaveformView::bars(levels, 96, 300, 76);
        QCOMPARE(bars.size(), 96);
        // (300 - 142.5) / 96 = 1.640625 points per bar.
        QVERIFY(qAbs(bars[0].width - (300 - 1.5 * 95) / 96) < 1e-9);
        // A level of 0.5 times the 76-point height gives 38.
        QCOMPARE(bars[0].height, 38.0);
        // Only the last 96 of the 100 levels are drawn, so bar 95 is level 99.
        QCOMPARE(bars[95].height, 4.0);
        // Too narrow: each bar is still one point wide; fewer levels than bars draws what there is.
        QCOMPARE(WaveformView::bars(levels, 96, 50, 76)[0].width, 1.0);
        QCOMPARE(WaveformView::bars({0.2, 0.4}, 96, 100, 76).size(), 2);
        QVERIFY(WaveformView::bars({}, 96, 100, 76).isEmpty());
    }
};

// Runs the tests with a non-GUI application object, since nothing here needs a window.
QTEST_GUILESS_MAIN(TestHomeViewModel)
#include "tst_homeviewmodel.moc"
