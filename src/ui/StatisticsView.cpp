/*
 * Builds the statistics tab as widgets over a StatisticsViewModel that it parents to itself.
 * build() creates the fixed parts once: the header with its trend pill, the time-range buttons and
 * trend switch, the loading card, the error row, and an empty results container. It then connects
 * the model's changed signal to refresh. refresh() syncs the fixed parts on every change and calls
 * rebuildResults only when the model's revision or trend setting differs from what is on screen.
 * rebuildResults deletes and recreates the overview cards, the health and modes row and the
 * optional trend charts, and the first showEvent starts the model's initial reload.
 */
#include "ui/StatisticsView.h"

#include "backend/ProcessingModeService.h"
#include "core/Localizer.h"
#include "ui/CapsuleProgressBar.h"
#include "ui/SimpleBarChart.h"
#include "ui/components/ActivityIndicator.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacMetricCard.h"
#include "ui/components/SorvelMacPageHeader.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/ToggleSwitch.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tindrel {

namespace {

// Margin of the scrolled page on all four sides.
constexpr int pagePadding = 28;
// Twice the card outset is taken off 24, so the spacing plus the outsets of two neighbouring cards
// adds up to 24.
constexpr int blockSpacing = 24 - 2 * SorvelMacCard::outset;

// Creates a wrapping plain-text label, so markup-like characters in localised strings or error
// messages are shown literally. The accessible name is set to the initial text only, so a caller
// that changes the text later must also update the name, as refresh does for the error label.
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

// Fixed-size label holding a symbol pixmap rendered for the given device pixel ratio.
QLabel *iconLabel(const QString &symbol, const QColor &color, int size, qreal ratio)
{
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(SymbolIcons::pixmap(symbol, color, size, ratio));
    return label;
}

// Maps each chart kind to its bar colour; the return after the switch is reached only for a value
// outside the three enumerators.
QColor chartColor(StatisticsViewModel::Chart chart)
{
    switch (chart) {
    case StatisticsViewModel::Chart::count:
        return Palette::accent();
    case StatisticsViewModel::Chart::duration:
        return Palette::accentSecondary();
    case StatisticsViewModel::Chart::storage:
        return Palette::purple();
    }
    return Palette::accent();
}

// Heading shown above each chart; buildTrends also uses it as the chart's accessible name.
QString chartTitle(StatisticsViewModel::Chart chart)
{
    switch (chart) {
    case StatisticsViewModel::Chart::count:
        return localized("statistics.daily_count");
    case StatisticsViewModel::Chart::duration:
        return localized("statistics.daily_duration");
    case StatisticsViewModel::Chart::storage:
        return localized("statistics_daily_storage_growth", QStringLiteral("Daily Storage Growth"),
                         QStringLiteral("Daily storage growth chart title"));
    }
    return {};
}

// Short caption placed to the right of the chart title.
QString chartCaption(StatisticsViewModel::Chart chart)
{
    switch (chart) {
    case StatisticsViewModel::Chart::count:
        return localized("Daily transcription count");
    case StatisticsViewModel::Chart::duration:
        return localized("Daily duration");
    case StatisticsViewModel::Chart::storage:
        return localized("Daily storage growth");
    }
    return {};
}

// Gives each chart kind its own fixed object name, so each chart can be found by name.
QString chartObjectName(StatisticsViewModel::Chart chart)
{
    switch (chart) {
    case StatisticsViewModel::Chart::count:
        return QStringLiteral("dailyCountChart");
    case StatisticsViewModel::Chart::duration:
        return QStringLiteral("dailyDurationChart");
    case StatisticsViewModel::Chart::storage:
        return QStringLiteral("dailyStorageChart");
    }
    return {};
}

// Prefixes the range's raw value, giving every range button a distinct object name.
QString rangeObjectName(TimeRange range) { return QStringLiteral("timeRangeButton_") + rawValue(range); }

} // namespace

// The model gets its default service and is parented to this view, so it is deleted with the view.
StatisticsView::StatisticsView(AppState &state, QWidget *parent)
    : QWidget(parent), m_model(new StatisticsViewModel(state, this))
{
    build();
}

