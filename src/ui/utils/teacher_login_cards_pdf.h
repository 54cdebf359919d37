#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QPagedPaintDevice;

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
