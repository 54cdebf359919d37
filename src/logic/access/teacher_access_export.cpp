/*
 * Builds the teachers' access spreadsheet as xlsx bytes. subjectNameMap turns the loaded subjects
 * into an id-to-name table, teacherSpecialisation looks up a teacher's main subject in it, and
 * buildTeachersAccessWorkbook writes one header row and one row per teacher through XlsxWorkbook.
 * hasValidLoginNumber separately tells whether a teacher's phone normalises to a number long
 * enough to issue a PIN for.
 */
#include "logic/access/teacher_access_export.h"

#include "platform/xlsx_workbook.h"
#include "utils/teacher_pin_hash.h"

#include <stdexcept>

// A later subject with an id already seen replaces the earlier name, since QHash::insert
// overwrites.
QHash<QString, QString> subjectNameMap(const QList<SubjectModel>& subjects) {
    QHash<QString, QString> names;
    for (const SubjectModel& s : subjects)
        names.insert(s.id, s.name);
    return names;
}

std::optional<QString> teacherSpecialisation(const Teacher& teacher, const QHash<QString, QString>& subjectNames) {
    if (!teacher.subjectsId || teacher.subjectsId->isEmpty())
        return std::nullopt;
    const auto found = subjectNames.constFind(*teacher.subjectsId);
    if (found == subjectNames.constEnd())
        return std::nullopt;
    return *found;
}

bool hasValidLoginNumber(const Teacher& teacher) {
    const std::optional<QString> normalized = normalizePhoneForTeacherPin(teacher.phone);
    // Fewer than 9 characters after normalisation, or no normalised number at all, counts as
    // invalid.
    return normalized && normalized->size() >= 9;
}

QByteArray buildTeachersAccessWorkbook(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects) {
    const QHash<QString, QString> names = subjectNameMap(subjects);
    XlsxWorkbook book;
    const int sheet = book.addSheet(QStringLiteral("المعلمين"));
    const QStringList headings{QStringLiteral("الاسم"), QStringLiteral("رقم الهاتف"), QStringLiteral("التخصص"),
                               QStringLiteral("رمز الدخول")};
    for (int c = 0; c < headings.size(); ++c)
        book.writeText(sheet, 0, c, headings.at(c), XlsxWorkbook::Style::Header);
    // Row 0 holds the headings, so teachers start at row 1 in list order.
    int row = 1;
    for (const Teacher& t : teachers) {
        QString specialisation = QStringLiteral("—");
        if (const std::optional<QString> name = teacherSpecialisation(t, names))
            specialisation = *name;
        else if (t.subjectsId && !t.subjectsId->isEmpty())
            specialisation = *t.subjectsId;
        book.writeText(sheet, row, 0, t.name);
        book.writeText(sheet, row, 1, t.phone.value_or(QString()));
        book.writeText(sheet, row, 2, specialisation);
        book.writeText(sheet, row, 3, t.loginPin.value_or(QString()));
        ++row;
    }
    const QByteArray bytes = book.close();
    if (bytes.isEmpty())
        throw std::runtime_error("فشل إنشاء ملف Excel");
    return bytes;
}
