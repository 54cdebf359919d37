#pragma once

#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// The local key-value preferences store. Values are typed (text, integer, real, boolean, list of
// texts); reading a key with another type than the one stored yields nothing, as if absent.
// Every change is written at once to a JSON file readable and writable by its owner only (0600),
// since it holds the signed-in session.
class Preferences {
public:
    explicit Preferences(QString filePath);

    // The process-wide store in the user's data directory.
    static Preferences& global();
    static QString defaultFilePath();

    const QString& filePath() const { return m_filePath; }

    std::optional<QString> getString(const QString& key) const;
    std::optional<long long> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    bool containsKey(const QString& key) const;
    QStringList keys() const;

    // Setters and remove() return false when the file could not be written (the value is kept
    // in memory for this run either way).
    bool setString(const QString& key, const QString& value);
    bool setInt(const QString& key, long long value);
    bool setDouble(const QString& key, double value);
    bool setBool(const QString& key, bool value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    bool clear();

    // Re-reads the file (another process or instance may have written it).
    void reload();

private:
    bool _set(const QString& key, Json value);
    bool _save() const;

    QString m_filePath;
    Json m_values = Json::object();
};
