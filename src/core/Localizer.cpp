/*
 * Resolves the interface language, looks up translated strings and fills printf-style
 * placeholders. Translations come from the .qm files under :/i18n. They are loaded per language on
 * first use and kept for the process in one table guarded by a read-write lock, which also holds
 * the active language. lookup searches the active language's translators through entry and falls
 * back to the default or the key. fill substitutes arguments by explicit position or in order.
 */
#include "core/Localizer.h"

#include "core/Preference.h"
#include "core/Preferences.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QReadWriteLock>
#include <QTranslator>

#include <memory>
#include <vector>

namespace tindrel {
namespace {

constexpr const char *kContext = "Localizable";

struct Tables {
    QReadWriteLock lock;
    // Empty until setLanguage runs; an empty language is unsupported, so it finds no translators.
    QString active;
    // Loaded lazily, one set of area tables per language, then kept for the process.
    QHash<QString, std::shared_ptr<std::vector<std::unique_ptr<QTranslator>>>> byLanguage;
};

Tables &tables()
{
    static Tables instance;
    return instance;
}

QString fileSuffix(const QString &language)
{
    QString suffix = language;
    // Example: "zh-Hans" becomes "zh_Hans", matching resource files ending in "_zh_Hans.qm".
    suffix.replace(u'-', u'_');
    return suffix;
}

std::shared_ptr<std::vector<std::unique_ptr<QTranslator>>> translatorsFor(const QString &language)
{
    Tables &t = tables();
    {
        QReadLocker read(&t.lock);
        if (auto it = t.byLanguage.constFind(language); it != t.byLanguage.constEnd())
            return it.value();
    }
    auto loaded = std::make_shared<std::vector<std::unique_ptr<QTranslator>>>();
    // An unsupported language is cached as an empty set, so later lookups find nothing without
    // scanning the resources again.
    if (Localizer::supportedLanguages().contains(language)) {
        const QString suffix = u'_' + fileSuffix(language) + QStringLiteral(".qm");
        const QDir dir(QStringLiteral(":/i18n"));
        // Sorted by name, which fixes the order in which entry tries the tables.
        for (const QString &name : dir.entryList({u'*' + suffix}, QDir::Files, QDir::Name)) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(dir.filePath(name)))
                loaded->push_back(std::move(translator));
        }
    }
    // The lock is released while loading, so two threads can load the same language; the later
    // insert replaces the earlier set, which stays alive through the shared_ptr its caller already
    // holds.
    QWriteLocker write(&t.lock);
    return *t.byLanguage.insert(language, loaded);
}

// Reads one conversion at format[i] (just after '%'); returns the index after it.
qsizetype readConversion(const QString &format, qsizetype i, int &position, QString &directive)
{
    position = -1;
    qsizetype j = i;
    int number = 0;
    bool digits = false;
    // Saturates, so a huge position cannot overflow: it names no argument and fills nothing.
    constexpr int maxPosition = 1000000;
    // Example: for "%2$.1f", the digit 2 followed by '$' sets position 2 and moves i past '$';
    // ".1" is skipped as flags and 'f' ends the directive ".1f".
    while (j < format.size() && format[j].isDigit()) {
        number = qMin(number * 10 + format[j].digitValue(), maxPosition);
        digits = true;
        ++j;
    }
    // Digits without a following '$' were a width, as in "%5d": i stays put and they become part
    // of the directive.
    if (digits && j < format.size() && format[j] == u'$') {
        position = number;
        i = j + 1;
    }
    j = i;
    while (j < format.size() && QStringView(u"0123456789.-+ #").contains(format[j]))
        ++j;
    while (j < format.size() && QStringView(u"hlqLzjt").contains(format[j]))
        ++j;
    // The conversion character is taken if one is left; at the end of the string the directive may
    // lack one.
    if (j < format.size())
        ++j;
    directive = format.mid(i, j - i);
    return j;
}

