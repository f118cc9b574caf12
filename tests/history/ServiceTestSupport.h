#pragma once

// What the scripted-server tests of the history and statistics services share: captured log
// lines, compact JSON bodies and the request id a service logged.
#include "../supabase/SupabaseTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace historytest {

inline QStringList &capturedLog()
{
    static QStringList lines;
    return lines;
}

inline void captureLog(const QString &line) { capturedLog() << line; }

inline QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The id after "[<component>] requestId=" in the captured lines; empty when none.
inline QString loggedRequestId(const QString &component)
{
    const QString prefix = u'[' + component + QStringLiteral("] requestId=");
    for (const QString &line : capturedLog())
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

} // namespace historytest
