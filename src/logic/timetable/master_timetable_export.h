#pragma once

#include "data/models/class_model.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "logic/timetable/slot_map.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The whole master timetable as a workbook, from what the editor holds (unsaved edits and partner
// views included) and the providers' lists: "Sheet1" (blank), "ملخص", "الجدول العام", "جدول الفصول",
// one "فصول <day>" per work day, "المعلمون", "المواد", "الفصول" and "الحصص الدراسية".
// Reads memory only. Throws std::runtime_error("فشل في إنشاء ملف Excel") when no bytes come out.
QByteArray buildMasterTimetableWorkbook(const SlotMap& slotMap, const QStringList& days, int periodsPerDay,
                                        const QList<Teacher>& teachers, const QList<ClassModel>& classes,
                                        const QList<SubjectModel>& subjects);

// Column letters of a 0-based column: 0 → "A", 26 → "AA".
QString spreadsheetColumnName(int column);
