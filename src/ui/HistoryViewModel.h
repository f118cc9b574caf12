#pragma once

#include "core/TaskScope.h"
#include "history/HistoryItem.h"
#include "history/HistoryResponse.h"
#include "history/PageInfo.h"
#include "history/RealtimeServiceProtocol.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tindrel {

class AppState;
class HistoryService;

// The history workspace's state and decisions: the page of records with its filters, the
// new-record notices (live from the watcher, or on demand), copy, link renewal and deletion
// with confirmation. Every backend call is its own task; overlapping loads are not cancelled
// and the one that finishes last wins. Main thread only.
class HistoryViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int toastMilliseconds = 1600;
    static constexpr qsizetype deletionPreviewLength = 160;
    // A card shows at most this many characters of a text, then "…": laying out a text of a
    // megabyte froze the window for seconds, and the longest capture gives a few thousand.
    // Copy still takes the whole text.
    static constexpr qsizetype rowTextLimit = 5'000;
    // Live notices are acted on once per burst: when none came for this long.
    static constexpr int burstQuietMilliseconds = 100;

    // The services the screen talks to; empty members get the application's own.
    struct Dependencies {
        HistoryService *history = nullptr;
        RealtimeServiceProtocol *realtime = nullptr;
        // The signed-in user's identifier as the backend client's session has it.
        std::function<QCoro::Task<QString>()> currentUserId;
        // The "-uiTestingSkipAuth" mode: the list stays empty and nothing is requested.
        bool uiTesting = false;
    };

    explicit HistoryViewModel(AppState &state, QObject *parent = nullptr);
    HistoryViewModel(AppState &state, Dependencies dependencies, QObject *parent = nullptr);
    ~HistoryViewModel() override;

    const QList<HistoryItem> &items() const { return m_items; }
    const std::optional<PageInfo> &pageInfo() const { return m_pageInfo; }
    qint64 page() const { return m_page; }
    const QString &keyword() const { return m_keyword; }
    const std::optional<QDate> &startDate() const { return m_startDate; }
    const std::optional<QDate> &endDate() const { return m_endDate; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &toast() const { return m_toast; }
    bool filtersExpanded() const { return m_filtersExpanded; }
    const std::optional<QString> &lastSeenCreatedAt() const { return m_lastSeenCreatedAt; }
    qint64 newRecordsCount() const { return m_newRecordsCount; }
    bool hasNewRecords() const { return m_hasNewRecords; }
    const std::optional<HistoryItem> &pendingDeletion() const { return m_pendingDeletion; }
    // Moves on whenever `items` changes, so the screen rebuilds its rows only then.
    quint64 itemsRevision() const { return m_itemsRevision; }

    // ---- Screen lifecycle ----
    // Shown: the first page, then the live watch.
    void appear();
    // Hidden: the watch ends.
    void disappear();

    // ---- Filters and pages ----
    void setKeyword(const QString &keyword);
    void setStartDate(std::optional<QDate> date);
    void setEndDate(std::optional<QDate> date);
    void toggleFilters();
    void apply();
    void clearFilters();
    void previousPage();
    void nextPage();
    bool canGoBack() const { return !m_loading && m_page >= 2; }
    bool canGoForward() const { return !m_loading && m_pageInfo && m_pageInfo->hasNextPage; }
    QString pageText() const;

    // ---- New records ----
    void refreshNow();
    QCoro::Task<void> checkForNewRecords();
    // What the watcher's handler does with one inserted row (public for the tests' watcher):
    // counted now, acted on with the rest of its burst (copy the newest text, raise the
    // count, reload page 1).
    void receiveInsert(const std::optional<QString> &text);

    // ---- Row actions ----
    void copy(const HistoryItem &item);
    QCoro::Task<void> renewAudioLink(HistoryItem item);
    // A fresh playable link for a stored audio location (the player asks before it plays).
    QCoro::Task<QString> playableLink(QString storedAudioUrl);
    void requestDeletion(const HistoryItem &item);
    void cancelDeletion();
    QCoro::Task<void> confirmDeletion();

    // Shows a state without a backend (screenshots and previews of the screen).
    struct Preview {
        QList<HistoryItem> items;
        std::optional<PageInfo> pageInfo;
        bool loading = false;
        std::optional<QString> error;
        qint64 newRecordsCount = 0;
        std::optional<QString> toast;
        bool filtersExpanded = false;
    };
    void showPreview(const Preview &preview);

    // One load; `resetPage` goes back to page 1 first. Does nothing when signed out or in
    // the UI-testing mode.
    QCoro::Task<void> load(bool resetPage);

    // ---- Texts and row decisions ----
    static bool canCopy(const HistoryItem &item);
    static bool hasAudio(const HistoryItem &item);
    // What the card shows: the display text (cut after `rowTextLimit` characters, never
    // inside one as read), or the notice for an empty one.
    static QString rowText(const HistoryItem &item);
    static QString durationText(qint64 seconds);
    // The medium date and short time of the active language for an internet date-time
    // without fractional seconds; anything else as received.
    static QString creationTimeText(const QString &createdAt);
    static QString deletionMessage(const HistoryItem &item);
    // The active language's locale and its medium date pattern (the date fields use them too).
    static QLocale displayLocale();
    static QString mediumDatePattern();
    // Start of the day / 23:59:59 of the day in local time, as UTC internet date-times.
    static QString startTimeText(const QDate &date);
    static QString endTimeText(const QDate &date);

signals:
    void changed();
    // One record was replaced in place (its renewed audio link); `items` kept its order.
    void itemUpdated(qint64 id);

private:
    QCoro::Task<void> fetchPage(bool resetPage, bool updateLastSeen);
    QCoro::Task<HistoryResponse> requestPage(qint64 pageSize, qint64 page, std::optional<QString> keyword,
                                             std::optional<QString> startTime, std::optional<QString> endTime);
    QCoro::Task<void> sendDeletion(qint64 recordId);
    QCoro::Task<void> startWatching();
    void startLoad(bool resetPage);
    void setHasNewRecords(bool value);
    void actOnBurst();
    void reloadForNewRecords();
    QCoro::Task<void> runNewRecordsReloads();
    void showToast(const QString &text);
    void setItems(QList<HistoryItem> items);

    AppState &m_state;
    std::unique_ptr<HistoryService> m_ownHistory;
    std::unique_ptr<RealtimeServiceProtocol> m_ownRealtime;
    HistoryService *m_history;
    RealtimeServiceProtocol *m_realtime;
    std::function<QCoro::Task<QString>()> m_currentUserId;
    bool m_uiTesting;

    QList<HistoryItem> m_items;
    std::optional<PageInfo> m_pageInfo;
    qint64 m_page = 1;
    QString m_keyword;
    std::optional<QDate> m_startDate;
    std::optional<QDate> m_endDate;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_toast;
    bool m_filtersExpanded = false;
    std::optional<QString> m_lastSeenCreatedAt;
    qint64 m_newRecordsCount = 0;
    bool m_hasNewRecords = false;
    std::optional<HistoryItem> m_pendingDeletion;
    quint64 m_itemsRevision = 0;

    // The live notices not acted on yet.
    struct Burst {
        qint64 count = 0;
        std::optional<QString> text; // the newest non-empty one
    };
    Burst m_burst;
    QTimer m_burstQuiet;
    struct {
        bool running = false;
        bool pending = false;
    } m_newRecordsReload;
    TaskScope m_scope{QStringLiteral("HistoryView")};
};

} // namespace tindrel
