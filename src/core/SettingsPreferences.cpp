#include "core/SettingsPreferences.h"

namespace tindrel {

SettingsPreferences::SettingsPreferences()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tindrel"), QStringLiteral("Tindrel"))
{}

SettingsPreferences::SettingsPreferences(const QString &filePath) : m_settings(filePath, QSettings::IniFormat) {}

bool SettingsPreferences::contains(const QString &key) const { return m_settings.contains(key); }

QVariant SettingsPreferences::value(const QString &key) const { return m_settings.value(key); }

void SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    // Any change, even to the value already stored, rewrites and syncs the whole file; the app
    // assigns its preferences at every launch, and those writes cost the start-up several
    // disk syncs.
    if (holds(key, value))
        return;
    m_settings.setValue(key, value);
}

void SettingsPreferences::remove(const QString &key)
{
    if (m_settings.contains(key))
        m_settings.remove(key);
}

bool SettingsPreferences::holds(const QString &key, const QVariant &value) const
{
    if (!m_settings.contains(key))
        return false;
    // The file keeps text only, so compare what would be written: the same text, or for a list
    // the same items (a one-item list is kept as plain text).
    const QVariant current = m_settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return (current.typeId() == QMetaType::QString || current.typeId() == value.typeId())
               && current.toString() == value.toString();
    case QMetaType::QStringList:
        return !value.toStringList().isEmpty()
               && (current.typeId() == QMetaType::QString || current.typeId() == QMetaType::QStringList)
               && current.toStringList() == value.toStringList();
    default:
        return false;
    }
}

void SettingsPreferences::flush() { m_settings.sync(); }

QString SettingsPreferences::fileName() const { return m_settings.fileName(); }

} // namespace tindrel
