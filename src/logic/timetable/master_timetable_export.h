#pragma once

#include "data/models/class_model.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "logic/timetable/slot_map.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class MasterTimetableState;
class QWidget;
class TimetablePrompts;

// The whole master timetable as a workbook, from what the editor holds (unsaved edits and partner
// views included) and the providers' lists: "Sheet1" (blank), "ملخص", "الجدول العام", "جدول الفصول",
// one "فصول <day>" per work day, "المعلمون", "المواد", "الفصول" and "الحصص الدراسية".
// Reads memory only. Throws std::runtime_error("فشل في إنشاء ملف Excel") when no bytes come out.
QByteArray buildMasterTimetableWorkbook(const SlotMap& slotMap, const QStringList& days, int periodsPerDay,
                                        const QList<Teacher>& teachers, const QList<ClassModel>& classes,
                                        const QList<SubjectModel>& subjects);

// Column letters of a 0-based column: 0 → "A", 26 → "AA".
QString spreadsheetColumnName(int column);

// The export button's run: builds the workbook from the state as it is, asks where to save it
// ("تصدير_الجدول_الكامل.xlsx") and tells the outcome. Busy from the start to the end, whatever the
// outcome; a second export cannot start meanwhile.
class MasterTimetableExporter : public QObject {
    Q_OBJECT
public:
    MasterTimetableExporter(MasterTimetableState* state, TimetablePrompts* prompts, QWidget* dialogParent = nullptr,
                            QObject* parent = nullptr);

    bool isExporting() const { return m_isExporting; }
    QCoro::Task<> _exportAllToExcel();

signals:
    void exportingChanged(bool exporting);

private:
    void setExporting(bool exporting);

    QPointer<MasterTimetableState> m_state;
    TimetablePrompts* m_prompts;
    QPointer<QWidget> m_dialogParent;
    bool m_isExporting = false;
};
