#pragma once

#include <QString>
#include <QStringView>

namespace tindrel {

// A text from outside (a transcript a server sent) made safe to put on the clipboard: control
// characters other than tab and newline go (an escape sequence could end a terminal's
// bracketed paste and run what follows), and so do the bidirectional embedding, override and
// isolate characters (they make a text read differently from what it does).
QString copyableText(QStringView text);

} // namespace tindrel
