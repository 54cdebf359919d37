// The dashboard's side of a generation run: the workflow does the work; the screen shows its progress,
// log and ending, and asks its questions.
#include "ui/generation/generation_dashboard.h"

#include "ui/generation/generation_log_view.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/text_direction.h"
#include "utils/arabic_count.h"

QCoro::Task<bool> GenerationDashboard::Prompts::confirmReplaceWithEmpty(int storedSlots) {
    return ConfirmDialog::ask(m_screen, QStringLiteral("جدول فارغ"),
                              QStringLiteral("لم يوزّع التوليد أي حصة. حفظ النتيجة يمسح الجدول الحالي (") +
                                  arabiccount::count(storedSlots, arabiccount::lesson()) +
                                  QStringLiteral("). هل تريد المتابعة؟"),
                              QStringLiteral("مسح الجدول"));
}

void GenerationDashboard::Prompts::showMessage(const QString& text, int durationMs) {
    MessageBar::info(m_screen, text, durationMs);
}

void GenerationDashboard::connectWorkflow() {
    m_workflow = std::make_unique<GenerationWorkflow>(m_schoolId, m_inputs.workflow, &m_prompts);

    GenerationWorkflow* w = m_workflow.get();
    w->setNameFormat(textdir::isolated);
    connect(w, &GenerationWorkflow::started, this, &GenerationDashboard::beginRun);
    connect(w, &GenerationWorkflow::logLine, this, &GenerationDashboard::_addLog);
    connect(w, &GenerationWorkflow::stageChanged, this, &GenerationDashboard::showStage);
    connect(w, &GenerationWorkflow::engineStarting, this, [this] {
        m_lastEngineRedraw.reset();
        m_lastEngineLabel.reset();
        m_lastPlaced = -1;
    });
    connect(w, &GenerationWorkflow::engineProgress, this, &GenerationDashboard::_onMultiAttemptEngineProgress);
    connect(w, &GenerationWorkflow::roundRecordChanged, this, [this](int round, const GenerationRoundRecord& record) {
        m_storeAfterEngine[round] = record.storeAfterEngine;
        m_greedyFillAdditions[round] = record.greedyFillAdditions;
        m_finalStore[round] = record.finalStore;
        redraw();
    });
    connect(w, &GenerationWorkflow::roundChosen, this, [this](int round) {
        m_chosenRound = round;
        redraw();
    });
    connect(w, &GenerationWorkflow::succeeded, this, &GenerationDashboard::endWithSuccess);
    connect(w, &GenerationWorkflow::failed, this, &GenerationDashboard::_showError);
    connect(w, &GenerationWorkflow::stoppedWithoutSaving, this, &GenerationDashboard::endWithoutSaving);
    connect(w, &GenerationWorkflow::savedWithFailureAfter, this, &GenerationDashboard::endSavedWithFailureAfter);
}

QCoro::Task<> GenerationDashboard::_startGeneration(bool professional) {
    // The workflow goes with the screen; its run then stops quietly.
    co_await m_workflow->run(professional);
}

void GenerationDashboard::beginRun() {
    m_generating = true;
    m_log.clear();
    m_logView->clear();
    m_heartbeatTicks = 0;
    m_lastEngineRedraw.reset();
    m_lastEngineLabel.reset();
    m_lastPlaced = -1;
    m_lastEngineAttempt = -1;
    m_highestPlaced = 0;
    m_storeAfterEngine = {-1};
    m_greedyFillAdditions = {0};
    m_finalStore = {-1};
    m_chosenRound = -1;
    leaveTheRunButtons();
    redraw();
    startHeartbeat();
}

void GenerationDashboard::showStage(const QString& status, double progress) {
    m_status = status;
    m_progress = progress;
    redraw();
}

void GenerationDashboard::endWithSuccess(const GenerationSuccess& result) {
    m_status = QStringLiteral("تم الانتهاء بنجاح ✨");
    m_progress = 1.0;
    m_generating = false;
    redraw();
    leaveTheRunButtons();
    stopHeartbeat();
    _addLog(QStringLiteral("🎉 تم إنشاء الجدول بنجاح!"));

    // The success dialog lies above the report, which the user sees after closing it.
    if (!result.finalReports.isEmpty())
        _showUnplacedReportDialog(result.finalReports, result.engineStore, result.engineStoreLines);
    _showSuccessDialog(result.finalStore, !result.finalReports.isEmpty(),
                       GenerationSuccessNotes{result.refusedLocks, result.coversLost, result.leftOutLessons,
                                              result.overCountPeriods, result.overCountLessons});
    if (result.notice)
        MessageBar::info(this, *result.notice, 8000);
    emit generationEnded();
}
