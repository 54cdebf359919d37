#pragma once

#include "data/models/substitution_records.h"

#include <QCoroTask>

#include <QDate>
#include <QList>
#include <QString>

class SubstitutionsRepository;

// A cover still to come (a substitute assignment, not cancelled, dated today or later) and the period it
// covers: the lesson, day and period its slot held when the cover was made, else where its slot stands now.
struct CoveredPeriod {
    SubstituteAssignment cover;
    QDate date;  // the absence's date, else the local day the cover was made
    QString lessonId;
    int dayIndex = 0;
    int periodIndex = 0;
};

namespace coveredperiods {

// The school's covers dated `from` or later that are not cancelled, with their periods, oldest date first. A
// cover that kept nothing and whose slot is gone names no period and is left out. Throws when a read
// fails: a failed read is not "no cover".
QCoro::Task<QList<CoveredPeriod>> fetchFrom(const SubstitutionsRepository& substitutions, QString schoolId,
                                            QDate from);

// The key that names a period in `fetchFrom`'s answer and in a timetable's rows alike.
QString periodKey(const QString& lessonId, int dayIndex, int periodIndex);

}  // namespace coveredperiods
