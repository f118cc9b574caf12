/*
 * Builds one fixed QPalette from literal colours, so the look does not follow the desktop's own
 * palette. Text roles share one colour, and links and highlight share one accent.
 */
#include "app/LightPalette.h"

namespace tindrel {

QPalette lightPalette()
{
    const QColor window(0xEC, 0xEC, 0xEC);
    const QColor base(0xFF, 0xFF, 0xFF);
    const QColor text(0x1D, 0x1D, 0x1F);
    const QColor accent(0x0A, 0x84, 0xFF);
    const QColor disabledText(0x9A, 0x9A, 0x9E);
    // Constructing from the window colour lets Qt derive every role first. The explicit settings
    // below then replace those roles in all colour groups.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF7));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0xF6, 0xF6, 0xF6));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, QColor(0x6E, 0x3C, 0xBE));
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3));
    palette.setColor(QPalette::Mid, QColor(0xB8, 0xB8, 0xB8));
    palette.setColor(QPalette::Dark, QColor(0x9F, 0x9F, 0x9F));
    palette.setColor(QPalette::Shadow, QColor(0x76, 0x76, 0x76));
    // This runs last because setColor without a group writes every group, which would overwrite
    // these disabled values if it ran afterwards.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

} // namespace tindrel
