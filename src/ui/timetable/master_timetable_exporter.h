#pragma once

#include <QCoroTask>

#include <QObject>
#include <QPointer>

class FileDialogs;
class MasterTimetableState;
class QWidget;
class TimetablePrompts;

// The export button's run: builds the workbook from the state as it is, asks `fileDialogs` where to save it
// ("تصدير_الجدول_الكامل.xlsx") and tells the outcome. Busy from the start to the end, whatever the
// outcome; a second export cannot start meanwhile.
class MasterTimetableExporter : public QObject {
    Q_OBJECT
public:
    MasterTimetableExporter(MasterTimetableState* state, TimetablePrompts* prompts, FileDialogs& fileDialogs,
                            QWidget* dialogParent = nullptr, QObject* parent = nullptr);

    bool isExporting() const { return m_isExporting; }
    QCoro::Task<> _exportAllToExcel();

signals:
    void exportingChanged(bool exporting);

private:
    void setExporting(bool exporting);

    QPointer<MasterTimetableState> m_state;
    TimetablePrompts* m_prompts;
    FileDialogs* m_fileDialogs;
    QPointer<QWidget> m_dialogParent;
    bool m_isExporting = false;
};
