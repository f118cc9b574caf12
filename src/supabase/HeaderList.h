#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace supabase {

// HTTP headers in the order they were sent or received. Names compare without regard to
// letter case everywhere, client and local backend alike, through these two helpers.
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The position of the first header of that name; -1 when absent.
qsizetype headerIndex(const HeaderList &headers, const QByteArray &name);

// The first header of that name; empty when absent.
QByteArray headerValue(const HeaderList &headers, const QByteArray &name);

} // namespace supabase
