/*
 * Builds the history screen around a HistoryViewModel it owns: a header with syncing and
 * new-record pills, a collapsible filter card, an error line, a new-records banner, loading and
 * empty cards, the record rows, a pager, a floating toast and a deletion dialog. Widget actions
 * call model slots or hand the model's tasks to detachTask; the model's changed signal, and
 * AppState's font-size and show-deleted signals, run refresh, which sets every widget from model
 * state. Rows are rebuilt only when the items revision or history font size differs from what was
 * last shown. Each row with audio gets a player view kept in m_players by record id, so a renewed
 * link reaches that player without a rebuild. The deletion dialog exists only while the model
 * reports a pending deletion.
 */
#include "ui/HistoryView.h"

#include "app/AppState.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "ui/HistoryAudioPlayerView.h"
#include "ui/WrappedTextView.h"
#include "ui/components/ActivityIndicator.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacModalBackdrop.h"
#include "ui/components/SorvelMacModalCard.h"
#include "ui/components/SorvelMacPageHeader.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/ToggleSwitch.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tindrel {

namespace {

constexpr int pagePadding = 28;
// The gap between blocks is 24 minus twice SorvelMacCard::outset; with an outset of 4 that would
// be 16.
constexpr int blockSpacing = 24 - 2 * SorvelMacCard::outset;

// Plain text keeps record or error text from being read as markup; the text doubles as the
// accessible name.
QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color,
                  const QString &objectName = {})
{
    auto *label = new WrappingLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    Typography::style(label, size, weight, color);
    return label;
}

// The symbol is rendered at the screen's device pixel ratio into a fixed square of the given size.
QLabel *iconLabel(const QString &symbol, const QColor &color, int size, qreal ratio)
{
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(SymbolIcons::pixmap(symbol, color, size, ratio));
    return label;
}

SorvelMacButton *button(SorvelMacButton::Style style, const QString &text, const QString &objectName,
                        const QString &symbol = {})
{
    auto *result = new SorvelMacButton(style, text);
    result->setObjectName(objectName);
    // An empty symbol leaves the button without one.
    if (!symbol.isEmpty())
        result->setSymbol(symbol);
    return result;
}

// Starts on today and uses the model's display locale and medium date pattern, so the fields read
// like the dates the model formats.
QDateEdit *dateField(const QString &objectName, const QString &accessibleName)
{
    auto *field = new QDateEdit(QDate::currentDate());
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    field->setCalendarPopup(true);
    field->setLocale(HistoryViewModel::displayLocale());
    field->setDisplayFormat(HistoryViewModel::mediumDatePattern());
    field->setMinimumHeight(34);
    return field;
}

