/*
 * Filters a text one character at a time. It keeps tab, newline and every other non-control
 * character outside the bidirectional formatting ranges.
 */
#include "capture/CopyableText.h"

namespace tindrel {
namespace {

bool isDirectionalFormatting(char16_t unit)
{
    // U+202A to U+202E are the embeddings and overrides; U+2066 to U+2069 are the isolates.
    return (unit >= u'\u202A' && unit <= u'\u202E') || (unit >= u'\u2066' && unit <= u'\u2069');
}

} // namespace

QString copyableText(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        // The test runs on each UTF-16 unit. Surrogate halves are not Other_Control, so characters
        // outside the BMP are kept.
        const bool control = character.category() == QChar::Other_Control && unit != u'\t' && unit != u'\n';
        if (!control && !isDirectionalFormatting(unit))
            result.append(character);
    }
    return result;
}

} // namespace tindrel
