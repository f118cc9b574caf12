/*
 * Builds the placeholder page from top to bottom. It adds a header with the title, then a card
 * holding the symbol icon beside a localized note. A stretch at the end keeps both at the top
 * however tall the page is.
 */
#include "ui/WorkspacePlaceholderView.h"

#include "core/Localizer.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacPageHeader.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tindrel {

WorkspacePlaceholderView::WorkspacePlaceholderView(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    // The gap between header and card is 24 less twice SorvelMacCard::outset. The header is then
    // inset horizontally by that same outset on each side.
    layout->setSpacing(24 - 2 * SorvelMacCard::outset);
    auto *header = new SorvelMacPageHeader(title, QString());
    header->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    layout->addWidget(header);
    auto *card = new SorvelMacCard(24);
    card->setObjectName(QStringLiteral("placeholderCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *icon = new QLabel;
    // The icon is rendered at 28 for the device pixel ratio read here at construction. It is not
    // redrawn if that ratio changes later.
    icon->setPixmap(SymbolIcons::pixmap(symbol, Palette::accent(), 28, devicePixelRatioF()));
    // Top alignment keeps the icon beside the first line when the note wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    const QString note = localized("workspace.placeholder", "This workspace arrives with the next version of Tindrel.",
                                   "Shown in a workspace that is not available yet");
    auto *label = new WrappingLabel(note);
    label->setObjectName(QStringLiteral("placeholderNote"));
    label->setAccessibleName(note);
    Typography::style(label, 14, QFont::Normal, Palette::secondaryText());
    // A stretch factor of 1 gives the note all the width the icon leaves.
    row->addWidget(label, 1);
    card->addContent(row);
    layout->addWidget(card);
    layout->addStretch(1);
}

} // namespace tindrel
