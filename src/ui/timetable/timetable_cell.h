#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// What one cell of a timetable grid shows: the small description a model hands its cell delegate.
struct TimetableCell {
    enum class Content { Empty, Block, Locked };
    Content content = Content::Empty;
    QColor background;  // invalid: none
    bool dayStart = false;  // the first period of a day: the heavier line on the day's start side

    // Block
    QColor blockColor;
    QString title;  // a bold first line over the names (the teacher and class timetables: the subject)
    QStringList classNames;
    bool slotLocked = false;
    bool partnerView = false;
    bool keptAside = false;  // a stored row kept out of the grid: busy, drawn dashed, never dragged
    bool blockStart = true;  // false for a later period of a block
    bool justPlaced = false;
    bool dragSource = false;  // the block being dragged: drawn faded

    // Locked cell
    bool knownTeacher = true;
    std::optional<QString> lockReason;

    // Carry and drag hints
    bool markedFree = false;
    int periodNumber = 0;  // from 1
    QString dayName;
    bool carryFrame = false;  // the carried lesson's own row, where it fits
};
Q_DECLARE_METATYPE(TimetableCell)

// The head cell of a teacher row.
struct TimetableRowHead {
    QString name;
    QString subjectLine;
    bool highlighted = false;
    bool filterOn = false;
    bool timetableLocked = false;
};
Q_DECLARE_METATYPE(TimetableRowHead)

// Roles of the timetable grid models.
enum TimetableRole {
    TimetableCellRole = Qt::UserRole + 1,  // TimetableCell
    TimetableRowHeadRole,                  // TimetableRowHead
    TimetableQuotaRole,                    // int placed count; Qt::ForegroundRole gives its colour
    TimetableHeaderDayRole,                // header: the day name on the first period of a day
    TimetableHeaderTimingRole,             // header: the period's timing under its number, or none
    TimetableRowTintRole,                  // bool: the row of the highlighted teacher, tinted pale yellow
};
