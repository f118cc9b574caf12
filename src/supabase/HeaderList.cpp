/*
 * Looks up headers by name with a linear scan that ignores letter case. headerValue builds on
 * headerIndex, so a repeated header yields only its first occurrence.
 */
#include "supabase/HeaderList.h"

namespace supabase {

qsizetype headerIndex(const HeaderList &headers, const QByteArray &name)
{
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (headers.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    const qsizetype index = headerIndex(headers, name);
    return index < 0 ? QByteArray() : headers.at(index).second;
}

} // namespace supabase
