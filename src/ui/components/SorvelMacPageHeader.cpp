/*
 * Builds a header row: a stretching column with the title and subtitle on the left, and an
 * optional trailing widget in the second slot of the same horizontal layout. setTrailing replaces
 * that slot.
 */
#include "ui/components/SorvelMacPageHeader.h"

#include "ui/components/Palette.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tindrel {

SorvelMacPageHeader::SorvelMacPageHeader(const QString &title, const QString &subtitle, QWidget *trailing,
                                         QWidget *parent)
    : QWidget(parent), m_title(new WrappingLabel(title, this)), m_subtitle(new WrappingLabel(subtitle, this)),
      m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    Typography::style(m_title, 28, QFont::DemiBold, Palette::text());
    Typography::style(m_subtitle, 14, QFont::Normal, Palette::secondaryText());
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    for (QLabel *label : {m_title, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    // An empty subtitle is hidden so it takes no vertical space.
    m_subtitle->setVisible(!subtitle.isEmpty());
    // Stretch 1 pushes the trailing widget to the right edge.
    m_layout->addLayout(texts, 1);
    setTrailing(trailing);
    setAccessibleName(title);
}

QString SorvelMacPageHeader::title() const { return m_title->text(); }

void SorvelMacPageHeader::setTrailing(QWidget *trailing)
{
    // Index 1 is the trailing slot because the text column always sits at index 0. The old
    // trailing widget is deleted, so callers must not keep using it after replacing it.
    if (m_layout->count() > 1)
        delete m_layout->takeAt(1)->widget();
    // A null trailing widget simply leaves the slot empty.
    if (trailing)
        m_layout->addWidget(trailing, 0, Qt::AlignTop | Qt::AlignRight);
}

} // namespace tindrel
