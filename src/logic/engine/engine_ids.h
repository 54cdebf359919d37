#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Interns id texts as small integers so that the occupancy index can keep dense arrays. Texts are
// interned exactly as given: callers normalise first where the engine compares normalised ids.
class IdTable {
public:
    int find(const QString& text) const
    {
        const auto it = m_keys.constFind(text);
        return it == m_keys.cend() ? -1 : *it;
    }

    int intern(const QString& text)
    {
        const auto it = m_keys.constFind(text);
        if (it != m_keys.cend())
            return *it;
        const int key = static_cast<int>(m_texts.size());
        m_keys.insert(text, key);
        m_texts.append(text);
        return key;
    }

    const QString& text(int key) const { return m_texts.at(key); }
    int size() const { return static_cast<int>(m_texts.size()); }

private:
    QHash<QString, int> m_keys;
    QStringList m_texts;
};

// The id tables of one run, shared by its occupancy indexes and prepared lessons.
struct EngineIds {
    IdTable teachers;
    IdTable classes;
    IdTable rooms;
    IdTable lessons;
    IdTable subjects;        // subject keys
    IdTable subjectClasses;  // subject key, "_" and class id

    // The subject-class key of a subject key and a class, interned as its joined text.
    int subjectClassKey(int subject, int cls)
    {
        const quint64 pair = (quint64(quint32(subject)) << 32) | quint32(cls);
        const auto it = m_pairs.constFind(pair);
        if (it != m_pairs.cend())
            return *it;
        const int key = subjectClasses.intern(subjects.text(subject) + QLatin1Char('_') + classes.text(cls));
        m_pairs.insert(pair, key);
        return key;
    }

    // The partner teacher (interned teacher key) that a lesson's periods occupy besides its own
    // teacher, by interned lesson key; -1 for none. The indexes read it in add and rem, so every
    // slot of the lesson, however it was made, keeps the partner busy.
    int lessonPartner(int lesson) const
    {
        return lesson >= 0 && lesson < static_cast<int>(m_lessonPartner.size()) ? m_lessonPartner[lesson] : -1;
    }
    void setLessonPartner(int lesson, int partner)
    {
        if (lesson < 0)
            return;
        if (lesson >= static_cast<int>(m_lessonPartner.size()))
            m_lessonPartner.resize(lesson + 1, -1);
        m_lessonPartner[lesson] = partner;
    }

private:
    QHash<quint64, int> m_pairs;
    std::vector<int> m_lessonPartner;
};