// White semibold text on a dark translucent capsule.
class ToastLabel : public QLabel {
public:
    explicit ToastLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setFont(Typography::font(13, QFont::DemiBold));
        setContentsMargins(18, 7, 18, 7);
        QPalette colors = palette();
        colors.setColor(QPalette::WindowText, Qt::white);
        setPalette(colors);
        // Clicks pass through the toast to the page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(27, 30, 43, 220));
            // A radius of half the height rounds both ends into a capsule.
            painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// Delegates with a Dependencies of two null pointers, an empty third member and the uiTesting
// flag.
HistoryView::HistoryView(AppState &state, bool uiTesting, QWidget *parent)
    : HistoryView(state, HistoryViewModel::Dependencies{nullptr, nullptr, {}, uiTesting}, parent)
{}

HistoryView::HistoryView(AppState &state, HistoryViewModel::Dependencies dependencies, QWidget *parent)
    : QWidget(parent), m_state(state), m_model(new HistoryViewModel(state, std::move(dependencies), this))
{
    build();
}

HistoryView::~HistoryView()
{
    // The panel is parented to the window rather than to this view, so it is deleted here by hand;
    // the QPointer is null if it is already gone.
    if (m_deletionPanel)
        delete m_deletionPanel.data();
}

void HistoryView::build()
{
    setObjectName(QStringLiteral("historyView"));
    setAccessibleName(localized("tab.history"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A resizable scroll widget keeps the page at the view's width and scrolls it vertically.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("history_root"));
    scroll->setAccessibleName(localized("tab.history"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("historyPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(blockSpacing);

    // Header with its state pills.
    auto *pills = new QWidget;
    auto *pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 4, 0, 0);
    pillRow->setSpacing(8);
    // The new-records pill gets its count title in refresh.
    m_syncingPill = new SorvelMacInfoPill(localized("Syncing"), Palette::accent());
    m_syncingPill->setObjectName(QStringLiteral("syncingPill"));
    m_newPill = new SorvelMacInfoPill(QString(), Palette::accentSecondary());
    m_newPill->setObjectName(QStringLiteral("newRecordsPill"));
    pillRow->addWidget(m_syncingPill);
    pillRow->addWidget(m_newPill);
    auto *header = new SorvelMacPageHeader(
        localized("tab.history"),
        localized(
            "Search, review, copy, refresh, and remove transcription records without leaving the main workspace."),
        pills);
    header->setObjectName(QStringLiteral("history_title"));
    header->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    layout->addWidget(header);

    // Filters.
    auto *filterCard = new SorvelMacCard(20);
    filterCard->setObjectName(QStringLiteral("historyFilterCard"));
    // clang-format off
    const QString filterDetail = localized("Keyword, date range, pagination, and new-record checking stay available in the primary workspace.");
    // clang-format on
    auto *filterHead = new QHBoxLayout;
    filterHead->setSpacing(12);
    filterHead->addWidget(
        new SorvelMacSectionLabel(localized("Filters"), localized("Find the right transcript quickly"), filterDetail),
        1);
    // Made without text; refresh sets its label and symbol from the expanded state.
    m_filterToggle = button(SorvelMacButton::Style::secondary, QString(), QStringLiteral("historyFilterToggle"));
    connect(m_filterToggle, &QAbstractButton::clicked, m_model, &HistoryViewModel::toggleFilters);
    m_checkNew = button(SorvelMacButton::Style::primary, localized("history.button.check_new"),
                        QStringLiteral("historyCheckNewButton"));
    // The returned task is handed to detachTask instead of being awaited, so the click handler
    // returns at once.
    connect(m_checkNew, &QAbstractButton::clicked, this,
            [this] { detachTask(u"HistoryView", m_model->checkForNewRecords()); });
    filterHead->addWidget(m_filterToggle, 0, Qt::AlignTop);
    filterHead->addWidget(m_checkNew, 0, Qt::AlignTop);
    filterCard->addContent(filterHead);

    m_filters = new QWidget;
    m_filters->setObjectName(QStringLiteral("historyFilters"));
    auto *filterRows = new QVBoxLayout(m_filters);
    filterRows->setContentsMargins(0, 0, 0, 0);
    filterRows->setSpacing(12);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(10);
    m_keyword = new QLineEdit;
    m_keyword->setObjectName(QStringLiteral("historyKeywordField"));
    m_keyword->setAccessibleName(localized("Keyword"));
    m_keyword->setPlaceholderText(localized("history.placeholder.keyword"));
    m_keyword->setClearButtonEnabled(true);
    m_keyword->setMinimumHeight(34);
    // textEdited fires only for user edits, so refresh's setText on the field does not echo back
    // into the model.
    connect(m_keyword, &QLineEdit::textEdited, m_model, &HistoryViewModel::setKeyword);
    fields->addWidget(m_keyword, 1);
    const QString startText = localized("Start");
    const QString endText = localized("End");
    m_startDate = dateField(QStringLiteral("historyStartDate"), startText);
    m_endDate = dateField(QStringLiteral("historyEndDate"), endText);
    // dateChanged also fires for programmatic setDate, which is why refresh blocks these fields'
    // signals.
    connect(m_startDate, &QDateEdit::dateChanged, m_model, [this](QDate date) { m_model->setStartDate(date); });
    connect(m_endDate, &QDateEdit::dateChanged, m_model, [this](QDate date) { m_model->setEndDate(date); });
    fields->addWidget(textLabel(startText, 13, QFont::Medium, Palette::secondaryText()));
    fields->addWidget(m_startDate);
    fields->addWidget(textLabel(endText, 13, QFont::Medium, Palette::secondaryText()));
    fields->addWidget(m_endDate);
    filterRows->addLayout(fields);
    auto *filterActions = new QHBoxLayout;
    filterActions->setSpacing(10);
    m_apply = button(SorvelMacButton::Style::primary, localized("history.button.apply"),
                     QStringLiteral("historyApplyButton"));
    connect(m_apply, &QAbstractButton::clicked, m_model, &HistoryViewModel::apply);
    auto *clear = button(SorvelMacButton::Style::secondary, localized("history.button.clear"),
                         QStringLiteral("historyClearButton"));
    connect(clear, &QAbstractButton::clicked, m_model, &HistoryViewModel::clearFilters);
    m_showDeleted = new ToggleSwitch(localized("Show deleted records"));
    m_showDeleted->setObjectName(QStringLiteral("historyShowDeletedSwitch"));
    // The switch writes AppState, not the model; AppState's showDeletedRecordsChanged then runs
    // refresh.
    connect(m_showDeleted, &QAbstractButton::toggled, this, [this](bool on) { m_state.setShowDeletedRecords(on); });
    filterActions->addWidget(m_apply);
    filterActions->addWidget(clear);
    filterActions->addStretch(1);
    filterActions->addWidget(m_showDeleted);
    filterRows->addLayout(filterActions);
    filterCard->addContent(m_filters);
    layout->addWidget(filterCard);

    // Error line.
    m_errorRow = new QWidget;
    m_errorRow->setObjectName(QStringLiteral("historyErrorRow"));
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    errorRow->setSpacing(8);
    errorRow->addWidget(
        iconLabel(QStringLiteral("exclamationmark.triangle.fill"), Palette::warning(), 16, devicePixelRatioF()), 0,
        Qt::AlignTop);
    m_errorText = textLabel(QString(), 13, QFont::Medium, Palette::error(), QStringLiteral("historyErrorText"));
    // Lets the user select and copy the error text.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(m_errorText, 1);
    layout->addWidget(m_errorRow);

    // New-records banner.
    auto *banner = new SorvelMacCard(14);
    banner->setObjectName(QStringLiteral("historyNewRecordsBanner"));
    auto *bannerRow = new QHBoxLayout;
    bannerRow->setSpacing(10);
    bannerRow->addWidget(iconLabel(QStringLiteral("sparkles"), Palette::accentSecondary(), 18, devicePixelRatioF()), 0,
                         Qt::AlignVCenter);
    m_bannerText = textLabel(QString(), 14, QFont::DemiBold, Palette::text(), QStringLiteral("historyNewRecordsText"));
    bannerRow->addWidget(m_bannerText, 1, Qt::AlignVCenter);
    auto *refreshNow =
        button(SorvelMacButton::Style::primary, localized("Refresh Now"), QStringLiteral("historyRefreshNowButton"));
    connect(refreshNow, &QAbstractButton::clicked, m_model, &HistoryViewModel::refreshNow);
    bannerRow->addWidget(refreshNow, 0, Qt::AlignVCenter);
    banner->addContent(bannerRow);
    m_banner = banner;
    layout->addWidget(banner);

    // The list: loading, empty, or the rows.
    auto *loadingCard = new SorvelMacCard(20);
    loadingCard->setObjectName(QStringLiteral("historyLoadingCard"));
    auto *loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(10);
    loadingRow->addWidget(new ActivityIndicator(Palette::accent(), 16), 0, Qt::AlignVCenter);
    loadingRow->addWidget(textLabel(localized("statistics.loading"), 13, QFont::Medium, Palette::secondaryText()), 1);
    loadingCard->addContent(loadingRow);
    m_loadingCard = loadingCard;
    layout->addWidget(loadingCard);

    auto *emptyCard = new SorvelMacCard(24);
    emptyCard->setObjectName(QStringLiteral("historyEmptyCard"));
    emptyCard->addContent(new SorvelMacSectionLabel(
        localized("History"), localized("No transcription records"),
        localized("Start from Recording, finish one capture, and new items will appear here.")));
    m_emptyCard = emptyCard;
    layout->addWidget(emptyCard);

    // Filled and emptied only by rebuildRows.
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("historyRows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(blockSpacing);
    layout->addWidget(m_rows);

    // Pager.
    auto *pager = new QHBoxLayout;
    pager->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    pager->setSpacing(12);
    m_previous = button(SorvelMacButton::Style::secondary, localized("history.button.previous"),
                        QStringLiteral("historyPreviousButton"));
    connect(m_previous, &QAbstractButton::clicked, m_model, &HistoryViewModel::previousPage);
    m_pageText = textLabel(QString(), 13, QFont::Medium, Palette::secondaryText(), QStringLiteral("historyPageText"));
    // Keeps the pager on one line.
    m_pageText->setWordWrap(false);
    m_next =
        button(SorvelMacButton::Style::primary, localized("history.button.next"), QStringLiteral("historyNextButton"));
    connect(m_next, &QAbstractButton::clicked, m_model, &HistoryViewModel::nextPage);
    pager->addStretch(1);
    pager->addWidget(m_previous);
    pager->addWidget(m_pageText);
    pager->addWidget(m_next);
    pager->addStretch(1);
    layout->addLayout(pager);
    // Pushes all blocks to the top when they are shorter than the viewport.
    layout->addStretch(1);
    scroll->setWidget(page);

    // The toast floats over the page near the top.
    m_toast = new ToastLabel(this);
    m_toast->setObjectName(QStringLiteral("historyToast"));
    m_toast->hide();

    connect(m_model, &HistoryViewModel::changed, this, &HistoryView::refresh);
    // A renewed link updates the matching player in place instead of rebuilding rows, which would
    // drop every player; ids with no player (rows without audio) change nothing.
    connect(m_model, &HistoryViewModel::itemUpdated, this, [this](qint64 id) {
        HistoryAudioPlayerView *player = m_players.value(id);
        for (const HistoryItem &item : m_model->items())
            if (item.id == id && player)
                player->setUrlString(item.audio_url.value_or(QString()));
    });
    // A font change reaches rebuildRows through the font-size comparison in refresh.
    connect(&m_state, &AppState::historyFontSizeChanged, this, &HistoryView::refresh);
    connect(&m_state, &AppState::showDeletedRecordsChanged, this, &HistoryView::refresh);
    refresh();
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window builds the workspace afresh on every selection: the first show is the
    // screen appearing, and its destruction the screen going away.
    if (!m_appeared) {
        // appear runs once per view, not on every later show.
        m_appeared = true;
        m_model->appear();
    }
}

void HistoryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the toast centred when the width changes.
    placeToast();
}

HistoryAudioPlayerView *HistoryView::playerFor(qint64 id) const { return m_players.value(id); }

void HistoryView::refresh()
{
    const HistoryViewModel &model = *m_model;
    m_syncingPill->setVisible(model.loading());
    // The pill and the banner both appear from one new record up; a count of 3 reads "3 new".
    m_newPill->setVisible(model.newRecordsCount() >= 1);
    m_newPill->setTitle(localizedFormat("%lld new", {}, {}, {model.newRecordsCount()}));

    const bool expanded = model.filtersExpanded();
    m_filterToggle->setText(expanded ? localized("Hide Filters") : localized("Show Filters"));
    m_filterToggle->setAccessibleName(m_filterToggle->text());
    m_filterToggle->setSymbol(expanded ? QStringLiteral("chevron.up")
                                       : QStringLiteral("line.3.horizontal.decrease.circle"));
    m_filters->setVisible(expanded);
    m_checkNew->setEnabled(!model.loading());
    m_apply->setEnabled(!model.loading());
    // setText is skipped when equal because it moves the cursor to the end and clears the undo
    // history while the user types.
    if (m_keyword->text() != model.keyword())
        m_keyword->setText(model.keyword());
    {
        // Blocking signals keeps these writes from calling back into the model and AppState; an
        // unset date shows as today.
        const QSignalBlocker start(m_startDate);
        const QSignalBlocker end(m_endDate);
        m_startDate->setDate(model.startDate().value_or(QDate::currentDate()));
        m_endDate->setDate(model.endDate().value_or(QDate::currentDate()));
        const QSignalBlocker deleted(m_showDeleted);
        m_showDeleted->setChecked(m_state.showDeletedRecords());
    }

    const QString error = model.error().value_or(QString());
    m_errorRow->setVisible(!error.isEmpty());
    m_errorText->setText(error);
    m_errorText->setAccessibleName(error);

    m_banner->setVisible(model.newRecordsCount() >= 1);
    m_bannerText->setText(localizedFormat("%lld new records available", {}, {}, {model.newRecordsCount()}));
    m_bannerText->setAccessibleName(m_bannerText->text());

    const bool empty = model.items().isEmpty();
    // Exactly one of three shows: the loading card while loading with no items, the empty card
    // when idle with no items, or the rows; with items, loading shows only the syncing pill.
    m_loadingCard->setVisible(model.loading() && empty);
    m_emptyCard->setVisible(!model.loading() && empty);
    m_rows->setVisible(!empty);
    // Rebuilding deletes every row and its audio player, so refreshes for the toast, loading or
    // errors leave the rows alone.
    if (model.itemsRevision() != m_shownRevision || m_state.historyFontSize() != m_shownFontSize)
        rebuildRows();

    m_previous->setEnabled(model.canGoBack());
    m_next->setEnabled(model.canGoForward());
    m_pageText->setText(model.pageText());
    m_pageText->setAccessibleName(m_pageText->text());

    const QString toast = model.toast().value_or(QString());
    m_toast->setText(toast);
    m_toast->setAccessibleName(toast);
    m_toast->setVisible(!toast.isEmpty());
    // Placed after the text is set, so the size fits the new message.
    placeToast();
    refreshDeletionPanel();
}

void HistoryView::placeToast()
{
    // A hidden or missing toast is not laid out.
    if (!m_toast || !m_toast->isVisible())
        return;
    m_toast->adjustSize();
    // Centred horizontally 18 points from the top: in an 800-wide view a 200-wide toast goes to x
    // = 300.
    m_toast->move((width() - m_toast->width()) / 2, 18);
    m_toast->raise();
}

void HistoryView::rebuildRows()
{
    // The revision and font size are stored first, so the next refresh compares against what is
    // being built now.
    m_shownRevision = m_model->itemsRevision();
    m_shownFontSize = m_state.historyFontSize();
    // The map is emptied before the cards are deleted, so it never points at destroyed players.
    m_players.clear();
    // Taking index 0 until the layout is empty deletes each card with all its children, then frees
    // the layout item itself.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const HistoryItem &item : m_model->items())
        m_rowsLayout->addWidget(buildRow(item));
}

QWidget *HistoryView::buildRow(const HistoryItem &item)
{
    auto *card = new SorvelMacCard(18);
    card->setObjectName(QStringLiteral("historyRow_%1").arg(item.id));
    const QString text = HistoryViewModel::rowText(item);
    // The card's accessible name keeps the first 120 characters; the body below carries the full
    // text.
    card->setAccessibleName(text.left(120));

    // Texts in right-to-left scripts lay out by their own direction.
    auto *body = new WrappedTextView(text);
    body->setObjectName(QStringLiteral("historyRowText"));
    body->setAccessibleName(text);
    // A record whose text was cleared shows in italics and the secondary colour.
    const bool cleared = item.text_deleted_at.has_value();
    QFont font = Typography::font(m_state.historyFontSize(), QFont::Normal);
    font.setItalic(cleared);
    body->setFont(font);
    QPalette palette = body->palette();
    palette.setColor(QPalette::WindowText, cleared ? Palette::secondaryText() : Palette::text());
    body->setPalette(palette);
    card->addContent(body);

    auto *meta = new QHBoxLayout;
    meta->setSpacing(6);
    meta->addWidget(iconLabel(QStringLiteral("calendar"), Palette::secondaryText(), 13, devicePixelRatioF()));
    auto *created = textLabel(HistoryViewModel::creationTimeText(item.created_at), 12, QFont::Normal,
                              Palette::secondaryText(), QStringLiteral("historyRowCreated"));
    created->setWordWrap(false);
    meta->addWidget(created);
    meta->addSpacing(12);
    meta->addWidget(iconLabel(QStringLiteral("timer"), Palette::secondaryText(), 13, devicePixelRatioF()));
    auto *duration = textLabel(HistoryViewModel::durationText(item.duration), 12, QFont::Normal,
                               Palette::secondaryText(), QStringLiteral("historyRowDuration"));
    duration->setWordWrap(false);
    meta->addWidget(duration);
    meta->addStretch(1);
    card->addContent(meta);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto *copy = button(SorvelMacButton::Style::secondary, localized("history.button.copy_text"),
                        QStringLiteral("historyCopyButton"), QStringLiteral("doc.on.doc"));
    copy->setEnabled(HistoryViewModel::canCopy(item));
    // Copy and delete capture the item as it was when the row was built; rows are rebuilt whenever
    // the items revision moves.
    connect(copy, &QAbstractButton::clicked, m_model, [this, item] { m_model->copy(item); });
    actions->addWidget(copy);
    if (HistoryViewModel::hasAudio(item)) {
        auto *renew = button(SorvelMacButton::Style::secondary, localized("history.button.refresh_link"),
                             QStringLiteral("historyRefreshLinkButton"), QStringLiteral("arrow.clockwise"));
        const qint64 id = item.id;
        // Only the id is captured, and the current item is looked up at click time, so
        // renewAudioLink receives the latest row; the first match ends the search.
        connect(renew, &QAbstractButton::clicked, m_model, [this, id] {
            for (const HistoryItem &row : m_model->items())
                if (row.id == id) {
                    detachTask(u"HistoryView", m_model->renewAudioLink(row));
                    return;
                }
        });
        actions->addWidget(renew);
    }
    auto *remove = button(SorvelMacButton::Style::danger, localized("history.button.delete"),
                          QStringLiteral("historyDeleteButton"), QStringLiteral("trash"));
    connect(remove, &QAbstractButton::clicked, m_model, [this, item] { m_model->requestDeletion(item); });
    actions->addWidget(remove);
    actions->addStretch(1);
    card->addContent(actions);

    if (HistoryViewModel::hasAudio(item)) {
        auto *player = new HistoryAudioPlayerView(item.audio_url.value_or(QString()));
        // The resolver runs later, at the player's first play, so it holds the model through a
        // QPointer and throws CancelledError once the model is gone instead of calling into it.
        QPointer<HistoryViewModel> model(m_model);
        player->model().setLinkResolver([model](QString stored) -> QCoro::Task<QString> {
            if (!model)
                throw CancelledError();
            return model->playableLink(std::move(stored));
        });
        // Registered so itemUpdated and playerFor can find the player by record id.
        m_players.insert(item.id, player);
        card->addContent(player);
    }
    return card;
}

void HistoryView::refreshDeletionPanel()
{
    const auto &pending = m_model->pendingDeletion();
    if (!pending) {
        // deleteLater is used because this often runs from the dialog's own Cancel or Delete
        // click, whose button must outlive the signal still being emitted.
        if (m_deletionPanel)
            m_deletionPanel->deleteLater();
        m_deletionPanel = nullptr;
        return;
    }
    // One dialog at a time: while a panel exists it is kept as it is.
    if (m_deletionPanel)
        return;
    auto *card = new SorvelMacModalCard;
    card->setObjectName(QStringLiteral("historyDeleteConfirmation"));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(
        iconLabel(QStringLiteral("exclamationmark.triangle.fill"), Palette::danger(), 22, devicePixelRatioF()), 0,
        Qt::AlignVCenter);
    titleRow->addWidget(textLabel(localized("Delete record?"), 18, QFont::DemiBold, Palette::text(),
                                  QStringLiteral("historyDeleteTitle")),
                        1);
    card->addContent(titleRow);
    card->addContent(textLabel(HistoryViewModel::deletionMessage(*pending), 13, QFont::Normal, Palette::secondaryText(),
                               QStringLiteral("historyDeleteMessage")));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel =
        button(SorvelMacButton::Style::secondary, localized("Cancel"), QStringLiteral("historyDeleteCancelButton"));
    connect(cancel, &QAbstractButton::clicked, m_model, &HistoryViewModel::cancelDeletion);
    auto *confirm = button(SorvelMacButton::Style::danger, localized("Delete Record"),
                           QStringLiteral("historyDeleteConfirmButton"));
    connect(confirm, &QAbstractButton::clicked, m_model,
            [this] { detachTask(u"HistoryView", m_model->confirmDeletion()); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    card->addContent(buttons);
    // The backdrop is parented to the whole window so it covers more than this view, which is why
    // the destructor deletes it explicitly.
    m_deletionPanel = new SorvelMacModalBackdrop(window(), card);
    m_deletionPanel->present();
}

} // namespace tindrel
