/*
 * Implements the typed reads shared by every Preferences store on top of its virtual contains and
 * value. Each reader converts the raw QVariant leniently and maps failure to a zero value or none.
 * read() picks the reader from the entry's type and applies the entry's range, so valueOrDefault
 * can fall back to the default.
 */
#include "core/Preferences.h"

namespace tindrel {

qint64 Preferences::integer(const QString &key) const
{
    const QVariant v = value(key);
    bool ok = false;
    // Whole numbers are tried first. Text like "12.7" fails here and falls through to the double
    // path, whose cast truncates toward zero to 12.
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    // Converting a double outside qint64's range (or NaN) is undefined; such a value is unusable.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!ok || !(d > -limit && d < limit))
        return 0;
    return static_cast<qint64>(d);
}

double Preferences::real(const QString &key) const
{
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

bool Preferences::boolean(const QString &key) const
{
    const QVariant v = value(key);
    // Text stores hand back strings, so "true", "yes" or nonzero integer text such as "2" read
    // true. "1.5" reads false because toLongLong fails on a decimal and yields 0.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == u"true" || s == u"yes" || s.toLongLong() != 0;
    }
    return v.toBool();
}

std::optional<QString> Preferences::string(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList
        || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Preferences::stringList(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList)
        return v.toStringList();
    // A single-element list may come back from a text store as a plain string.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    return std::nullopt;
}

std::optional<QVariant> Preferences::read(const Preference &preference) const
{
    const QString key = preference.name();
    // Absent keys stop here, since the typed readers would turn a missing value into 0 or false
    // and that could pass the range as if stored.
    if (!contains(key))
        return std::nullopt;
    switch (preference.type) {
    case PreferenceType::integer: {
        const qint64 n = integer(key);
        // For historyPageSize (above 0), a stored 0 or -3 fails inRange and yields none, so
        // valueOrDefault gives 10.
        return preference.inRange(static_cast<double>(n)) ? std::optional<QVariant>(n) : std::nullopt;
    }
    case PreferenceType::real: {
        const double d = real(key);
        return preference.inRange(d) ? std::optional<QVariant>(d) : std::nullopt;
    }
    case PreferenceType::boolean:
        return QVariant(boolean(key));
    case PreferenceType::text:
        if (const auto text = string(key))
            return QVariant(*text);
        return std::nullopt;
    case PreferenceType::textList:
        if (const auto list = stringList(key))
            return QVariant(*list);
        return std::nullopt;
    }
    // Reached only for a type value outside the enum's listed cases.
    return std::nullopt;
}

QVariant Preferences::valueOrDefault(const Preference &preference) const
{
    return read(preference).value_or(preference.defaultValue);
}

} // namespace tindrel
