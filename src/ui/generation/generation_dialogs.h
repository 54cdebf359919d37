#pragma once

#include "logic/engine/generation_result.h"
#include "logic/generation/generation_reports.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QPushButton;

// The two dialogs that close a generation: the success dialog and the report of the lessons whose
// periods stayed in the store. Neither is awaited by the run.

// What else the success dialog tells: the kept slots the timetable lost, one line each, and the
// covers of today and later whose lesson the save took away (none: they could not be checked).
struct GenerationSuccessNotes {
    QList<RefusedLock> refusedLocks;
    std::optional<int> coversLost = 0;
    // The lessons the run left out because every class they name was deleted.
    QList<UnplacedLessonReport> leftOutLessons;
    // The periods the save left out as past their lesson's weekly periods, and those lessons named.
    int overCountPeriods = 0;
    QStringList overCountLessons;
};

// The success dialog's text: the store line when the store count is above 0, then the outcome, then
// the notes.
// One lost lock as the dialog lists it: a right-to-left line with each name isolated, so that a Latin
// teacher's name does not turn the line round.
QString refusedLockText(const RefusedLock& lock);
QString generationSuccessText(std::optional<int> storeCount, bool shortfall, const GenerationSuccessNotes& notes = {});

struct UnplacedReportTexts {
    QString header;               // what the stored timetable lacks
    std::optional<QString> note;  // how that differs from the engine's own count
};
UnplacedReportTexts unplacedReportTexts(const QList<UnplacedLessonReport>& reports, int engineTotal, int engineLines);
// The first line of one report: subject, then placed of weekly.
QString unplacedReportTitle(const UnplacedLessonReport& report);
// One report's entry as the report lists it: the title, the teacher's line and the class line.
QString unplacedReportEntryText(const UnplacedLessonReport& report);

// Closed only by its button: the outcome of a run must be acknowledged.
class GenerationSuccessDialog : public QDialog {
    Q_OBJECT
public:
    GenerationSuccessDialog(QWidget* parent, std::optional<int> storeCount, bool shortfall,
                            const GenerationSuccessNotes& notes = {});

    QString text() const;

public slots:
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_button = nullptr;
    bool m_accepting = false;
    QString m_text;
};

// Closed by its button, Escape or a press beside it. While it shows, it holds the keyboard of the window
// beneath: the keys meant for it never reach the screen there.
class GenerationUnplacedReportDialog : public QDialog {
    Q_OBJECT
public:
    GenerationUnplacedReportDialog(QWidget* parent, const QList<UnplacedLessonReport>& reports, int engineTotal,
                                   int engineLines);
    ~GenerationUnplacedReportDialog() override;

    // Comes to the front with its button holding the focus (as when it shows).
    void takeKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_button = nullptr;
};
