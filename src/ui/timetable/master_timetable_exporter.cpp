/*
 * Runs one Excel export as a coroutine. It marks itself busy, builds the workbook bytes at once
 * from the editor's slot map and the three providers, awaits the save through downloadExcelFile,
 * then reports success or the exception's text through the prompts and clears the busy flag.
 * exportingChanged lets the screen swap the button for a spinner, and the early return while busy
 * keeps a second click from starting a parallel run.
 */
#include "ui/timetable/master_timetable_exporter.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/master_timetable_export.h"
#include "logic/timetable/master_timetable_state.h"
#include "logic/timetable/timetable_prompts.h"
#include "platform/file_dialogs.h"

#include <QWidget>

MasterTimetableExporter::MasterTimetableExporter(MasterTimetableState* state, TimetablePrompts* prompts,
                                                 FileDialogs& fileDialogs, QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_state(state), m_prompts(prompts), m_fileDialogs(&fileDialogs), m_dialogParent(dialogParent) {}

void MasterTimetableExporter::setExporting(bool exporting) {
    // Emits only on a real change, so listeners see each transition once.
    if (m_isExporting == exporting)
        return;
    m_isExporting = exporting;
    emit exportingChanged(exporting);
}

QCoro::Task<> MasterTimetableExporter::_exportAllToExcel() {
    if (m_isExporting || !m_state)
        co_return;
    // The object can be destroyed while the coroutine is suspended in the save dialog; this guard
    // is checked before any member is touched afterwards.
    QPointer<MasterTimetableExporter> self = this;
    setExporting(true);
    QString failure;
    try {
        const TimetableEditor& editor = m_state->editor();
        QByteArray bytes = buildMasterTimetableWorkbook(editor.slotMap(), editor.days(), editor.periodsPerDay(),
                                                        m_state->teachers().teachers(), m_state->classes().classes(),
                                                        m_state->subjects().subjects());
        QString name = QStringLiteral("تصدير_الجدول_الكامل.xlsx");
        co_await downloadExcelFile(*m_fileDialogs, std::move(bytes), std::move(name), m_dialogParent.data());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Left while the save dialog was open: nothing to tell, nothing to reset.
    if (!self)
        co_return;
    if (m_prompts) {
        if (failure.isEmpty())
            m_prompts->showMessage(QStringLiteral("✅ تم تصدير الملف بنجاح (عدة شيتات)"), PromptTone::Success, 2000);
        else
            m_prompts->showMessage(QStringLiteral("❌ خطأ أثناء التصدير: ") + failure, PromptTone::Failure, 4000);
    }
    setExporting(false);
}
