// The preview player on the test script's PulseAudio with short files made by our own writer.
#include "capture/AacFileWriter.h"
#include "capture/PlaybackService.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>
#include <vector>

using namespace tindrel;

namespace {

// Writes a 330 Hz sine at amplitude 8000 (about a quarter of the 16-bit range) through the app's
// own AAC writer; 1.0 s gives sampleRate samples.
QString writeTone(const QString &path, double seconds)
{
    std::vector<qint16> samples(static_cast<size_t>(seconds * AacFileWriter::sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(2 * std::numbers::pi * 330 * static_cast<double>(i) / 44100));
    AacFileWriter writer;
    writer.open(path);
    writer.write(samples.data(), static_cast<qsizetype>(samples.size()));
    writer.finish();
    return path;
}

// Runs the load coroutine to completion and prints its error text, so a failing
// QVERIFY(loaded(...)) shows why it failed.
bool loaded(PlaybackService &player, const QString &path)
{
    const auto outcome = test::run(player.load(QUrl::fromLocalFile(path)));
    if (outcome.error)
        qWarning("%s", qPrintable(test::errorText(outcome)));
    return !outcome.error;
}

} // namespace

class TestPlayback : public QObject {
    Q_OBJECT
private:
    // Holds both tone files for the whole test case and removes them when the object is destroyed.
    QTemporaryDir m_dir;
    QString m_short;
    QString m_long;

private slots:
    void initTestCase()
    {
        // Made once: the 1 s file for playing to the end, the 3 s file so that seeks and pauses
        // stay inside it.
        m_short = writeTone(m_dir.filePath(QStringLiteral("short.m4a")), 1.0);
        m_long = writeTone(m_dir.filePath(QStringLiteral("long.m4a")), 3.0);
    }

    void playsToTheEnd()
    {
        PlaybackService player;
        player.play(); // nothing loaded: nothing happens
        QVERIFY(!player.isPlaying());

        QVERIFY(loaded(player, m_short));
        QVERIFY(player.isLoaded());
        // Allows 0.1 s either way around the 1.0 s that was written, and prints the actual
        // duration on failure.
        QVERIFY2(std::abs(player.duration() - 1.0) < 0.1, qPrintable(QString::number(player.duration())));
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(!player.isPlaying());

        QSignalSpy progress(&player, &PlaybackService::currentTimeChanged);
        player.play();
        QVERIFY(player.isPlaying());
        // Polls for up to 5 s, well beyond the 1 s file, until playback ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 5000);
        // At 0.2 s per tick, 1 s of play gives about five ticks; two is the floor that proves the
        // timer ran.
        QVERIFY(progress.count() >= 2); // the 0.2 s timer ran while playing
        QVERIFY(player.isLoaded());
        // The last tick's position (the null sink of the test script buffers ahead, so it may
        // trail the end).
        QVERIFY2(player.currentTime() > 0 && player.currentTime() <= player.duration(),
                 qPrintable(QString::number(player.currentTime())));
        // The timer stopped with playback: the position no longer moves.
        const qsizetype ticks = progress.count();
        // Half a second covers more than two ticks, so a timer still running would raise the
        // count.
        QTest::qWait(500);
        QCOMPARE(progress.count(), ticks);
    }

    void seekClampsToTheFile_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expected"); // negative: the file's duration
        QTest::newRow("inside") << 1.25 << 1.25;
        QTest::newRow("before the start") << -3.0 << 0.0;
        // 99 clamps to the duration, which the row marks with -1 because it is only known after
        // loading.
        QTest::newRow("past the end") << 99.0 << -1.0;
    }

    void seekClampsToTheFile()
    {
        QFETCH(double, target);
        QFETCH(double, expected);
        PlaybackService player;
        player.seek(1.0); // nothing loaded: nothing happens
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(loaded(player, m_long));
        player.seek(target);
        // -3 becomes 0.0, 1.25 stays as it is, and 99 becomes the loaded duration of about 3 s.
        QCOMPARE(player.currentTime(), expected < 0 ? player.duration() : expected);
    }

    void pauseAndResume()
    {
        PlaybackService player;
        QVERIFY(loaded(player, m_long));
        player.togglePlayback();
        QVERIFY(player.isPlaying());
        // About 0.6 s of play; the range 0.1 to 1.5 s checked below allows for start-up delay and
        // buffering.
        QTest::qWait(600);
        player.togglePlayback();
        QVERIFY(!player.isPlaying());
        const double paused = player.currentTime();
        QVERIFY2(paused > 0.1 && paused < 1.5, qPrintable(QString::number(paused)));
        QTest::qWait(400);
        // The position must be unchanged exactly, not just close, after 0.4 s paused.
        QCOMPARE(player.currentTime(), paused);
    }

    void loadWhilePlayingStartsOverPaused()
    {
        PlaybackService player;
        QVERIFY(loaded(player, m_long));
        player.play();
        QTest::qWait(500);
        // Loading over a playing file stops playback, resets the position to 0 and takes the new
        // file's duration.
        QVERIFY(loaded(player, m_short));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(std::abs(player.duration() - 1.0) < 0.1);
    }

    void loadOfAMissingFileThrowsAndStaysEmpty_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "missing.m4a" << QByteArray();
        QTest::newRow("not audio") << "garbage.m4a" << QByteArray("this is not an audio file");
    }

    void loadOfAMissingFileThrowsAndStaysEmpty()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(name);
        // Empty content means no file is written, which gives the missing-file row.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        PlaybackService player;
        // A file is loaded first, so the test shows that a failed load also drops the earlier
        // file, not only that the player starts empty.
        QVERIFY(loaded(player, m_short));
        const auto outcome = test::run(player.load(QUrl::fromLocalFile(path)));
        QVERIFY(outcome.error);
        QVERIFY(!player.isLoaded());
        QCOMPARE(player.duration(), 0.0);
        // With nothing loaded after the failure, play does nothing.
        player.play();
        QVERIFY(!player.isPlaying());
    }
};

TINDREL_TEST_MAIN(TestPlayback)
#include "tst_playback.moc"
