#pragma once

#include "data/models/teacher.h"

#include <QCoroTask>

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// One teacher the picker offers.
struct TeacherPickerEntry {
    QString id;
    QString name;
    QColor color;  // the square before the name; invalid: none

    static QList<TeacherPickerEntry> of(const QList<Teacher>& teachers);
};

struct TeacherPickerOptions {
    QString title = QStringLiteral("اختر المعلم");
    // The first entry, which answers "no teacher" ("بدون معلم"); empty: no such entry.
    QString noTeacherText = QStringLiteral("بدون معلم");
    bool showColors = true;
    // Shown under the list when no teacher is offered.
    QString emptyText = QStringLiteral("لا يوجد معلمون");
    // Shown there when teachers are offered but none matches the search.
    QString noMatchText = QStringLiteral("لا توجد نتائج");
};

// The modal teacher picker: a search by name (case-insensitive containment), an optional first entry
// for "no teacher" and the teachers. While a search is typed, the name that is exactly the search comes
// first, then the names that start with it, then the rest, each group in the given order; Enter picks the
// first; emptied again, the list keeps the row that was marked. Every way out but choosing a teacher answers
// no teacher.
class TeacherPickerDialog : public QDialog {
    Q_OBJECT
public:
    TeacherPickerDialog(QWidget* parent, QList<TeacherPickerEntry> teachers, TeacherPickerOptions options = {});

    // The chosen teacher's id; none for the first entry, "إلغاء" or a dismissal.
    const std::optional<QString>& chosenId() const { return m_result; }
    // Ids of the teachers the list shows now, in order.
    QStringList visibleIds() const;
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }

    // Where a name stands for a search: 0 when it is the search (blanks at either end of either aside), 1
    // when it starts with it, 2 when it holds it elsewhere (letter case aside); none otherwise.
    static std::optional<int> matchRank(const QString& name, const QString& search);

    // Opens the picker over `parent` and yields its answer; none when the picker or its parent goes.
    static QCoro::Task<std::optional<QString>> pick(QWidget* parent, QList<TeacherPickerEntry> teachers,
                                                    TeacherPickerOptions options = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter(const QString& text);
    // Moves the list's current row to the next shown row below (1) or above (-1).
    void stepCurrent(int step);
    void choose(QListWidgetItem* item);

    QList<TeacherPickerEntry> m_teachers;
    TeacherPickerOptions m_options;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    std::optional<QString> m_result;
};
