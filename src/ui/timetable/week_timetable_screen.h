#pragma once

#include "logic/timetable/week_timetable_state.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "ui/timetable/week_store_model.h"
#include "ui/timetable/week_timetable_prompts.h"

#include <QPersistentModelIndex>
#include <QWidget>

class BusyButton;
class QLabel;
class QListView;
class QStackedWidget;
class TimetableGridView;
class TimetableOverlayLayer;
class WeekGridModel;
class WeekListModel;
class WeekListView;

// The teacher timetable and the class timetable: one frame with two variants. The list of teachers or
// classes beside one week's grid, the store under it, carry mode with its overlays, the conflict
// menu, and the save with the unsaved-changes guard. Sidebar entries 9 and 10.
class WeekTimetableScreen : public QWidget, public UnsavedChangesGuard {
    Q_OBJECT
public:
    WeekTimetableScreen(WeekView view, QString schoolId, const TimetableScreenInputs& inputs,
                        QWidget* parent = nullptr);
    ~WeekTimetableScreen() override;

    WeekTimetableState& state() { return *m_state; }
    WeekGridModel& model() { return *m_model; }
    TimetableGridView& grid() { return *m_grid; }
    TimetableOverlayLayer& overlay() { return *m_overlay; }
    WeekListView& list() { return *m_list; }
    WeekListModel& listModel() { return *m_listModel; }
    QListView& store() { return *m_store; }
    WeekStoreModel& storeModel() { return *m_storeModel; }
    BusyButton& saveButton() { return *m_save; }

    bool hasUnsavedChanges() const override { return m_state->hasUnsavedChanges(); }
    QCoro::Task<bool> confirmNavigation() override { return m_state->confirmNavigation(); }

    // A tap on a cell: the carry drop, or the carry start on a card.
    void tapCell(const QModelIndex& index);
    // The carried lesson's drop on a cell (a drag carries its lesson).
    void dropOnCell(const QModelIndex& index);
    // A drop on the store panel.
    void dropOnStore(const DraggableLessonData& dropped);
    // A tap on a store card: its lesson becomes the carried one.
    void tapStoreCard(int row);
    // The payload of the store card in `row`; none when dimmed.
    std::optional<DraggableLessonData> storePayload(int row) const;
    // The pointer at `pos` (this screen's coordinates) over a cell in carry mode, or outside the grid.
    void pointerOverCell(const QModelIndex& index, QPoint pos);
    // The hover work of a drag over a cell.
    void dragOverCell(const QModelIndex& index, const DraggableLessonData& dragged);
    // True while the screen is shown and the application in the foreground.
    bool _canShowOverlay() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    QWidget* buildListColumn(QWidget* parent);
    QWidget* buildEditor(QWidget* parent);
    void updateView();
    void updateButtons();
    void updateGridGeometry();
    void syncListCurrent();
    void updateStoreCardSize();
    void placeSaveButton();
    void startGridDrag(const QModelIndex& index, QPoint hotSpot);
    void startStoreDrag(int row);
    void runDrag(const DraggableLessonData& payload, const QPixmap& picture, QPoint hotSpot);
    void _showCursorOverlay(QPoint pos);
    void _hideCursorOverlay();
    void _hideHoverMenu();
    void _hideLessonInfo();
    QString cellKey(int day, int period) const;
    // Makes the cell the hovered one; false when it was already.
    bool enterHoveredCell(int day, int period);
    // The status of `lesson` at the cell with the teacher it would land with (a wrong teacher without one).
    int statusAt(int day, int period, const Lesson& lesson) const;
    // The entry whose classes keep `lesson` from the cell, when its status is a class conflict.
    const SlotEntry* classConflictAt(int day, int period, const Lesson& lesson) const;
    void setStoreHover(bool hover);

    WeekView m_view;
    WeekTimetablePrompts m_prompts;
    WeekTimetableState* m_state;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_errorText = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    WeekListView* m_list = nullptr;
    WeekListModel* m_listModel = nullptr;
    TimetableGridView* m_grid = nullptr;
    WeekGridModel* m_model = nullptr;
    QWidget* m_storePanel = nullptr;
    QListView* m_store = nullptr;
    QLabel* m_storeEmpty = nullptr;
    WeekStoreModel* m_storeModel = nullptr;
    TimetableOverlayLayer* m_overlay = nullptr;
    BusyButton* m_save = nullptr;
    bool m_started = false;
    // A drag of this screen runs; its lesson is the carried one (the drag itself carries a token).
    bool m_dragging = false;
    QPersistentModelIndex m_storePressed;
    QPoint m_storePressPos;
    std::optional<QString> m_lessonInfoKey;
};

class TeachersTimetableScreen : public WeekTimetableScreen {
    Q_OBJECT
public:
    explicit TeachersTimetableScreen(QString schoolId, const TimetableScreenInputs& inputs,
                                     QWidget* parent = nullptr)
        : WeekTimetableScreen(WeekView::Teachers, std::move(schoolId), inputs, parent) {}
};

class ClassesTimetableScreen : public WeekTimetableScreen {
    Q_OBJECT
public:
    explicit ClassesTimetableScreen(QString schoolId, const TimetableScreenInputs& inputs,
                                    QWidget* parent = nullptr)
        : WeekTimetableScreen(WeekView::Classes, std::move(schoolId), inputs, parent) {}
};
