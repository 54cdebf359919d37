#pragma once

#include "logic/engine/generation_result.h"
#include "logic/generation/generation_round.h"
#include "logic/generation/generation_workflow.h"
#include "ui/generation/generation_dialogs.h"

#include <QCoroTask>

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ClassesProvider;
class ClassroomsProvider;
class GenerationLogView;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class ScheduleRefreshNotifier;
class SubjectsProvider;
class TeachersProvider;

// The screen from which the school's active schedule version is generated: two modes before a run;
// progress, status, the store summary and the operations log during it; dialogs at its end.
class GenerationDashboard : public QWidget {
    Q_OBJECT
public:
    // What the screen reads.
    struct Inputs {
        GenerationWorkflow::Inputs workflow;  // what a run reads
        // Milliseconds of a steady clock (the progress throttle); none: the steady clock.
        std::function<qint64()> clock;
        QString engineImageUrl;  // the picture on the screen
    };

    GenerationDashboard(QString schoolId, Inputs inputs, QWidget* parent = nullptr);
    ~GenerationDashboard() override;

    const QString& schoolId() const { return m_schoolId; }

    // The run (GenerationWorkflow): reads, diagnostics, engine, fills, checks, save, verification and
    // report, shown here as it goes. Never fails: every failure ends in _showError.
    QCoro::Task<> _startGeneration(bool professional);

    void _addLog(const QString& line);
    void _onMultiAttemptEngineProgress(int attempt, int placed, int total, const QString& label, double fraction);
    void _showError(const QString& message);
    void _showSuccessDialog(std::optional<int> storeCount, bool shortfall, const GenerationSuccessNotes& notes = {});
    void _showUnplacedReportDialog(const QList<UnplacedLessonReport>& reports, int engineTotal, int engineLines);

    // --- The screen state, as the views show it.
    bool isGenerating() const { return m_generating; }
    const QString& statusLine() const { return m_status; }
    double progressFraction() const { return m_progress; }
    const QStringList& operationsLog() const { return m_log; }
    int heartbeatTicks() const { return m_heartbeatTicks; }
    bool heartbeatRunning() const;
    const QList<int>& storeAfterEngine() const { return m_storeAfterEngine; }
    const QList<int>& finalStore() const { return m_finalStore; }
    const QList<int>& greedyFillAdditions() const { return m_greedyFillAdditions; }
    int chosenRound() const { return m_chosenRound; }
    int highestPlacedCount() const { return m_highestPlaced; }
    // The store summary's line for a round.
    QString roundSummaryLine(int round) const;

signals:
    // After a run ended, whichever way (for the window and for tests).
    void generationEnded();

private:
    // The run's questions as the screen's dialogs and message bar.
    class Prompts : public GenerationPrompts {
    public:
        explicit Prompts(GenerationDashboard* screen) : m_screen(screen) {}
        QCoro::Task<bool> confirmReplaceWithEmpty(int storedSlots) override;
        void showMessage(const QString& text, int durationMs) override;

    private:
        GenerationDashboard* m_screen;
    };

    void buildUi();
    // Builds the workflow over the screen's services and shows what it tells.
    void connectWorkflow();
    QWidget* _idleView();
    QWidget* _engineSection();
    QWidget* _generatingView();
    // Redraws the view from the state.
    void redraw();
    void startHeartbeat();
    void stopHeartbeat();
    void heartbeatTick();
    void loadEnginePicture(QLabel* picture);
    qint64 nowMs() const;
    // A run starts: the views start again.
    void beginRun();
    void showStage(const QString& status, double progress);
    void endWithSuccess(const GenerationSuccess& result);
    // Ends a run that saves nothing at the user's word.
    void endWithoutSaving(const QString& reason);
    // Ends a run whose timetable was saved but whose steps after the save failed.
    void endSavedWithFailureAfter(const QString& error);
    // Moves the keyboard's focus off the generate buttons, onto the screen itself.
    void leaveTheRunButtons();

    QString m_schoolId;
    Inputs m_inputs;

    // State
    bool m_generating = false;
    QString m_status = QStringLiteral("جاهز");
    double m_progress = 0.0;
    QStringList m_log;
    QTimer* m_heartbeat = nullptr;
    int m_heartbeatTicks = 0;
    std::optional<qint64> m_lastEngineRedraw;
    int m_lastEngineAttempt = -1;
    int m_highestPlaced = 0;
    std::optional<QString> m_lastEngineLabel;
    int m_lastPlaced = -1;
    QList<int> m_storeAfterEngine{-1};
    QList<int> m_finalStore{-1};
    QList<int> m_greedyFillAdditions{0};
    int m_chosenRound = -1;

    // The run; it goes before the prompts it asks through.
    Prompts m_prompts{this};
    std::unique_ptr<GenerationWorkflow> m_workflow;

    // Views
    QStackedWidget* m_views = nullptr;
    QWidget* m_idle = nullptr;
    QWidget* m_running = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_statusLabel = nullptr;
    QVBoxLayout* m_roundLines = nullptr;
    GenerationLogView* m_logView = nullptr;
    QPointer<GenerationUnplacedReportDialog> m_report;  // the last run's report, while it is open
};
