#pragma once

#include "data/models/lesson.h"
#include "ui/plan/plan_inputs.h"
#include "ui/plan/add_lesson_dialog.h"

#include <QCoroTask>

#include <QDialog>
#include <QFont>
#include <QList>
#include <QRect>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class CardGridView;
class ClassesProvider;
class LessonsPlanModel;
class LessonsStream;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SubjectsProvider;
class TeachersProvider;

// The study plan of the schedule version active when the screen opened: a summary banner, a search by
// teacher, the lessons as a grid of cards or as rows, drag reordering, reorder by teacher order and the
// two deletions. The lessons are read again every 2 seconds.
class LessonsPlanScreen : public QWidget {
    Q_OBJECT
public:
    enum class ViewMode { Grid, Row };

    // `refreshIntervalMs`: how often the lessons are read again.
    explicit LessonsPlanScreen(QString schoolId, const PlanInputs& services, QWidget* parent = nullptr,
                               int refreshIntervalMs = 2000);
    ~LessonsPlanScreen() override;

    const QString schoolId;

    // For tests and for the bulk edit of another screen part.
    LessonsPlanModel* model() const { return m_model; }
    CardGridView* view() const { return m_view; }
    std::optional<int> scheduleVersion() const { return m_scheduleVersion; }
    const QStringList& selectedIds() const { return m_selected; }
    const QSet<QString>& removedIds() const { return m_removed; }
    ViewMode viewMode() const { return m_viewMode; }
    QStringList bannerLines() const;
    QString bodyText() const;  // the centred text shown instead of the lessons, if any
    QColor accentColor() const { return m_accent; }

    // Where a row card draws its three texts (subject, classes, teacher), each with its icon, for a card
    // rect and the view's font.
    static QList<QRect> rowTextRects(const QRect& card, const QFont& font);
    // The height of a grid card at the view's font: its classes and teacher texts two whole lines each.
    static int gridCardHeight(const QFont& font);

    // A list as the refresh hands it over (the benchmark feeds the screen this way).
    void applyLessons(const QList<Lesson>& lessons) { onLessons(lessons); }
    void setSearchText(const QString& text);
    void setViewMode(ViewMode mode);
    void setSelected(const QString& lessonId, bool selected);
    void clearSelection();

    QCoro::Task<> _loadScheduleAndStream();
    QCoro::Task<> _onReorderMultiple(QStringList draggedIds, QString targetId);
    QCoro::Task<> _reorderByTeacherOrder();
    QCoro::Task<> _deleteLesson(QString lessonId);
    QCoro::Task<> _confirmDeleteAllPlan();
    void _editLesson(const Lesson& lesson);
    void _addLessons();
    QCoro::Task<> _openBulkEdit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void rebuild();
    void showError(const QString& error);
    void onLessons(const QList<Lesson>& lessons);
    void readPlanAfter(QDialog* dialog);
    QList<Lesson> allLessonsSorted() const;
    void applyAccent();

    PlanInputs m_services;
    int m_refreshIntervalMs;
    QColor m_accent;
    std::optional<int> m_scheduleVersion;
    int m_workDaysCount = 5;
    int m_periodsPerDay = 7;
    QSet<QString> m_removed;
    ViewMode m_viewMode = ViewMode::Grid;
    QStringList m_selected;
    QString m_search;
    std::optional<QList<Lesson>> m_lessons;  // the last list read
    std::optional<QString> m_error;
    QPointer<LessonsStream> m_stream;
    QStringList m_bannerShown;  // the banner's texts, so that a refresh without change rebuilds nothing

    LessonsPlanModel* m_model = nullptr;
    CardGridView* m_view = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_contentPage = nullptr;
    QFrame* m_banner = nullptr;
    QVBoxLayout* m_bannerLines = nullptr;
    QStackedWidget* m_viewStack = nullptr;
    QLabel* m_noMatch = nullptr;
    QLineEdit* m_searchBox = nullptr;
    QToolButton* m_gridButton = nullptr;
    QToolButton* m_rowButton = nullptr;
    QPushButton* m_clearSelection = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_reorderButton = nullptr;
    QPushButton* m_deleteAllButton = nullptr;
    QToolButton* m_bulkEditButton = nullptr;
};