QString render(const QString &directive, const QVariant &value)
{
    // Only the last character of the directive chooses the rendering; width and flags are ignored.
    const QChar conversion = directive.isEmpty() ? QChar() : directive.back();
    if (conversion == u'@' || conversion == u's')
        return value.toString();
    if (conversion == u'd' || conversion == u'i' || conversion == u'u')
        return QString::number(value.toLongLong());
    if (conversion == u'f') {
        int precision = 6;
        if (const qsizetype dot = directive.indexOf(u'.'); dot >= 0) {
            bool ok = false;
            // Example: for ".2f", dot is 0 and mid(1, 1) reads "2". For ".f" the text is empty,
            // fails to parse and gives precision 0.
            const int parsed = directive.mid(dot + 1, directive.size() - dot - 2).toInt(&ok);
            // Bounded: a table's "%.2000000000f" must not ask for gigabytes of digits.
            constexpr int maxPrecision = 64;
            precision = ok ? qBound(0, parsed, maxPrecision) : 0;
        }
        return QString::number(value.toDouble(), 'f', precision);
    }
    // Other conversions, such as x or c, fall back to the value's string form.
    return value.toString();
}

} // namespace

const QStringList &Localizer::supportedLanguages()
{
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ja")};
    return languages;
}

QString Localizer::launchLanguage(const Preferences &preferences)
{
    // The stored language list comes before the system's interface languages; a missing preference
    // reads as an empty list.
    return resolveLanguage(preferences.read(preference::appleLanguages).value_or(QVariant()).toStringList(),
                           QLocale::system().uiLanguages());
}

QString Localizer::resolveLanguage(const QStringList &appleLanguages, const QStringList &systemLanguages)
{
    const auto match = [](const QString &tag) -> QString {
        const QString lower = tag.toLower().replace(u'_', u'-');
        // Traditional Chinese tags (hant, -tw, -hk) match nothing, so the search moves on instead
        // of choosing Simplified Chinese.
        if (lower.startsWith(u"zh"))
            return (lower.contains(u"hant") || lower.endsWith(u"-tw") || lower.endsWith(u"-hk"))
                       ? QString()
                       : QStringLiteral("zh-Hans");
        if (lower == u"ja" || lower.startsWith(u"ja-"))
            return QStringLiteral("ja");
        if (lower == u"en" || lower.startsWith(u"en-"))
            return QStringLiteral("en");
        return {};
    };
    // Only the first stored language is tried; if it is unsupported, each system language is tried
    // in order, then English.
    if (!appleLanguages.isEmpty())
        if (const QString chosen = match(appleLanguages.first()); !chosen.isEmpty())
            return chosen;
    for (const QString &tag : systemLanguages)
        if (const QString chosen = match(tag); !chosen.isEmpty())
            return chosen;
    return QStringLiteral("en");
}

void Localizer::setLanguage(const QString &language)
{
    Tables &t = tables();
    QWriteLocker write(&t.lock);
    t.active = language;
}

QString Localizer::language()
{
    Tables &t = tables();
    QReadLocker read(&t.lock);
    return t.active;
}

QString Localizer::entry(const QString &language, const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    for (const auto &translator : *translatorsFor(language)) {
        const QString text = translator->translate(kContext, utf8.constData());
        // An empty translation counts as missing, so the next table is tried.
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString Localizer::lookup(const QString &key, const QString &defaultValue, const QString &)
{
    // entry returns a null string when no table has the key; the non-empty default then wins, else
    // the key itself is shown.
    if (const QString text = entry(language(), key); !text.isNull())
        return text;
    return defaultValue.isEmpty() ? key : defaultValue;
}

QString Localizer::fill(const QString &format, const QVariantList &arguments)
{
    QString out;
    out.reserve(format.size() + 16);
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A lone '%' at the very end is copied literally.
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        int position = -1;
        QString directive;
        const qsizetype end = readConversion(format, i + 1, position, directive);
        // Explicit positions are 1-based and do not advance the sequential counter. Example: "%2$@
        // %@" fills index 1, then index 0; "%0$" counts as sequential.
        const int index = position > 0 ? position - 1 : next++;
        // A missing argument, including one named by a saturated huge position, renders as
        // nothing.
        out += index < arguments.size() ? render(directive, arguments.at(index)) : QString();
        // end points past the directive; the loop's ++i lands there.
        i = end - 1;
    }
    return out;
}

} // namespace tindrel
