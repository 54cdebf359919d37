#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <string>

// The records read from an aSc Timetables XML export. Ids are the export's own identifiers, kept as
// written; names are trimmed. Only the parser makes them.

struct AscPeriod {
    int number = 0;  // at least 1
    std::optional<QString> name;
};

struct AscSubject {
    QString id;
    QString name;  // may be empty
};

struct AscTeacher {
    QString id;
    QString name;  // never empty
    std::optional<QString> color;
    std::optional<QString> mobile;
};

struct AscClass {
    QString id;
    QString name;
};

struct AscClassroom {
    QString id;
    QString name;
};

struct AscGrade {
    QString name;
};

struct AscGroup {
    QString id;
    QString name;
};

struct AscLesson {
    QString id;
    QStringList classIds;
    QString subjectId;  // empty when the export gives none
    QStringList teacherIds;
    int periodsPerCard = 1;  // consecutive periods one card covers, at least 1
    double periodsPerWeek = 0;  // fractions occur
};

// One placed occurrence of a lesson: its first period of the day (from 1) on every day the mask marks.
struct AscCard {
    QString lessonId;
    int period = 0;
    QString daysMask;  // one character per day, "1" where the card stands
    QStringList classroomIds;
    // One character per week of a timetable of several weeks (alternating weeks), "1" in the weeks the
    // card stands; empty when the file gives none (every week).
    QString weeksMask;
};

// An item of the export that the reader left out because a value of it cannot be taken as aSc means it,
// or read with bytes its encoding does not have; said by name so that the file can be mended.
struct AscReadProblem {
    enum class Kind {
        NotANumber,    // `attribute` is not a number (`value` as written)
        OutOfRange,    // `attribute` is a number outside `low` … `high` (the export's day or week)
        DaysNotOne,    // `days` does not mark exactly one day with "1" among "0"s
        RepeatedId,    // the id of an earlier item of the same kind, which was kept
        NotGiven,      // a card without `attribute` (absent or blank): no lesson, period or days to place it by
        TooManyIds,    // the id list `attribute` names `value` ids, more than the file's `high` items of their kind
        InvalidBytes,  // read, but its values hold bytes not valid in the file's encoding (U+FFFD in them)
    };
    Kind kind = Kind::NotANumber;
    QString element;  // "subject", "teacher", "class", "classroom", "lesson" or "card"
    QString id;       // the item's export id, as written; a card's lesson id
    QString name;     // a subject's, teacher's, class's or classroom's name as read
    // A plan line, or a card's plan line, as far as the file gives it (id, subject, classes, teachers),
    // so that it is named as the plan tab names it.
    AscLesson lesson;
    QString attribute;
    QString value;  // the attribute as written
    double low = 0;
    double high = 0;
    qint64 line = 0;  // where the element begins in the file, from 1

    bool leftOut() const { return kind != Kind::InvalidBytes; }
};

struct AscTimetableData {
    std::optional<QString> ascVersion;
    QList<AscPeriod> periods;  // by number, ascending
    QList<AscSubject> subjects;
    QList<AscTeacher> teachers;
    QList<AscClass> classes;
    QList<AscClassroom> classrooms;
    QList<AscGrade> grades;
    QList<AscGroup> groups;
    QList<AscLesson> lessons;
    QList<AscCard> cards;
    // The items left out and those read with invalid bytes, in document order.
    QList<AscReadProblem> problems;
    // The encoding the file held invalid bytes in, wherever they stood; empty when it held none.
    QString invalidBytesIn;
};

// The one failure of reading an export: not XML, or not an aSc export.
class AscTimetableParseException : public std::exception {
public:
    // `detail` is the part taken from the file or the XML reader (a root's name, the reader's own
    // words), which the message ends with.
    explicit AscTimetableParseException(QString lead, QString detail = {});

    const QString& message() const { return m_message; }
    const QString& lead() const { return m_lead; }
    const QString& detail() const { return m_detail; }
    // "AscTimetableParseException: " and the message: the text form for logs and tools.
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_lead;
    QString m_detail;
    QString m_message;
    std::string m_what;
};
