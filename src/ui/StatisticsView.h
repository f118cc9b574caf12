#pragma once

#include "ui/StatisticsViewModel.h"

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tindrel {

class AppState;
class SorvelMacButton;
class SorvelMacInfoPill;
class ToggleSwitch;

// The statistics tab: the window buttons and trend switch, then the overview line, four
// metric cards, the success-rate gauge, the mode mix and the daily charts of the last
// accepted reply. Loads when shown; the decisions are the view-model's.
class StatisticsView : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsView(AppState &state, QWidget *parent = nullptr);
    StatisticsView(AppState &state, StatisticsServiceProtocol &service, QWidget *parent = nullptr);

    StatisticsViewModel &viewModel() { return *m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildResults();
    QWidget *buildOverview(const UserStatistics &stats);
    QWidget *buildHealthAndModes(const UserStatistics &stats);
    QWidget *buildTrends();

    StatisticsViewModel *m_model;
    bool m_loadedOnce = false;
    SorvelMacInfoPill *m_trendsPill = nullptr;
    QList<SorvelMacButton *> m_rangeButtons;
    ToggleSwitch *m_trendsSwitch = nullptr;
    QWidget *m_loadingCard = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_results = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    // What the results block shows, so unrelated changes do not rebuild it.
    quint64 m_shownRevision = 0;
    bool m_shownTrends = true;
};

} // namespace tindrel
