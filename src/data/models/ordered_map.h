#pragma once

#include <QList>

#include <initializer_list>
#include <utility>

// A small map that keeps its keys in insertion order, as stored documents do. Replacing a key keeps
// its place. Lookups are linear: the maps it holds (days of a week, periods of a day, timings) are
// small. Copies are cheap and share their entries until one of them changes.
template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const Entry& e : entries)
            insert(e.first, e.second);
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }

    bool contains(const K& key) const { return find(key) != nullptr; }

    const V* find(const K& key) const
    {
        for (const Entry& e : m_entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }

    V* find(const K& key)
    {
        for (Entry& e : m_entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }

    V value(const K& key, const V& fallback = V{}) const
    {
        const V* v = find(key);
        return v ? *v : fallback;
    }

    // Replaces the value of an existing key in place, or appends the key.
    void insert(const K& key, V value)
    {
        if (V* v = find(key))
            *v = std::move(value);
        else
            m_entries.append(Entry{key, std::move(value)});
    }

    V& operator[](const K& key)
    {
        if (V* v = find(key))
            return *v;
        m_entries.append(Entry{key, V{}});
        return m_entries.last().second;
    }

    bool remove(const K& key)
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).first == key) {
                m_entries.removeAt(i);
                return true;
            }
        }
        return false;
    }

    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(m_entries.size());
        for (const Entry& e : m_entries)
            out.append(e.first);
        return out;
    }

    const QList<Entry>& entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    // Order matters: two maps with the same entries in another order differ, as their documents do.
    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
};
