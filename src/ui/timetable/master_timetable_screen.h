#pragma once

#include "logic/timetable/master_timetable_state.h"
#include "ui/widgets/focus_return.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "ui/timetable/screen_timetable_prompts.h"

#include <QPersistentModelIndex>
#include <QWidget>

class BusyButton;
class BusySpinner;
class MasterTimetableExporter;
class MasterGridModel;
class MasterStoreModel;
class StoreDropArea;
class StoreListView;
class QLabel;
class QMimeData;
class QStackedWidget;
class QToolButton;
class TimetableGridView;
class TimetableOverlayLayer;

// The master timetable: the whole school's week as one grid (a row per teacher, then vacant lessons),
// edited in memory through MasterTimetableState and saved with the floating button. Sidebar entry 8.
class MasterTimetableScreen : public QWidget, public UnsavedChangesGuard {
    Q_OBJECT
public:
    explicit MasterTimetableScreen(QString schoolId, const TimetableScreenInputs& inputs,
                                   QWidget* parent = nullptr);
    ~MasterTimetableScreen() override;

    MasterTimetableState& state() { return *m_state; }
    MasterGridModel& model() { return *m_model; }
    TimetableGridView& grid() { return *m_grid; }
    TimetableOverlayLayer& overlay() { return *m_overlay; }
    MasterStoreModel& storeModel() { return *m_storeModel; }
    StoreListView& storeList() { return *m_storeList; }

    bool hasUnsavedChanges() const override { return m_state->hasUnsavedChanges(); }
    QCoro::Task<bool> confirmNavigation() override { return m_state->confirmNavigation(); }

    // The carry drop of a tap on a grid cell, the carry start of a tap on a placed block.
    void tapCell(const QModelIndex& index);
    // A drag's drop at `viewportPos` of the grid: the carried lesson's (a drag carries its lesson).
    void dropOnCell(const QModelIndex& index, QPoint viewportPos);
    void _scrollToTeacherRow(const QString& teacherId);

    // The store: a card's tap starts carry mode with its lesson; a drag's drop on the band (the band
    // hands the running drag's lesson, the carried one).
    void tapStoreCard(const QModelIndex& index);
    void dropOnStore(const std::optional<DraggableLessonData>& payload);
    // Carry mode's cursor badge at `pos` (this screen's coordinates); hidden without a carried lesson.
    void _showCursorOverlay(QPoint pos);
    void _hideCursorOverlay();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void updateView();
    void updateButtons();
    void startDrag(const QModelIndex& index, QPoint hotSpot);
    void activateCarryModeForGrid(const DraggableLessonData& payload);
    void onCellHovered(const QModelIndex& index, QPoint viewportPos);
    void onDragHovered(const QModelIndex& index);
    void onHeadClicked(const QModelIndex& index, QPoint cellPos);
    // The rows' keys on the grid (see buildUi); true when the key was the grid's.
    bool rowsKey(QKeyEvent* event);
    void toggleStoreFilter(int row);
    void openRowMenu(int row, QPoint globalPos);
    void openCurrentRowMenu();
    std::optional<DraggableLessonData> draggableAt(const QModelIndex& index) const;
    // The head cell's hint by where the pointer rests: the store filter's or the row menu's.
    QString headToolTip(const QModelIndex& index, QPoint cellPos) const;
    void placeSaveButton();
    QWidget* buildStoreBand(QWidget* parent);
    QWidget* buildCarryChip(QWidget* parent);
    void updateStoreHeading();
    void updateCarryIndications();
    // A tap brings the teacher's row to the middle; a drag moves the rows only when that row is out of sight.
    enum class StoreGesture { Tap, Drag };
    void activateCarryModeFromStore(const Lesson& lesson, StoreGesture gesture);
    void startStoreDrag(const QModelIndex& index);

    ScreenTimetablePrompts m_prompts;
    FileDialogs* m_fileDialogs;  // the export's "save as"
    MasterTimetableState* m_state;
    MasterGridModel* m_model = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_versionChip = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_export = nullptr;
    BusySpinner* m_exportSpinner = nullptr;
    FocusReturn m_exportFocus;
    MasterTimetableExporter* m_exporter = nullptr;
    TimetableGridView* m_grid = nullptr;
    TimetableOverlayLayer* m_overlay = nullptr;
    BusyButton* m_save = nullptr;
    MasterStoreModel* m_storeModel = nullptr;
    StoreListView* m_storeList = nullptr;
    StoreDropArea* m_storeBand = nullptr;
    QLabel* m_storeCount = nullptr;
    QToolButton* m_filterChip = nullptr;
    QWidget* m_carryChip = nullptr;
    bool m_started = false;
    // A drag of this screen runs; its lesson is the carried one (the drag itself carries a token).
    bool m_dragging = false;
    QPersistentModelIndex m_dragHover;
    std::optional<QString> m_lessonInfoKey;
};
