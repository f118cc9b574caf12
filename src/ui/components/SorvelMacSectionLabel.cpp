/*
 * Builds a section heading as a tight vertical stack: an eyebrow upper-cased once at construction,
 * a title and an optional detail. The detail label always exists; setDetail only sets its text and
 * visibility, and detail() reads that visibility so it returns an empty string whenever the detail
 * is hidden.
 */
#include "ui/components/SorvelMacSectionLabel.h"

#include "ui/components/Palette.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tindrel {

SorvelMacSectionLabel::SorvelMacSectionLabel(const QString &eyebrow, const QString &title,
                                             std::optional<QString> detail, QWidget *parent)
    : QWidget(parent), m_eyebrow(new WrappingLabel(eyebrow.toUpper(), this)), m_title(new WrappingLabel(title, this)),
      m_detail(new WrappingLabel({}, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    Typography::style(m_eyebrow, 11, QFont::DemiBold, Palette::accent());
    QFont eyebrowFont = m_eyebrow->font();
    // Adds 0.6 px between letters. This runs after Typography::style so the font that style sets
    // does not replace the spacing.
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_eyebrow->setFont(eyebrowFont);
    Typography::style(m_title, 17, QFont::DemiBold, Palette::text());
    Typography::style(m_detail, 13, QFont::Normal, Palette::secondaryText());
    for (QLabel *label : {m_eyebrow, m_title, m_detail}) {
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    m_eyebrow->setObjectName(QStringLiteral("sectionEyebrow"));
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    m_detail->setObjectName(QStringLiteral("sectionDetail"));
    // Routing the constructor's detail through setDetail keeps the text and visibility rules in
    // one place.
    setDetail(std::move(detail));
    setAccessibleName(title);
}

void SorvelMacSectionLabel::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

void SorvelMacSectionLabel::setDetail(std::optional<QString> detail)
{
    // nullopt hides the label, while an empty string keeps it visible but blank.
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

QString SorvelMacSectionLabel::title() const { return m_title->text(); }

// isVisibleTo(this) checks the label's own flag relative to the section, so the result does not
// depend on whether the section is on screen.
QString SorvelMacSectionLabel::detail() const { return m_detail->isVisibleTo(this) ? m_detail->text() : QString(); }

} // namespace tindrel
