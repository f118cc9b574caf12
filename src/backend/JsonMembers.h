/*
 * Turns reply bytes into a JSON object and reads typed members from it. Each reader returns false,
 * or an empty optional, on a type mismatch, so record decoders can chain them with || and stop at
 * the first failure. Required readers also fail on absent members, because an absent QJsonValue is
 * none of string, number, bool, object or array. Optional readers succeed on absent or null and
 * leave `out` untouched. decodeList applies one record decoder to every array element.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// Strict decoding of reply records: a member of the wrong type fails the whole record, as a
// missing required member does; null counts as absent for optional members.
namespace tindrel::json {

inline std::optional<QJsonObject> decodeObject(const QByteArray &bytes)
{
    // Bytes that are not valid JSON, or whose top level is an array or scalar, give nullopt rather
    // than an empty object.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

inline bool requiredString(const QJsonObject &object, QStringView name, QString &out)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

inline bool optionalString(const QJsonObject &object, QStringView name, std::optional<QString> &out)
{
    const QJsonValue value = object.value(name);
    // Absent and null both return true with `out` left as it was, so the caller's starting value
    // (usually nullopt) stands.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// A JSON number that is a whole number within the signed 64-bit range (3.0 counts, 2.5 does not).
inline std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The most negative qint64 is the fallback of toInteger, which returns it for any non-whole or
    // out-of-range number.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(sentinel);
    // The fallback is ambiguous only when the JSON really holds that value, so the double tells
    // them apart. 2.5 yields the fallback, and 2.5 differs from it, so the result is nullopt; 3.0
    // yields 3.
    if (integer == sentinel && value.toDouble() != static_cast<double>(sentinel))
        return std::nullopt;
    return integer;
}

inline bool requiredInteger(const QJsonObject &object, QStringView name, qint64 &out)
{
    const auto integer = integerValue(object.value(name));
    if (!integer)
        return false;
    out = *integer;
    return true;
}

inline bool optionalInteger(const QJsonObject &object, QStringView name, std::optional<qint64> &out)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return true;
    const auto integer = integerValue(value);
    if (!integer)
        return false;
    out = integer;
    return true;
}

// Any JSON number; whole numbers included.
inline bool requiredDouble(const QJsonObject &object, QStringView name, double &out)
{
    const QJsonValue value = object.value(name);
    // isDouble is true for every JSON number, so both 7 and 7.5 pass.
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

inline bool optionalDouble(const QJsonObject &object, QStringView name, std::optional<double> &out)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

inline bool requiredBool(const QJsonObject &object, QStringView name, bool &out)
{
    const QJsonValue value = object.value(name);
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

inline bool requiredObject(const QJsonObject &object, QStringView name, QJsonObject &out)
{
    const QJsonValue value = object.value(name);
    if (!value.isObject())
        return false;
    out = value.toObject();
    return true;
}

inline bool requiredArray(const QJsonObject &object, QStringView name, QJsonArray &out)
{
    const QJsonValue value = object.value(name);
    if (!value.isArray())
        return false;
    out = value.toArray();
    return true;
}

// Decodes every element of an array with `decode` (element -> optional record); one failure
// fails the whole list.
template<typename T, typename Decode>
std::optional<QList<T>> decodeList(const QJsonArray &array, Decode decode)
{
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        // A non-object element, such as a bare string or null, fails the list before `decode` is
        // called.
        if (!element.isObject())
            return std::nullopt;
        auto record = decode(element.toObject());
        if (!record)
            return std::nullopt;
        list.append(std::move(*record));
    }
    return list;
}

} // namespace tindrel::json
