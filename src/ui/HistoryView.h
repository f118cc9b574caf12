#pragma once

#include "ui/HistoryViewModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tindrel {

class AppState;
class HistoryAudioPlayerView;
class SorvelMacButton;
class SorvelMacInfoPill;
class SorvelMacModalBackdrop;
class ToggleSwitch;

// The history tab: filters, one page of record cards (text, time, duration, copy, link
// renewal, delete, the audio player), the pager, the new-record notices, the toast and the
// delete confirmation. Loads and starts the live watch when shown; the decisions are the
// view-model's.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(AppState &state, bool uiTesting = false, QWidget *parent = nullptr);
    HistoryView(AppState &state, HistoryViewModel::Dependencies dependencies, QWidget *parent = nullptr);
    ~HistoryView() override;

    HistoryViewModel &viewModel() { return *m_model; }
    // The player of the record with this id, if its card shows one.
    HistoryAudioPlayerView *playerFor(qint64 id) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildRows();
    QWidget *buildRow(const HistoryItem &item);
    void refreshDeletionPanel();
    void placeToast();

    AppState &m_state;
    HistoryViewModel *m_model;
    bool m_appeared = false;
    quint64 m_shownRevision = ~quint64(0);
    double m_shownFontSize = -1;

    SorvelMacInfoPill *m_syncingPill = nullptr;
    SorvelMacInfoPill *m_newPill = nullptr;
    SorvelMacButton *m_filterToggle = nullptr;
    SorvelMacButton *m_checkNew = nullptr;
    QWidget *m_filters = nullptr;
    QLineEdit *m_keyword = nullptr;
    QDateEdit *m_startDate = nullptr;
    QDateEdit *m_endDate = nullptr;
    SorvelMacButton *m_apply = nullptr;
    ToggleSwitch *m_showDeleted = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_loadingCard = nullptr;
    QWidget *m_emptyCard = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QHash<qint64, HistoryAudioPlayerView *> m_players;
    SorvelMacButton *m_previous = nullptr;
    SorvelMacButton *m_next = nullptr;
    QLabel *m_pageText = nullptr;
    QLabel *m_toast = nullptr;
    QPointer<SorvelMacModalBackdrop> m_deletionPanel;
};

} // namespace tindrel
