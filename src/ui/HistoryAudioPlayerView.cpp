/*
 * Wraps a HistoryAudioPlayer, created as this widget's child, in a row of play button, position
 * slider and "elapsed / total" text, with a failure line below. Button clicks go to
 * togglePlayback, and slider releases or key and page steps go to seek. The model's changed signal
 * drives refresh, which copies the playing state, readiness, position, duration and failure back
 * onto the widgets. The constructor loads the URL before its first refresh, so the button starts
 * enabled only for a URL that parsed.
 */
#include "ui/HistoryAudioPlayerView.h"

#include "core/Localizer.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

namespace tindrel {

namespace {

// The slider counts thousandths of a second: a 2.5 s clip gives the range 0..2500, and a value of
// 1250 seeks to 1.25 s.
constexpr int sliderScale = 1000; // slider steps per second

// The 30-point accent circle with a white play or pause symbol.
class PlayButton : public QAbstractButton {
public:
    explicit PlayButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }
    void setPlaying(bool playing)
    {
        m_playing = playing;
        setAccessibleName(playing ? localized("Pause") : localized("Play"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Disabled draws at 0.45 opacity, pressed at Palette::pressedOpacity, and otherwise fully
        // opaque.
        painter.setOpacity(isEnabled() ? (isDown() ? Palette::pressedOpacity : 1.0) : 0.45);
        painter.setBrush(Palette::accent());
        painter.drawEllipse(QRectF(rect()));
        const QString symbol = m_playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        // A 14-point symbol at offset 8 sits centred in the 30-point circle, since (30 - 14) / 2 =
        // 8.
        painter.drawPixmap(QPointF(8, 8), SymbolIcons::pixmap(symbol, Qt::white, 14, devicePixelRatioF()));
    }

private:
    bool m_playing = false;
};

} // namespace

HistoryAudioPlayerView::HistoryAudioPlayerView(const QString &urlString, QWidget *parent)
    : QWidget(parent), m_urlString(urlString), m_model(new HistoryAudioPlayer(this))
{
    setObjectName(QStringLiteral("historyAudioPlayer"));
    setAccessibleName(localized("Play"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *button = new PlayButton;
    button->setObjectName(QStringLiteral("historyPlayButton"));
    button->setPlaying(false);
    m_button = button;
    connect(button, &QAbstractButton::clicked, m_model, &HistoryAudioPlayer::togglePlayback);
    row->addWidget(button, 0, Qt::AlignVCenter);

    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("historyPositionSlider"));
    m_slider->setAccessibleName(localized("Playback position"));
    m_slider->setRange(0, sliderScale);
    // While the handle is held, refresh leaves the slider alone, so the 0.2 s position ticks do
    // not pull the handle back under the pointer.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        m_model->seek(double(m_slider->value()) / sliderScale);
    });
    // When actionTriggered fires, sliderPosition already holds the new spot but value does not
    // yet, so the seek reads sliderPosition; drags (SliderMove) are left to the release handler.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // Page steps and keys: seek where the slider lands.
        if (action != QAbstractSlider::SliderMove)
            m_model->seek(double(m_slider->sliderPosition()) / sliderScale);
    });
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    m_time = new QLabel;
    m_time->setObjectName(QStringLiteral("historyPlaybackTime"));
    m_time->setFont(Typography::monospacedDigits(11, QFont::Medium));
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, Palette::secondaryText());
    m_time->setPalette(timePalette);
    row->addWidget(m_time, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_failure = new WrappingLabel;
    m_failure->setObjectName(QStringLiteral("historyPlaybackFailure"));
    Typography::style(m_failure, 12, QFont::Medium, Palette::error());
    column->addWidget(m_failure);

    connect(m_model, &HistoryAudioPlayer::changed, this, &HistoryAudioPlayerView::refresh);
    m_model->load(m_urlString);
    refresh();
}

void HistoryAudioPlayerView::setUrlString(const QString &urlString)
{
    // The same string does nothing, so a row refresh that hands back the unchanged link does not
    // stop playback.
    if (urlString == m_urlString)
        return;
    m_urlString = urlString;
    m_model->load(urlString);
}

void HistoryAudioPlayerView::refresh()
{
    // m_button always holds the PlayButton made in the constructor, which is what makes this cast
    // hold.
    static_cast<PlayButton *>(m_button)->setPlaying(m_model->isPlaying());
    // Clicks are refused for an unparsed URL and while the link is resolved or the media starts.
    m_button->setEnabled(m_model->isReady() && !m_model->isPreparing());
    const double duration = m_model->duration();
    if (!m_dragging) {
        // Skipped during a drag; the blocker keeps these programmatic range and value changes from
        // emitting slider signals.
        const QSignalBlocker blocker(m_slider);
        // Without a known duration the range falls back to 0..1000 so the slider keeps a span; a
        // 62.4 s clip gives 0..62400.
        m_slider->setRange(0, duration > 0 ? int(duration * sliderScale) : sliderScale);
        m_slider->setValue(int(m_model->currentTime() * sliderScale));
    }
    const QString time = HistoryAudioPlayer::timeText(m_model->currentTime()) + QStringLiteral(" / ")
                         + HistoryAudioPlayer::timeText(duration);
    m_time->setText(time);
    m_time->setAccessibleName(time);
    const QString failure = m_model->failure().value_or(QString());
    m_failure->setText(failure);
    m_failure->setAccessibleName(failure);
    // The failure line takes no space while there is no failure.
    m_failure->setVisible(!failure.isEmpty());
}

void HistoryAudioPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::secondarySurface());
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

} // namespace tindrel
