#include "platform/preferences.h"

#include "utils/log_categories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

Preferences::Preferences(QString filePath) : m_filePath(std::move(filePath)) {
    reload();
}

Preferences& Preferences::global() {
    static Preferences prefs(defaultFilePath());
    return prefs;
}

QString Preferences::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavro/preferences.json");
}

void Preferences::reload() {
    m_values = Json::object();
    QFile file(m_filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    try {
        Json parsed = json::parse(file.readAll());
        if (parsed.is_object())
            m_values = std::move(parsed);
    } catch (const FormatError&) {
        // A damaged file is as good as none; the next write replaces it.
        qCWarning(lcPlatform) << "Preferences: unreadable file ignored:" << m_filePath;
    }
}

namespace {
const Json* find(const Json& values, const QString& key) {
    auto it = values.find(json::toStd(key));
    return it == values.end() ? nullptr : &*it;
}
}  // namespace

std::optional<QString> Preferences::getString(const QString& key) const {
    const Json* v = find(m_values, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return json::toQString(v->get<std::string>());
}

std::optional<long long> Preferences::getInt(const QString& key) const {
    const Json* v = find(m_values, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->get<long long>();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    const Json* v = find(m_values, key);
    if (!v || !v->is_number_float())
        return std::nullopt;
    return v->get<double>();
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const Json* v = find(m_values, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    const Json* v = find(m_values, key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json& e : *v) {
        if (!e.is_string())
            return std::nullopt;
        out << json::toQString(e.get<std::string>());
    }
    return out;
}

bool Preferences::containsKey(const QString& key) const {
    return find(m_values, key) != nullptr;
}

QStringList Preferences::keys() const {
    QStringList out;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        out << json::toQString(it.key());
    return out;
}

bool Preferences::setString(const QString& key, const QString& value) {
    return _set(key, json::toStd(value));
}
bool Preferences::setInt(const QString& key, long long value) {
    return _set(key, value);
}
bool Preferences::setDouble(const QString& key, double value) {
    return _set(key, value);
}
bool Preferences::setBool(const QString& key, bool value) {
    return _set(key, value);
}
bool Preferences::setStringList(const QString& key, const QStringList& value) {
    Json arr = Json::array();
    for (const QString& s : value)
        arr.push_back(json::toStd(s));
    return _set(key, std::move(arr));
}

bool Preferences::remove(const QString& key) {
    m_values.erase(json::toStd(key));
    return _save();
}

bool Preferences::clear() {
    m_values = Json::object();
    return _save();
}

bool Preferences::_set(const QString& key, Json value) {
    m_values[json::toStd(key)] = std::move(value);
    return _save();
}

bool Preferences::_save() const {
    const QFileInfo info(m_filePath);
    QDir dir = info.absoluteDir();
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) {
        qCWarning(lcPlatform) << "Preferences: cannot create" << dir.absolutePath();
        return false;
    }
    // The temporary file is made owner-only before anything is written to it, and the rename
    // keeps that mode, so the session is never readable by others, not even for a moment.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPlatform) << "Preferences: cannot write" << m_filePath;
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(json::dump(m_values));
    if (!file.commit()) {
        qCWarning(lcPlatform) << "Preferences: cannot write" << m_filePath;
        return false;
    }
    // An older file with wider permissions may have been replaced in place on some file systems.
    QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
