#pragma once

#include "data/models/class_model.h"
#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/school.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "utils/json.h"

#include <QList>
#include <QString>

// One school's data as the backend's rows: {"school", "teachers", "subjects", "classes",
// "classrooms", "lessons", "slots"}; the slots are the kept, locked ones (rows of schedule_slots
// with their embedded lesson) and may be empty.
struct BenchInstance {
    School school;
    QList<Teacher> teachers;
    QList<SubjectModel> subjects;
    QList<ClassModel> classes;
    QList<ClassroomModel> classrooms;
    QList<Lesson> lessons;
    Json slotRows = Json::array();

    int days() const { return int(school.workDays.size()); }
    int periods() const { return school.periodsCount; }
    int weeklyTotal() const;

    // Throws FormatError when a row is refused by its record or a list is missing.
    static BenchInstance fromJson(const Json& doc);
    // Throws FormatError when the file cannot be read or parsed.
    static BenchInstance readFile(const QString& path);
};
