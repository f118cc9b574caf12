/*
 * Assembles a statistic card on top of SorvelMacCard: a row holds a tinted symbol tile and a
 * column of three wrapping labels. The value and subtitle labels are kept as members so setValue
 * and setSubtitle can replace their text later; the title label is not kept.
 */
#include "ui/components/SorvelMacMetricCard.h"

#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tindrel {

namespace {

// The tinted tile with a white symbol.
class SymbolTile : public QWidget {
public:
    // A fixed 34-pixel square whose 18-pixel white symbol is drawn at 8,8, which centres it
    // because (34 − 18) / 2 = 8.
    SymbolTile(QString symbol, const QColor &tint, QWidget *parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_tint(tint)
    {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        painter.drawRoundedRect(QRectF(rect()), Palette::tileRadius, Palette::tileRadius);
        painter.drawPixmap(QPointF(8, 8), SymbolIcons::pixmap(m_symbol, Qt::white, 18, devicePixelRatioF()));
    }

private:
    QString m_symbol;
    QColor m_tint;
};

} // namespace

SorvelMacMetricCard::SorvelMacMetricCard(const QString &title, const QString &value, const QString &subtitle,
                                         const QString &systemImage, const QColor &tint, QWidget *parent)
    : SorvelMacCard(18, parent), m_value(new WrappingLabel(value)), m_subtitle(new WrappingLabel(subtitle))
{
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    // AlignTop keeps the tile level with the title when the texts wrap onto several lines.
    row->addWidget(new SymbolTile(systemImage, tint, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *titleLabel = new WrappingLabel(title);
    Typography::style(titleLabel, 12, QFont::Medium, Palette::secondaryText());
    Typography::style(m_value, 24, QFont::DemiBold, Palette::text());
    Typography::style(m_subtitle, 11, QFont::Normal, Palette::secondaryText());
    for (QLabel *label : {titleLabel, m_value, m_subtitle}) {
        // Plain text makes values that contain markup-like characters show literally.
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    // Stretch 1 gives all extra width to the text column.
    row->addLayout(texts, 1);
    addContent(row);
    setAccessibleName(title);
}

void SorvelMacMetricCard::setValue(const QString &value) { m_value->setText(value); }

void SorvelMacMetricCard::setSubtitle(const QString &subtitle) { m_subtitle->setText(subtitle); }

QString SorvelMacMetricCard::value() const { return m_value->text(); }

} // namespace tindrel