// Passes the given statistics service through to the model.
StatisticsView::StatisticsView(AppState &state, StatisticsServiceProtocol &service, QWidget *parent)
    : QWidget(parent), m_model(new StatisticsViewModel(state, service, this))
{
    build();
}

void StatisticsView::build()
{
    setObjectName(QStringLiteral("statisticsView"));
    setAccessibleName(localized("tab.statistics"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page sits in a resizable scroll area so it can grow taller than the window while its
    // width follows the viewport.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("statisticsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("statisticsPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(blockSpacing);

    // The pill starts with no title; refresh sets its title and tint from the trend setting.
    m_trendsPill = new SorvelMacInfoPill(QString(), Palette::accent());
    m_trendsPill->setObjectName(QStringLiteral("trendsPill"));
    auto *header = new SorvelMacPageHeader(
        localized("tab.statistics"),
        localized("A lightweight operational view of usage, duration, success rate, and mode mix."), m_trendsPill);
    header->setObjectName(QStringLiteral("statisticsHeader"));
    // Indented by the card outset, like the error row and headings below, so its edges line up
    // with the cards' content.
    header->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    layout->addWidget(header);

    // The reporting window.
    auto *rangeCard = new SorvelMacCard(20);
    rangeCard->setObjectName(QStringLiteral("timeRangeCard"));
    rangeCard->addContent(
        new SorvelMacSectionLabel(localized("Time range"), localized("Choose the reporting window"),
                                  localized("Overview metrics stay primary. Trend charts remain secondary support.")));
    auto *controls = new QHBoxLayout;
    controls->setSpacing(10);
    // One button per offered range. m_rangeButtons keeps them in offeredRanges() order, and
    // refresh relies on that to index both lists together.
    for (const TimeRange range : StatisticsViewModel::offeredRanges()) {
        auto *button = new SorvelMacButton(SorvelMacButton::Style::secondary, label(range));
        button->setObjectName(rangeObjectName(range));
        // Each button captures its range by value; the model stores it, emits changed and reloads.
        connect(button, &QAbstractButton::clicked, this, [this, range] { m_model->selectTimeRange(range); });
        controls->addWidget(button);
        m_rangeButtons.append(button);
    }
    controls->addStretch(1);
    m_trendsSwitch = new ToggleSwitch(localized("Show trend section"));
    m_trendsSwitch->setObjectName(QStringLiteral("showTrendsSwitch"));
    // The switch drives the model, and refresh writes the model's value back with signals blocked
    // so that write does not loop.
    connect(m_trendsSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_model->setShowTrends(on); });
    controls->addWidget(m_trendsSwitch);
    rangeCard->addContent(controls);
    layout->addWidget(rangeCard);

    // Loading.
    auto *loadingCard = new SorvelMacCard(20);
    loadingCard->setObjectName(QStringLiteral("statisticsLoadingCard"));
    auto *loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(10);
    loadingRow->addWidget(new ActivityIndicator(Palette::accent(), 16), 0, Qt::AlignVCenter);
    const QString loadingText = localized("statistics.loading");
    loadingRow->addWidget(
        textLabel(loadingText, 13, QFont::Medium, Palette::secondaryText(), QStringLiteral("statisticsLoadingText")),
        1);
    loadingCard->addContent(loadingRow);
    // Kept so refresh can show this card only while the model is loading.
    m_loadingCard = loadingCard;
    layout->addWidget(loadingCard);

    // Error line.
    m_errorRow = new QWidget;
    m_errorRow->setObjectName(QStringLiteral("statisticsErrorRow"));
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    errorRow->setSpacing(8);
    errorRow->addWidget(
        iconLabel(QStringLiteral("exclamationmark.triangle.fill"), Palette::warning(), 16, devicePixelRatioF()), 0,
        Qt::AlignTop);
    // Starts empty; refresh fills it and hides the whole row when there is no error.
    m_errorText = textLabel(QString(), 13, QFont::Medium, Palette::error(), QStringLiteral("statisticsErrorText"));
    // Mouse-selectable so the error message can be copied.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(m_errorText, 1);
    layout->addWidget(m_errorRow);

    // Holds everything derived from the statistics; rebuildResults empties and refills its layout.
    m_results = new QWidget;
    m_results->setObjectName(QStringLiteral("statisticsResults"));
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(blockSpacing);
    layout->addWidget(m_results);
    // Keeps the blocks at the top when the content is shorter than the viewport.
    layout->addStretch(1);
    scroll->setWidget(page);

    // Every model change goes through refresh; the direct call after connecting shows the initial
    // state before any signal arrives.
    connect(m_model, &StatisticsViewModel::changed, this, &StatisticsView::refresh);
    refresh();
}

void StatisticsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window builds the workspace afresh for every selection, so the first show is the
    // screen appearing.
    if (!m_loadedOnce) {
        // The flag keeps later show events of this same view from reloading again.
        m_loadedOnce = true;
        m_model->reload();
    }
}

