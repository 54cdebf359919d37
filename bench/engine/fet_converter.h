#pragma once

#include "utils/xml_tree.h"

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>
#include <utility>

// Counts of one kind, in the order in which the kinds were first met.
class TallyList {
public:
    void add(const QString& kind, int n = 1);
    int value(const QString& kind) const;
    const QList<std::pair<QString, int>>& entries() const { return m_entries; }

private:
    QList<std::pair<QString, int>> m_entries;
};

// One FET school turned into what our model expresses.
struct FetConversion {
    Json instance;          // {"school", "teachers", "subjects", "classes", "classrooms", "lessons", "slots"}
    QByteArray reducedFet;  // the same school as a FET file holding only what the instance holds
    TallyList kept;         // what the instance holds
    TallyList leftOut;      // everything of the FET file that our model cannot express
};

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converts a parsed FET file (root element <fet>). Throws ConversionError when the file lacks what
// any timetable needs (days, hours) or has more days than a week.
FetConversion convertFet(const XmlNode& root);

// The comment that ties an activity of the reduced file to its lesson; read back with the result.
QString lessonTagForComment(const QString& lessonId);
QString lessonIdFromComment(const QString& comment);
