#pragma once

#include "data/models/subject_model.h"
#include "data/models/teacher.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>

class PrintDialogs;
class QPagedPaintDevice;
class QWidget;

// One login card: the texts are printed as given (callers put "—" for a missing value).
struct TeacherLoginCardRow {
    QString teacherName;
    QString subjectName;
    QString loginNumber;
    QString pin;
};

// The login cards as a PDF: A4 portrait, 36 pt margins, the school's heading on the first page, then
// two cards a line (the first of a pair on the right); a line of cards is never split over two pages.
// Throws when the document cannot be built.
QByteArray buildTeacherLoginCardsPdf(const QList<TeacherLoginCardRow>& rows, const QString& schoolName);

// Paints the cards on a device already set to A4 with 36 pt margins (the PDF writer, and a printer
// for the print entry), so paper and screen show the same document.
void paintTeacherLoginCards(QPagedPaintDevice& device, const QList<TeacherLoginCardRow>& rows,
                            const QString& schoolName);

// One card per teacher, in the given order, every teacher included: the name of its main subject
// among `subjects`, its login number and its PIN, "—" where one is missing. The access screen and the
// teachers screen build their cards with it.
QList<TeacherLoginCardRow> teacherLoginCardRows(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects);

// Opens the print dialog of `dialogs` for the cards as the job "بطاقات_دخول_المعلمين.pdf" and paints them
// onto the chosen printer, on A4 with 36 pt margins whatever paper the dialog proposed. Ends when the
// dialog is done (also when it was cancelled); a failure to print reaches the caller.
QCoro::Task<void> printTeacherLoginCards(PrintDialogs& dialogs, QList<TeacherLoginCardRow> rows, QString schoolName,
                                         QWidget* parent = nullptr);

// The page layout of the document: A4 portrait, 36 pt margins.
QPageLayout teacherLoginCardsPageLayout();