void StatisticsView::refresh()
{
    const bool trends = m_model->showTrends();
    // Reads Trends On in the accent colour when trends are on, otherwise Overview Only in
    // secondary text.
    m_trendsPill->setTitle(trends ? localized("Trends On") : localized("Overview Only"));
    m_trendsPill->setTint(trends ? Palette::accent() : Palette::secondaryText());
    const QList<TimeRange> ranges = StatisticsViewModel::offeredRanges();
    // Index i matches m_rangeButtons because both lists come from offeredRanges in the same order.
    // The current range gets the primary style and a Selected description for assistive
    // technology; the others go back to secondary.
    for (int i = 0; i < ranges.size(); ++i) {
        const bool selected = ranges[i] == m_model->timeRange();
        m_rangeButtons[i]->setButtonStyle(selected ? SorvelMacButton::Style::primary
                                                   : SorvelMacButton::Style::secondary);
        m_rangeButtons[i]->setAccessibleDescription(selected ? localized("Selected") : QString());
    }
    {
        // Blocking signals stops setChecked from emitting toggled and calling setShowTrends back
        // into the model while its value is only being shown.
        const QSignalBlocker blocker(m_trendsSwitch);
        m_trendsSwitch->setChecked(trends);
    }
    m_loadingCard->setVisible(m_model->isLoading());
    // An absent error becomes an empty string, which hides the row.
    const QString error = m_model->error().value_or(QString());
    m_errorRow->setVisible(!error.isEmpty());
    m_errorText->setText(error);
    m_errorText->setAccessibleName(error);
    // Changes to loading or error state only touch the fixed parts. The result widgets are rebuilt
    // when the model's revision moved, meaning a reply was applied, or when the trend switch
    // changed since the last build.
    if (m_model->revision() != m_shownRevision || trends != m_shownTrends)
        rebuildResults();
}

