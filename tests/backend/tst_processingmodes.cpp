/*
 * Checks the shared processing-mode catalogue. It must be one object whether first reached from
 * several threads at once or from the main thread, and it holds exactly two definitions in a fixed
 * order. Lookup matches ids exactly and falls back to the fast mode for anything else. Option
 * labels and display names follow the current language. Definitions compare and hash on every
 * field.
 */
#include "backend/ProcessingModeService.h"
#include "core/Localizer.h"
#include "support/TestSupport.h"

#include <QSet>

#include <array>
#include <thread>
#include <vector>

using namespace tindrel;

class TestProcessingModes : public QObject {
    Q_OBJECT
private slots:
    // optionLabels() switches to Japanese, so each test first returns to the language whose names
    // are compared here.
    void init() { Localizer::setLanguage(QStringLiteral("none")); }

    // Services on other threads read the catalogue too: the first calls, racing, still make
    // one catalogue, and every thread sees it whole.
    void everyThreadSeesTheOneCatalogue()
    {
        // Each thread writes only its own slot, and all threads are joined before any slot is
        // read.
        std::array<const ProcessingModeService *, 4> seen{};
        std::array<qsizetype, 4> sizes{};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&seen, &sizes, t] {
                seen[t] = &ProcessingModeService::shared();
                // Reading the size on the racing thread shows whether that thread saw the
                // catalogue complete.
                sizes[t] = seen[t]->models().size();
            });
        for (auto &thread : threads)
            thread.join();
        for (std::size_t t = 0; t < seen.size(); ++t) {
            // The address each thread got must be the one the main thread gets afterwards.
            QCOMPARE(seen[t], &ProcessingModeService::shared());
            QCOMPARE(sizes[t], 2);
        }
    }

    void catalogueIsFixedAndOrdered()
    {
        const auto &models = ProcessingModeService::shared().models();
        QCOMPARE(models.size(), 2);
        // The fields are id, translation key, default name and cost per second: 1 for fast, 3 for
        // high accuracy.
        QCOMPARE(models[0], (ProcessingModeDefinition{"fast", "processing_mode.fast", "Fast Mode", 1}));
        QCOMPARE(models[1],
                 (ProcessingModeDefinition{"high_accuracy", "processing_mode.high_accuracy", "High Accuracy Mode", 3}));
    }

    void lookupIsExactAndFallsBackToFast_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("name");
        QTest::newRow("fast") << "fast" << true << "fast"
                              << "Fast Mode";
        QTest::newRow("high accuracy") << "high_accuracy" << true << "high_accuracy"
                                       << "High Accuracy Mode";
        // "Fast", "" and " fast" are all invalid: lookup neither folds case nor trims. Every
        // invalid id resolves to the fast definition and its name.
        QTest::newRow("capital F") << "Fast" << false << "fast"
                                   << "Fast Mode";
        QTest::newRow("empty") << "" << false << "fast"
                               << "Fast Mode";
        QTest::newRow("unknown from statistics") << "turbo" << false << "fast"
                                                 << "Fast Mode";
        QTest::newRow("padded") << " fast" << false << "fast"
                                << "Fast Mode";
    }
    void lookupIsExactAndFallsBackToFast()
    {
        QFETCH(QString, mode);
        QFETCH(bool, valid);
        QFETCH(QString, resolved);
        QFETCH(QString, name);
        const auto &service = ProcessingModeService::shared();
        QCOMPARE(service.isValid(mode), valid);
        QCOMPARE(service.definition(mode).id, resolved);
        QCOMPARE(service.displayName(mode), name);
    }

    void optionLabels()
    {
        const auto &service = ProcessingModeService::shared();
        QCOMPARE(service.optionLabel(service.definition("fast")), QString::fromUtf8("Fast Mode \u00b7 1 credit/sec"));
        QCOMPARE(service.optionLabel(service.definition("high_accuracy")),
                 QString::fromUtf8("High Accuracy Mode \u00b7 Pro \u00b7 3 credits/sec"));
        // Any definition other than high accuracy gets the fast label.
        QCOMPARE(service.optionLabel({"other", "k", "Other", 2}), QString::fromUtf8("Fast Mode \u00b7 1 credit/sec"));
        // displayName("") falls back to fast and then takes the Japanese text.
        Localizer::setLanguage(QStringLiteral("ja"));
        QCOMPARE(service.displayName(""), QStringLiteral("高速モード"));
    }

    void equalityAndHashCoverAllFields()
    {
        const ProcessingModeDefinition base{"fast", "processing_mode.fast", "Fast Mode", 1};
        auto cost = base;
        cost.costPerSecond = 2;
        auto name = base;
        name.defaultName = "Quick";
        // Changing only the cost or only the default name makes a definition unequal to base.
        QVERIFY(base != cost);
        QVERIFY(base != name);
        // Four inserts with base repeated leave 3 entries, so the hash separates the two changed
        // copies and merges the duplicate.
        QSet<ProcessingModeDefinition> set{base, cost, name, base};
        QCOMPARE(set.size(), 3);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestProcessingModes)
#include "tst_processingmodes.moc"
