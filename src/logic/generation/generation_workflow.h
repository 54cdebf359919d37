#pragma once

#include "logic/generation/generation_reports.h"
#include "logic/generation/generation_round.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ClassesProvider;
class ClassroomsProvider;
class LessonsRepository;
class ScheduleRefreshNotifier;
class SchoolRepository;
class SubjectsProvider;
class SubstitutionsRepository;
class TeachersProvider;
class TimetableRepository;

// The questions and messages of a generation run. The dashboard answers them with its dialogs and
// message bar; tests answer them.
class GenerationPrompts {
public:
    virtual ~GenerationPrompts() = default;
    // The run placed nothing over a stored timetable of `storedSlots` slots: true when the user lets
    // the empty result replace it.
    virtual QCoro::Task<bool> confirmReplaceWithEmpty(int storedSlots) = 0;
    // A passing message of the run (a diagnostic, a warning).
    virtual void showMessage(const QString& text, int durationMs) = 0;
};

// What a successful run leaves for its closing dialogs.
struct GenerationSuccess {
    // The lessons the stored timetable lacks (plan order); empty when it is complete.
    QList<UnplacedLessonReport> finalReports;
    // The engine's store before the save: its missing periods and its lines.
    int engineStore = 0;
    int engineStoreLines = 0;
    // The store of the timetable handed to the save (engineStore); none when no round was chosen.
    std::optional<int> finalStore;
    // The kept slots the saved timetable does not hold, in the order they were read.
    QList<RefusedLock> refusedLocks;
    // Covers of today and later (substitute assignments, not cancelled) whose slot the save replaced:
    // their cards and report rows have lost their lesson. None when the covers could not be checked (a
    // read before or after the save failed).
    std::optional<int> coversLost = 0;
    // The lessons left out of the run because every class they name was deleted (plan order).
    QList<UnplacedLessonReport> leftOutLessons;
    // The engine's periods the save left out as past their lesson's weekly periods (a lesson lowered while
    // the engine ran), and those lessons named with the places left out.
    int overCountPeriods = 0;
    QStringList overCountLessons;
    // Said once the dialogs are shown: the check after the save could not run.
    std::optional<QString> notice;
};

// A generation of the school's active schedule version, without widgets: the reads, the diagnostics,
// the round, the question before an empty result replaces a stored timetable, the save, the count read
// back and the report. It tells its progress through its signals and asks through GenerationPrompts;
// the dashboard shows both.
//
// Every run ends with exactly one of succeeded, failed, stoppedWithoutSaving and savedWithFailureAfter,
// unless the workflow is destroyed first: then it stops quietly, before its save when it can.
class GenerationWorkflow : public QObject {
    Q_OBJECT
public:
    // What a run reads and tells: every pointer set.
    struct Inputs {
        const SchoolRepository* school = nullptr;                // the school's days, periods and active version
        const LessonsRepository* lessons = nullptr;              // the plan
        const TimetableRepository* timetable = nullptr;          // the stored timetable and the save
        const SubstitutionsRepository* substitutions = nullptr;  // the covers the save may strip of their slot
        TeachersProvider* teachers = nullptr;
        ClassroomsProvider* classrooms = nullptr;
        SubjectsProvider* subjects = nullptr;
        ClassesProvider* classes = nullptr;
        ScheduleRefreshNotifier* scheduleRefresh = nullptr;  // told once a timetable is saved
        // A fixed engine seed, for comparing a run with the engine benchmark; none: a new seed every run.
        std::optional<quint64> seed;
    };

    GenerationWorkflow(QString schoolId, Inputs inputs, GenerationPrompts* prompts, QObject* parent = nullptr);

    // How a name stands inside the texts composed here (the screen isolates it); as is until set.
    void setNameFormat(std::function<QString(const QString&)> format) { m_nameFormat = std::move(format); }

    // Never fails: every failure ends in `failed` (or `savedWithFailureAfter` once the save returned).
    QCoro::Task<> run(bool professional);

signals:
    // A run starts: its views start again.
    void started();
    void logLine(const QString& line);
    // A new status line and progress fraction.
    void stageChanged(const QString& status, double progress);
    // The engine of `round` starts: its progress trackers start again.
    void engineStarting(int round);
    void engineProgress(int round, int placed, int total, const QString& label, double fraction);
    void roundRecordChanged(int round, const GenerationRoundRecord& record);
    void roundChosen(int round);

    // --- Endings
    void succeeded(const GenerationSuccess& result);
    void failed(const QString& error);
    // Nothing saved, at the user's word.
    void stoppedWithoutSaving(const QString& reason);
    // The timetable was saved; what follows the save failed.
    void savedWithFailureAfter(const QString& error);

private:
    QString m_schoolId;
    Inputs m_inputs;
    GenerationPrompts* m_prompts;
    std::function<QString(const QString&)> m_nameFormat;
};