void StatisticsView::rebuildResults()
{
    // Records what is about to be shown before building, so the next refresh compares against it.
    m_shownRevision = m_model->revision();
    m_shownTrends = m_model->showTrends();
    // Takes out every item, deleting its widget if it has one and then the item, so the old cards
    // do not stay alive hidden in the layout.
    while (QLayoutItem *item = m_resultsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &stats = m_model->stats();
    // Without statistics the container is hidden and left empty.
    m_results->setVisible(stats.has_value());
    if (!stats)
        return;
    m_resultsLayout->addWidget(buildOverview(*stats));
    m_resultsLayout->addWidget(buildHealthAndModes(*stats));
    // The trends card is added only when the setting is on and buildTrends returned a widget; it
    // returns null when there are no days to show.
    if (m_model->showTrends())
        if (QWidget *trends = buildTrends())
            m_resultsLayout->addWidget(trends);
}

// Builds a heading, today's line from the model and four metric cards laid out in a two-column
// grid.
QWidget *StatisticsView::buildOverview(const UserStatistics &stats)
{
    using Model = StatisticsViewModel;
    auto *overview = new QWidget;
    overview->setObjectName(QStringLiteral("statisticsOverview"));
    auto *column = new QVBoxLayout(overview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = textLabel(localized("statistics.overview"), 17, QFont::DemiBold, Palette::text(),
                              QStringLiteral("overviewHeading"));
    heading->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    column->addWidget(heading);
    // Today's figures come from the model's trend rows dated today; with no such row
    // currentDayFigures gives default-constructed figures.
    auto *today = textLabel(m_model->overviewLine(QDate::currentDate()), 13, QFont::Medium, Palette::secondaryText(),
                            QStringLiteral("todayLine"));
    today->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    column->addWidget(today);

    auto *grid = new QGridLayout;
    grid->setSpacing(blockSpacing);
    // The average is a double; roundedSeconds turns it into whole seconds, and negatives or NaN
    // become 0.
    const QString averageText = Model::durationText(Model::roundedSeconds(stats.averageDuration));
    struct CardContent {
        QString name;
        QString title;
        QString value;
        QString subtitle;
        QString symbol;
        QColor tint;
    };
    // Counts are clamped at 0, so a negative total or weekly count shows as 0.
    const QList<CardContent> cards{
        {QStringLiteral("totalTranscriptionsCard"), localized("statistics.total_transcriptions"),
         QString::number(std::max<qint64>(stats.totalTranscriptions, 0)),
         localizedFormat("statistics.this_week_count", {}, {}, {std::max<qint64>(stats.thisWeekCount, 0)}),
         QStringLiteral("tray.full.fill"), Palette::accent()},
        {QStringLiteral("totalDurationCard"), localized("statistics.total_duration"),
         Model::durationText(stats.totalDuration),
         localizedFormat("statistics.average_duration", {}, {}, {averageText}), QStringLiteral("clock.fill"),
         Palette::accentSecondary()},
        {QStringLiteral("storageUsageCard"), localized("statistics.storage_usage"),
         Model::sizeText(stats.totalFileSize), localized("statistics.storage_subtitle"),
         QStringLiteral("externaldrive.fill"), Palette::purple()},
        {QStringLiteral("successRateCard"), localized("statistics.success_rate"), Model::percentText(stats.successRate),
         localized("Healthy transcription completion signal"), QStringLiteral("checkmark.seal.fill"),
         Palette::accentTertiary()},
    };
    for (int i = 0; i < cards.size(); ++i) {
        const CardContent &content = cards[i];
        auto *card =
            new SorvelMacMetricCard(content.title, content.value, content.subtitle, content.symbol, content.tint);
        card->setObjectName(content.name);
        card->setAccessibleDescription(content.value);
        // Four cards fill a 2x2 grid: i=0 goes to (0,0), 1 to (0,1), 2 to (1,0) and 3 to (1,1).
        grid->addWidget(card, i / 2, i % 2);
    }
    // Equal stretch keeps the two columns the same width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    return overview;
}

// Builds two equal-width cards side by side: the success rate with its gauge, and one entry per
// processing mode with run count, average duration and share bar.
QWidget *StatisticsView::buildHealthAndModes(const UserStatistics &stats)
{
    using Model = StatisticsViewModel;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("healthAndModes"));
    auto *columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(blockSpacing);

    auto *health = new SorvelMacCard(20);
    health->setObjectName(QStringLiteral("healthCard"));
    health->addContent(
        new SorvelMacSectionLabel(localized("Health"), localized("Success rate"),
                                  localized("A quick reliability pulse rather than a heavy analytics dashboard.")));
    health->addContent(textLabel(Model::percentText(stats.successRate), 34, QFont::DemiBold, Palette::text(),
                                 QStringLiteral("successRateValue")));
    auto *gauge = new CapsuleProgressBar;
    gauge->setObjectName(QStringLiteral("successRateGauge"));
    gauge->setAccessibleName(localized("Success rate"));
    gauge->setFillColor(Palette::accentTertiary());
    // clampedPercent keeps the gauge within 0 to 1: 87.5 gives 0.875, NaN gives 0 and 120 gives 1.
    gauge->setProgress(Model::clampedPercent(stats.successRate) / 100.0);
    health->addContent(gauge);
    // The stretch keeps this card's items at the top when the other card in the row is taller.
    health->contentLayout()->addStretch(1);
    columns->addWidget(health, 1);

    auto *modes = new SorvelMacCard(20);
    modes->setObjectName(QStringLiteral("modesCard"));
    modes->addContent(
        new SorvelMacSectionLabel(localized("Modes"), localized("Processing mode usage"),
                                  localized("Usage is grouped by the customer-visible processing mode.")));
    // An empty mode list shows a no-data line, and the loop below adds nothing.
    if (stats.modelUsage.isEmpty()) {
        modes->addContent(textLabel(localized("statistics.no_data"), 13, QFont::Normal, Palette::secondaryText(),
                                    QStringLiteral("modesNoData")));
    }
    for (const ModelStats &mode : stats.modelUsage) {
        auto *entry = new QWidget;
        // The object name uses the raw model id, while the visible name comes from
        // ProcessingModeService.
        entry->setObjectName(QStringLiteral("modeRow_") + mode.model);
        auto *lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(5);
        auto *top = new QHBoxLayout;
        const QString name = ProcessingModeService::shared().displayName(mode.model);
        top->addWidget(textLabel(name, 13, QFont::DemiBold, Palette::text(), QStringLiteral("modeName")), 1);
        top->addWidget(textLabel(Model::percentText(mode.percentage), 13, QFont::DemiBold, Palette::text(),
                                 QStringLiteral("modePercent")));
        lines->addLayout(top);
        // The run count is clamped at 0, and the average seconds go through roundedSeconds before
        // durationText formats them.
        const QString detail =
            localizedFormat("%lld runs", {}, {}, {std::max<qint64>(mode.count, 0)}) + QStringLiteral("   ")
            + localizedFormat("Avg %@", {}, {},
                              {Model::durationText(Model::roundedSeconds(mode.averageDurationSeconds()))});
        lines->addWidget(textLabel(detail, 12, QFont::Normal, Palette::secondaryText(), QStringLiteral("modeDetail")));
        auto *bar = new CapsuleProgressBar;
        bar->setObjectName(QStringLiteral("modeShare"));
        bar->setAccessibleName(name);
        bar->setFixedHeight(6);
        bar->setFillColor(Palette::accent());
        // The bar's length is the mode's share: 25 percent fills a quarter, and values outside 0
        // to 100 are clamped.
        bar->setProgress(Model::clampedPercent(mode.percentage) / 100.0);
        lines->addWidget(bar);
        entry->setAccessibleName(name);
        modes->addContent(entry);
    }
    modes->contentLayout()->addStretch(1);
    columns->addWidget(modes, 1);
    return row;
}

QWidget *StatisticsView::buildTrends()
{
    // daysList pads this month to every calendar day or otherwise sorts the rows by date; with no
    // days at all, no trends card is built.
    const QList<TrendData> days =
        StatisticsViewModel::daysList(m_model->trends(), m_model->timeRange(), QDate::currentDate());
    if (days.isEmpty())
        return nullptr;
    auto *card = new SorvelMacCard(20);
    card->setObjectName(QStringLiteral("trendsCard"));
    card->setAccessibleName(localized("Transcription activity"));
    card->addContent(new SorvelMacSectionLabel(
        localized("Trends"), localized("Transcription activity"),
        localized("Trend charts are deliberately lightweight and should not dominate the page.")));
    // chartSeries leaves out any series whose days are all zero, so if every day is zero the card
    // holds only its section label.
    for (const auto &series : StatisticsViewModel::chartSeries(days)) {
        auto *header = new QHBoxLayout;
        header->addWidget(textLabel(chartTitle(series.chart), 14, QFont::DemiBold, Palette::text()), 1);
        auto *caption = textLabel(chartCaption(series.chart), 11, QFont::Normal, Palette::secondaryText());
        // The caption stays on one line beside the title.
        caption->setWordWrap(false);
        header->addWidget(caption, 0, Qt::AlignRight | Qt::AlignVCenter);
        card->addContent(header);
        auto *chart = new SimpleBarChart;
        chart->setObjectName(chartObjectName(series.chart));
        chart->setAccessibleName(chartTitle(series.chart));
        // Each chart gets a fixed 110-point height, which SimpleBarChart uses as the full height
        // for the largest value.
        chart->setFixedHeight(110);
        chart->setBarColor(chartColor(series.chart));
        chart->setValues(series.values);
        card->addContent(chart);
    }
    return card;
}

} // namespace tindrel
