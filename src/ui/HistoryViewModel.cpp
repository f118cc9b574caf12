/*
 * Holds the history screen's state and runs its backend work as coroutines on one TaskScope. Loads
 * go through requestPage, which first awaits an authorized token; they store items, page info or
 * an error and emit changed() both before and after the request so the view can redraw. Live
 * inserts from the realtime watcher are counted into a burst, and a single-shot quiet timer turns
 * each burst into one clipboard copy, a raised count and, on page 1, a reload loop that merges
 * overlapping requests. Row actions update the items in place or refetch the page. Static helpers
 * format row text, dates and durations for the active language, and turn filter dates into UTC
 * strings.
 */
#include "ui/HistoryViewModel.h"

#include "app/AppState.h"
#include "backend/ErrorReport.h"
#include "backend/SupabaseProvider.h"
#include "capture/ClipboardService.h"
#include "capture/CopyableText.h"
#include "core/AsyncSupport.h"
#include "core/CancellationToken.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "supabase/SupabaseClient.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace tindrel {

namespace {

// Asks the backend client for its current session and yields that session's user id; the
// constructor uses it when the dependencies give no currentUserId.
QCoro::Task<QString> sessionUserId()
{
    const supabase::Session session = co_await SupabaseProvider::shared().client().auth().fetchCurrentSession();
    co_return session.user.id;
}

// An already-finished task: the watcher's handler must return a task, but its work here is done
// synchronously before returning.
QCoro::Task<void> finished() { co_return; }

// Whitespace-only text means no keyword filter, e.g. "  " gives nullopt and " foo " gives "foo".
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Converts to UTC and writes seconds with a literal Z and no fraction, e.g. local midnight at
// UTC+2 becomes 22:00:00Z of the previous day.
QString utcText(const QDateTime &moment) { return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

} // namespace

HistoryViewModel::HistoryViewModel(AppState &state, QObject *parent) : HistoryViewModel(state, Dependencies{}, parent)
{}

// Each null service is replaced by an owned instance, so m_history and m_realtime are never null
// afterwards; a borrowed service is only pointed to, and its lifetime is the caller's.
HistoryViewModel::HistoryViewModel(AppState &state, Dependencies dependencies, QObject *parent)
    : QObject(parent), m_state(state), m_history(dependencies.history), m_realtime(dependencies.realtime),
      m_currentUserId(std::move(dependencies.currentUserId)), m_uiTesting(dependencies.uiTesting)
{
    if (!m_history) {
        m_ownHistory = std::make_unique<HistoryService>();
        m_history = m_ownHistory.get();
    }
    if (!m_realtime) {
        m_ownRealtime = std::make_unique<RealtimeService>();
        m_realtime = m_ownRealtime.get();
    }
    if (!m_currentUserId)
        m_currentUserId = sessionUserId;
    // Single-shot and restarted by every notice, so it fires once, burstQuietMilliseconds after
    // the last notice of a burst.
    m_burstQuiet.setSingleShot(true);
    m_burstQuiet.setInterval(burstQuietMilliseconds);
    connect(&m_burstQuiet, &QTimer::timeout, this, &HistoryViewModel::actOnBurst);
    // Switching deleted records on or off refetches from page 1, because the page numbers belong
    // to the other filter.
    connect(&state, &AppState::showDeletedRecordsChanged, this, [this] { startLoad(true); });
}

HistoryViewModel::~HistoryViewModel()
{
    // The application's own watcher ends with its owner; a borrowed one is told to stop.
    if (!m_ownRealtime)
        detachTask(u"HistoryView", m_realtime->stopWatching());
}

// ---- Lifecycle ----

void HistoryViewModel::appear()
{
    // The load starts before the watch, so the page fills even when the watch cannot start; signed
    // out or in UI-testing mode only the (no-op) load runs.
    startLoad(true);
    if (m_state.accessToken().isEmpty() || m_uiTesting)
        return;
    m_scope.start(startWatching());
}

void HistoryViewModel::disappear() { detachTask(u"HistoryView", m_realtime->stopWatching()); }

QCoro::Task<void> HistoryViewModel::startWatching()
{
    // If the user id cannot be fetched, the failure is only logged and no watch runs; nothing is
    // shown on screen.
    const Outcome<QString> userId = co_await m_scope.outcome(m_currentUserId());
    if (!userId.value) {
        logLine(u"HistoryView",
                QStringLiteral("Failed to start Realtime: ") + ErrorReport::of(userId.failure).description);
        co_return;
    }
    // The handler runs on the main thread between the watcher's awaits; the watcher may outlive
    // a closed screen by one event.
    const auto receive = m_scope.bind([this](const std::optional<QString> &text) { receiveInsert(text); });
    // The user id is upper-cased before it reaches the watcher, and each notice goes through the
    // scope-bound receive rather than to this object directly.
    co_await m_scope.guard(m_realtime->startWatching(userId.value->toUpper(), [receive](std::optional<QString> text) {
        receive(text);
        return finished();
    }));
}

void HistoryViewModel::receiveInsert(const std::optional<QString> &text)
{
    // Notices come in bursts (a server may send thousands at once): they are counted here and
    // acted on once, when the burst is over.
    ++m_burst.count;
    // Only a non-empty text replaces the kept one, e.g. notices "a", none and "" leave text "a"
    // with a count of 3.
    if (text && !text->isEmpty())
        m_burst.text = *text;
    m_burstQuiet.start();
}

void HistoryViewModel::actOnBurst()
{
    // Taking and clearing the burst in one step means notices arriving later start a new burst; a
    // timeout with nothing counted does nothing.
    const Burst burst = std::exchange(m_burst, {});
    if (burst.count == 0)
        return;
    // The newest record's text, as one copy; a server's text is made safe to paste first.
    if (burst.text)
        m_state.clipboard().copy(copyableText(*burst.text));
    // Counts add up across bursts until something resets them, e.g. bursts of 3 and 2 give 5.
    m_newRecordsCount += burst.count;
    setHasNewRecords(true);
    emit changed();
}

void HistoryViewModel::setHasNewRecords(bool value)
{
    // Only the false-to-true edge on page 1 reloads, and the flag drops at once so the next burst
    // can reload again; off page 1 the flag stays raised, and later bursts find no rising edge.
    const bool rising = value && !m_hasNewRecords;
    m_hasNewRecords = value;
    if (rising && m_page == 1) {
        reloadForNewRecords();
        m_hasNewRecords = false;
    }
}

void HistoryViewModel::reloadForNewRecords()
{
    // One reload running and at most one waiting: the waiting one sees every record that came
    // meanwhile.
    if (m_newRecordsReload.running) {
        m_newRecordsReload.pending = true;
        return;
    }
    m_scope.start(runNewRecordsReloads());
}

QCoro::Task<void> HistoryViewModel::runNewRecordsReloads()
{
    m_newRecordsReload.running = true;
    // pending is cleared before each pass, so a reload request arriving during a load sets it
    // again and causes exactly one more pass; running stays true across passes so no second loop
    // starts.
    do {
        m_newRecordsReload.pending = false;
        // load(false) keeps the current page, which is 1 here, and moves the last-seen mark.
        co_await m_scope.guard(load(false));
    } while (m_newRecordsReload.pending);
    m_newRecordsReload.running = false;
}

// ---- Loading ----

void HistoryViewModel::startLoad(bool resetPage) { m_scope.start(load(resetPage)); }

QCoro::Task<void> HistoryViewModel::load(bool resetPage)
{
    // Returns before loading or error are touched, so the screen keeps what it already shows.
    if (m_state.accessToken().isEmpty() || m_uiTesting)
        co_return;
    co_await fetchPage(resetPage, true);
}

// A cancelled request returns without clearing loading or emitting again; any other failure
// becomes the error text and leaves the current items in place.
QCoro::Task<void> HistoryViewModel::fetchPage(bool resetPage, bool updateLastSeen)
{
    if (resetPage)
        m_page = 1;
    m_loading = true;
    m_error.reset();
    emit changed();

    // A filter date is sent only when set: the start date as the start of its day, the end date as
    // 23:59:59 of its day.
    const std::optional<QString> start =
        m_startDate ? std::optional<QString>(startTimeText(*m_startDate)) : std::nullopt;
    const std::optional<QString> end = m_endDate ? std::optional<QString>(endTimeText(*m_endDate)) : std::nullopt;
    Outcome<HistoryResponse> reply =
        co_await m_scope.outcome(requestPage(m_state.historyPageSize(), m_page, trimmedOrNone(m_keyword), start, end));
    const ErrorReport failure = ErrorReport::of(reply.failure, localized("error.history.unavailable"));
    if (reply.failure && failure.isCancellation())
        co_return;
    if (auto &value = reply.value) {
        m_pageInfo = value->pageInfo;
        // The last-seen mark comes only from page 1 of a load that asks for it, as the first
        // item's created_at; checkForNewRecords compares against it, and the refetch after a
        // deletion leaves it alone.
        if (updateLastSeen && m_page == 1 && !value->data.isEmpty())
            m_lastSeenCreatedAt = value->data.first().created_at;
        setItems(std::move(value->data));
    } else {
        m_error = failure.description;
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<HistoryResponse> HistoryViewModel::requestPage(qint64 pageSize, qint64 page, std::optional<QString> keyword,
                                                           std::optional<QString> startTime,
                                                           std::optional<QString> endTime)
{
    // The token is awaited first, so a refreshed token is used for this request.
    const QString token = co_await m_scope.guard(m_state.authorizedAccessToken());
    co_return co_await m_history->fetchHistory(m_state.supabaseURL(), m_state.supabaseAnonKey(), token, pageSize, page,
                                               std::move(keyword), std::move(startTime), std::move(endTime),
                                               m_state.showDeletedRecords());
}

QCoro::Task<void> HistoryViewModel::sendDeletion(qint64 recordId)
{
    const QString token = co_await m_scope.guard(m_state.authorizedAccessToken());
    co_await m_history->deleteTranscription(m_state.supabaseURL(), m_state.supabaseAnonKey(), token, recordId);
}

void HistoryViewModel::setItems(QList<HistoryItem> items)
{
    // The revision moves on every assignment, even when the new list equals the old one.
    m_items = std::move(items);
    ++m_itemsRevision;
}

void HistoryViewModel::showPreview(const Preview &preview)
{
    setItems(preview.items);
    m_pageInfo = preview.pageInfo;
    // Without page info the page falls back to 1; no backend call is made anywhere in a preview.
    m_page = preview.pageInfo ? preview.pageInfo->currentPage : 1;
    m_loading = preview.loading;
    m_error = preview.error;
    m_newRecordsCount = preview.newRecordsCount;
    m_toast = preview.toast;
    m_filtersExpanded = preview.filtersExpanded;
    emit changed();
}

// ---- Filters and pages ----

void HistoryViewModel::setKeyword(const QString &keyword)
{
    m_keyword = keyword;
    emit changed();
}

void HistoryViewModel::setStartDate(std::optional<QDate> date)
{
    m_startDate = date;
    emit changed();
}

void HistoryViewModel::setEndDate(std::optional<QDate> date)
{
    m_endDate = date;
    emit changed();
}

void HistoryViewModel::toggleFilters()
{
    m_filtersExpanded = !m_filtersExpanded;
    emit changed();
}

void HistoryViewModel::apply() { startLoad(true); }

void HistoryViewModel::clearFilters()
{
    m_keyword.clear();
    m_startDate.reset();
    m_endDate.reset();
    emit changed();
    startLoad(true);
}

void HistoryViewModel::previousPage()
{
    // Page 1 is the floor; the view also disables the button through canGoBack.
    if (m_page < 2)
        return;
    --m_page;
    startLoad(false);
}

void HistoryViewModel::nextPage()
{
    // Moves forward only when the last reply said a next page exists.
    if (!m_pageInfo || !m_pageInfo->hasNextPage)
        return;
    ++m_page;
    startLoad(false);
}

QString HistoryViewModel::pageText() const
{
    // Before any reply, this shows the requested page with a total of 1.
    const qint64 current = m_pageInfo ? m_pageInfo->currentPage : m_page;
    const qint64 total = m_pageInfo ? m_pageInfo->totalPages : 1;
    return localizedFormat("history.page_info", {}, {}, {current, total});
}

// ---- New records ----

void HistoryViewModel::refreshNow()
{
    // The count is cleared right after the load starts, without waiting for the load to finish.
    m_page = 1;
    startLoad(true);
    m_newRecordsCount = 0;
    emit changed();
}

QCoro::Task<void> HistoryViewModel::checkForNewRecords()
{
    if (m_state.accessToken().isEmpty())
        co_return;
    // Asks for page 1 with no filters and at least five rows, whatever the current filters, so new
    // records are found even when they are filtered out of view.
    const Outcome<HistoryResponse> reply = co_await m_scope.outcome(
        requestPage(std::max<qint64>(m_state.historyPageSize(), 5), 1, std::nullopt, std::nullopt, std::nullopt));
    if (!reply.value) {
        const ErrorReport failure = ErrorReport::of(reply.failure, localized("error.history.unavailable"));
        if (failure.isCancellation())
            co_return;
        m_error = failure.description;
        emit changed();
        co_return;
    }
    const QList<HistoryItem> &newest = reply.value->data;
    if (newest.isEmpty())
        co_return;
    // The first check only sets a baseline: the newest row becomes the last-seen mark and nothing
    // counts as new.
    if (!m_lastSeenCreatedAt) {
        m_lastSeenCreatedAt = newest.first().created_at;
        m_newRecordsCount = 0;
    } else if (newest.first().created_at > *m_lastSeenCreatedAt) {
        // Rows come newest first and created_at values are compared as text, so counting stops at
        // the first row that is not newer, e.g. last seen 10:00:00Z with rows 10:00:30Z,
        // 10:00:20Z, 10:00:00Z counts 2; at most one page of rows can count.
        qint64 count = 0;
        for (const HistoryItem &item : newest) {
            if (!(item.created_at > *m_lastSeenCreatedAt))
                break;
            ++count;
        }
        m_newRecordsCount = count;
    } else {
        // Nothing newer: the count clears and a toast says so.
        m_newRecordsCount = 0;
        showToast(localized("message.toast.no_new_records"));
    }
    emit changed();
}

// ---- Row actions ----

void HistoryViewModel::copy(const HistoryItem &item)
{
    // Rows whose text is deleted or empty copy nothing and show no toast.
    if (!canCopy(item))
        return;
    m_state.clipboard().copy(item.displayText());
    showToast(localized("message.toast.copied"));
}

QCoro::Task<void> HistoryViewModel::renewAudioLink(HistoryItem item)
{
    // A missing audio location is requested as an empty string.
    const Outcome<QString> link =
        co_await m_scope.outcome(m_history->presignedAudioURL(item.audio_url.value_or(QString())));
    if (!link.value) {
        const ErrorReport failure = ErrorReport::of(link.failure, localized("error.history.unavailable"));
        if (failure.isCancellation())
            co_return;
        m_error = failure.description;
        emit changed();
        co_return;
    }
    // The row is looked up by id in the current items, since the page may have changed during the
    // await; if it is gone, only the toast shows.
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [&](const HistoryItem &row) { return row.id == item.id; });
    if (found != m_items.end()) {
        // Replaced in place without a revision bump, so the view can update that one card through
        // itemUpdated instead of rebuilding every row.
        found->audio_url = *link.value;
        emit itemUpdated(item.id);
    }
    showToast(localized("message.toast.audio_refreshed"));
}

QCoro::Task<QString> HistoryViewModel::playableLink(QString storedAudioUrl)
{
    co_return co_await m_history->presignedAudioURL(std::move(storedAudioUrl));
}

void HistoryViewModel::requestDeletion(const HistoryItem &item)
{
    m_pendingDeletion = item;
    emit changed();
}

void HistoryViewModel::cancelDeletion()
{
    m_pendingDeletion.reset();
    emit changed();
}

QCoro::Task<void> HistoryViewModel::confirmDeletion()
{
    if (!m_pendingDeletion)
        co_return;
    // The item is copied and the pending deletion is cleared before the await, so the dialog
    // closes at once and a second confirm finds nothing to delete.
    const HistoryItem item = *m_pendingDeletion;
    m_pendingDeletion.reset();
    emit changed();

    const Outcome<void> deletion = co_await m_scope.outcome(sendDeletion(item.id));
    if (deletion.failure) {
        const ErrorReport failure = ErrorReport::of(deletion.failure, localized("error.history.unavailable"));
        if (failure.isCancellation())
            co_return;
        m_error = failure.description;
        emit changed();
        co_return;
    }
    // The row leaves the list locally first, so it disappears before the page is refetched; the
    // refetch leaves the last-seen mark unchanged.
    QList<HistoryItem> remaining = m_items;
    remaining.removeIf([&](const HistoryItem &row) { return row.id == item.id; });
    setItems(std::move(remaining));
    showToast(localized("message.toast.deleted"));
    co_await fetchPage(false, false);
}

void HistoryViewModel::showToast(const QString &text)
{
    m_toast = text;
    emit changed();
    // Each toast clears whatever shows when its own time is up.
    QTimer::singleShot(toastMilliseconds, this, [this] {
        m_toast.reset();
        emit changed();
    });
}

// ---- Texts and row decisions ----

bool HistoryViewModel::canCopy(const HistoryItem &item)
{
    // Copyable only when the text has no deletion time and is present and non-empty.
    return !item.text_deleted_at && item.text && !item.text->isEmpty();
}

bool HistoryViewModel::hasAudio(const HistoryItem &item) { return item.audio_url && !item.audio_url->isEmpty(); }

QString HistoryViewModel::rowText(const HistoryItem &item)
{
    const QString text = item.displayText();
    if (text.isEmpty())
        return localized("No transcript text saved");
    if (text.size() <= rowTextLimit)
        return text;
    // Over the limit, the cut moves back to a grapheme boundary, e.g. with a two-unit emoji at
    // units 4,999 and 5,000 the row keeps 4,999 units and then the ellipsis.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(rowTextLimit);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return text.left(graphemes.position()) + QStringLiteral("…");
}

// The seconds are a whole number shown with an "s" suffix through the localized format.
QString HistoryViewModel::durationText(qint64 seconds) { return localizedFormat("%llds", {}, {}, {seconds}); }

QString HistoryViewModel::creationTimeText(const QString &createdAt)
{
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"),
        QRegularExpression::CaseInsensitiveOption);
    // Accepts only times to the second with Z or an offset, in any case; anything else is returned
    // as received.
    if (!internetDateTime.match(createdAt).hasMatch())
        return createdAt;
    // Upper-casing lets a lower-case t or z pass the ISO parser; a value it still rejects comes
    // back unchanged.
    const QDateTime moment = QDateTime::fromString(createdAt.toUpper(), Qt::ISODate);
    if (!moment.isValid())
        return createdAt;
    const QDateTime local = moment.toLocalTime();
    const QLocale locale = displayLocale();
    return locale.toString(local.date(), mediumDatePattern()) + QStringLiteral(" ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QLocale HistoryViewModel::displayLocale()
{
    // Only "zh-Hans" and "ja" get their own locales; every other language falls back to US
    // English.
    const QString language = Localizer::language();
    if (language == u"zh-Hans")
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    if (language == u"ja")
        return QLocale(QLocale::Japanese, QLocale::Japan);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString HistoryViewModel::mediumDatePattern()
{
    switch (displayLocale().language()) {
    case QLocale::Chinese:
        return QStringLiteral("yyyy年M月d日");
    case QLocale::Japanese:
        return QStringLiteral("yyyy/MM/dd");
    default:
        return QStringLiteral("MMM d, yyyy");
    }
}

QString HistoryViewModel::deletionMessage(const HistoryItem &item)
{
    const QString text = item.displayText();
    if (text.isEmpty())
        // clang-format off
        return localized("This transcription record will be removed from your history list. The action cannot be undone from the current UI.");
    // clang-format on
    // Counted in characters as the reader sees them, so an emoji or accent is never cut in half.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    // Steps at most deletionPreviewLength graphemes forward; if the text runs out first, the whole
    // text is returned, otherwise it is cut after the 160th grapheme, with no ellipsis.
    while (taken < deletionPreviewLength && graphemes.toNextBoundary() >= 0)
        ++taken;
    return taken < deletionPreviewLength ? text : text.left(graphemes.position());
}

QString HistoryViewModel::startTimeText(const QDate &date) { return utcText(date.startOfDay()); }

QString HistoryViewModel::endTimeText(const QDate &date)
{
    // On a day whose 23:59:59 does not exist in local time, the end falls back to the start of
    // that day.
    const QDateTime end(date, QTime(23, 59, 59));
    return utcText(end.isValid() ? end : date.startOfDay());
}

} // namespace tindrel
