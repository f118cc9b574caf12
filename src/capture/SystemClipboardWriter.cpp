/*
 * Clears or replaces the text of the CLIPBOARD selection through the GUI application's clipboard,
 * leaving the mouse selection alone.
 */
#include "capture/SystemClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tindrel {

void SystemClipboardWriter::clear() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

void SystemClipboardWriter::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace tindrel
