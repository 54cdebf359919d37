#pragma once

#include "data/models/class_model.h"
#include "data/models/lesson.h"
#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "ui/widgets/writing_dialog.h"

#include <QCoroTask>

#include <QSet>

class LessonsRepository;
class BusyButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Gives the ticked lessons one new weekly count in one transaction; each lesson gets the blocks per
// week that count needs at its duration. Vacant lessons are not offered.
class BulkEditLessonsDialog : public WritingDialog {
    Q_OBJECT
public:
    struct Input {
        QString schoolId;
        QList<Lesson> lessons;
        QList<Teacher> teachers;
        QList<SubjectModel> subjects;
        QList<ClassModel> classes;
        int scheduleVersion = 1;
    };

    BulkEditLessonsDialog(QWidget* parent, Input input, const LessonsRepository& lessons);

    void setSearch(const QString& text);
    void setLessonSelected(const QString& lessonId, bool selected);
    const QSet<QString>& selection() const { return m_selection; }
    int weeklyCount() const { return m_count; }
    void stepCount(int delta);
    // Lesson ids of the rows shown, in order (one per row).
    QStringList rowLessonIds() const;
    // The number written by the last save.
    int updatedCount() const { return m_updated; }

    QCoro::Task<> _save();

private:
    void rebuildRows();
    void refresh() override;

    Input m_input;
    const LessonsRepository* m_lessons;
    QSet<QString> m_selection;
    QString m_search;
    int m_count = 1;
    bool m_filling = false;
    int m_updated = 0;

    QLineEdit* m_searchBox = nullptr;
    QLabel* m_countLabel = nullptr;
    QToolButton* m_minus = nullptr;
    QToolButton* m_plus = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QTreeWidget* m_rows = nullptr;
    QLabel* m_selectedLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_apply = nullptr;
};
