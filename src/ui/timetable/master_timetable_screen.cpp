/*
 * Builds and drives the master timetable screen: a toolbar, the grid of teacher rows above a store
 * band of lessons still to place, a floating save button, and an overlay layer for badges, menus
 * and lesson cards. MasterTimetableState holds the data and performs the edits; the screen turns
 * pointer, drag and key input into state calls and turns the state's signals back into visibility,
 * hover hints and scrolling. A lesson moves either in carry mode (tap a block or a store card,
 * then tap a cell) or by a drag, and both paths set the state's carried lesson. m_dragging tells a
 * running drag apart from a plain carry, so drop and hover handlers can tell the two apart.
 */
#include "ui/timetable/master_timetable_screen.h"

#include "logic/providers/teachers_provider.h"
#include "ui/timetable/master_timetable_exporter.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/theme/theme.h"
#include "ui/timetable/master_grid_model.h"
#include "ui/timetable/master_store_model.h"
#include "ui/timetable/store_card_delegate.h"
#include "ui/timetable/store_list_view.h"
#include "ui/timetable/timetable_cell_delegate.h"
#include "ui/timetable/timetable_grid_view.h"
#include "ui/timetable/timetable_overlay_layer.h"
#include "ui/timetable/load_pages.h"
#include "ui/widgets/text_direction.h"
#include "utils/arabic_count.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/focus_order.h"
#include "utils/log_categories.h"

#include <QDrag>
#include <QFrame>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// After the loading and error pages.
enum Page { LoadingPage, ErrorPage, GridPage };

// Common look for toolbar icons: a 22 px icon in the primary colour, flat until hovered, with a
// pointing hand cursor.
QToolButton* toolButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(theme::icon(icon, theme::primary()));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// m_state is handed &m_prompts, so m_prompts must be declared before m_state to be constructed
// first.
MasterTimetableScreen::MasterTimetableScreen(QString schoolId, const TimetableScreenInputs& inputs, QWidget* parent)
    : QWidget(parent), m_prompts(this, inputs.lessonDialog), m_fileDialogs(inputs.fileDialogs),
      m_state(new MasterTimetableState(std::move(schoolId), inputs.timetable, &m_prompts, this)) {
    setObjectName(QStringLiteral("masterTimetableScreen"));
    // Ctrl+Z and Escape reach the screen from whatever inside it has the focus; Tab passes it by, an
    // empty stop.
    setFocusPolicy(Qt::ClickFocus);
    // The state formats names as isolated runs, so Arabic and Latin names do not reorder the text
    // around them.
    m_state->setNameFormat(textdir::isolated);
    // The widgets must exist before the connections below, because their slots use m_overlay,
    // m_save and the models.
    buildUi();
    connect(m_state, &MasterTimetableState::loadingChanged, this, &MasterTimetableScreen::updateView);
    connect(m_state, &MasterTimetableState::loadFinished, this, &MasterTimetableScreen::updateView);
    // The label changes width with the save ("جاري الحفظ..." and back): the button is laid out again.
    connect(m_state, &MasterTimetableState::savingChanged, this, [this] {
        updateButtons();
        placeSaveButton();
    });
    connect(&m_state->editor(), &TimetableEditor::slotMapChanged, this, &MasterTimetableScreen::updateButtons);
    connect(m_state, &MasterTimetableState::scrollToTeacherRequested, this, &MasterTimetableScreen::_scrollToTeacherRow);
    connect(m_state, &MasterTimetableState::hideHoverMenuRequested, this, [this] { m_overlay->hideHoverMenu(); });
    connect(m_state, &MasterTimetableState::hideCursorOverlayRequested, this, &MasterTimetableScreen::_hideCursorOverlay);
    connect(m_state, &MasterTimetableState::carriedLessonChanged, this, &MasterTimetableScreen::updateCarryIndications);
    connect(m_state, &MasterTimetableState::storeFilterChanged, this, &MasterTimetableScreen::updateStoreHeading);
    // Brings the pages, version chip and buttons in line with the state at construction; loading
    // only starts on the first show.
    updateView();
}

MasterTimetableScreen::~MasterTimetableScreen() = default;

void MasterTimetableScreen::buildUi() {
    // The load pages' retry runs the same _loadData as the refresh button.
    const timetablescreen::LoadPages load = timetablescreen::addLoadPages(this, [this] { m_state->_loadData(); });
    m_pages = load.pages;
    m_errorText = load.errorText;

    auto* body = new QWidget(m_pages);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    auto* toolbar = new QWidget(body);
    toolbar->setObjectName(QStringLiteral("masterToolbar"));
    toolbar->setStyleSheet(theme::styles::toolbar(QStringLiteral("#masterToolbar")));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(16, 8, 16, 8);
    auto* title = new QLabel(QStringLiteral("الجدول العام"), toolbar);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    // Placeholder text; updateView replaces it with the state's schedule version.
    m_versionChip = new QLabel(QStringLiteral("جدول 1"), toolbar);
    m_versionChip->setObjectName(QStringLiteral("versionChip"));
    m_versionChip->setStyleSheet(QStringLiteral(
        "background: %1; color: %2; border-radius: 10px; padding: 2px 10px; font-weight: bold;")
        .arg(theme::css(theme::colors::infoGround()), theme::css(theme::colors::accentText())));
    bar->addWidget(title);
    bar->addWidget(m_versionChip);
    bar->addWidget(buildCarryChip(toolbar));
    bar->addStretch(1);
    auto* takhfeef = toolButton(QStringLiteral("do_not_disturb_on"), QStringLiteral("إزالة الإعفاءات التي تحتوي على «تخفيف»"),
                                toolbar);
    takhfeef->setObjectName(QStringLiteral("takhfeefButton"));
    connect(takhfeef, &QToolButton::clicked, this, [this] { m_state->_clearTakhfeefExemptions(); });
    bar->addWidget(takhfeef);
    auto* clear = toolButton(QStringLiteral("delete"), QStringLiteral("مسح الجدول بالكامل"), toolbar);
    clear->setObjectName(QStringLiteral("clearButton"));
    connect(clear, &QToolButton::clicked, this, [this] { m_state->_confirmClearSchedule(); });
    auto* detect = toolButton(QStringLiteral("warning"), QStringLiteral("كشف التعارضات"), toolbar);
    detect->setObjectName(QStringLiteral("detectButton"));
    connect(detect, &QToolButton::clicked, this, [this] { m_state->_detectAndFixConflicts(); });
    bar->addWidget(clear);
    bar->addWidget(detect);
    m_undo = toolButton(QStringLiteral("undo"), QStringLiteral("تراجع"), toolbar);
    m_undo->setObjectName(QStringLiteral("undoButton"));
    connect(m_undo, &QToolButton::clicked, this, [this] { m_state->_undo(); });
    m_refresh = toolButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), toolbar);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_state->_loadData(); });
    m_export = toolButton(QStringLiteral("download"),
                          QStringLiteral("تصدير Excel (جدول عام + جدول فصول + معلمون + مواد + فصول + حصص دراسية)"),
                          toolbar);
    m_export->setObjectName(QStringLiteral("exportButton"));
    // The spinner has the same 22 px size as the button it replaces while exporting, so the bar
    // does not shift.
    m_exportSpinner = new BusySpinner(toolbar, 22);
    m_exportSpinner->setToolTip(QStringLiteral("جاري التصدير..."));
    m_exportSpinner->hide();
    // The screen is both the dialog parent and the QObject parent; m_fileDialogs is dereferenced
    // here, so it must be set.
    m_exporter = new MasterTimetableExporter(m_state, &m_prompts, *m_fileDialogs, this, this);
    // The task is not awaited. The coroutine runs until its first suspension, and the exporter's
    // own busy flag ignores clicks while a run is pending.
    connect(m_export, &QToolButton::clicked, this, [this] { m_exporter->_exportAllToExcel(); });
    connect(m_exporter, &MasterTimetableExporter::exportingChanged, this, [this] { updateButtons(); });
    bar->addWidget(m_export);
    bar->addWidget(m_exportSpinner);
    bar->addWidget(m_undo);
    bar->addWidget(m_refresh);
    bodyColumn->addWidget(toolbar);
    // Tab reads the tool bar as it stands (export was made after the buttons beside it).
    orderTabsByLayout(toolbar);

    m_grid = new TimetableGridView(body);
    m_model = new MasterGridModel(m_state, this);
    m_grid->setModel(m_model);
    // The widths of the head column and the placed-count column, which do not scroll with the day
    // cells.
    m_grid->setFixedColumns({164, 36});
    // From the keyboard the grid is the list of teacher rows: Tab reaches it and leaves it, Up and Down
    // move the current row (its head shows the focus frame), Space ticks the row's store filter as a
    // list's check box, and the menu key or Shift+F10 opens the row's menu. Lessons move by pointer.
    m_grid->setFocusPolicy(Qt::StrongFocus);
    // Without this, Tab would move from cell to cell instead of leaving the grid.
    m_grid->setTabKeyNavigation(false);
    // Filters the grid itself for keys (rowsKey) and keyboard context menus; the viewport is
    // filtered separately below for pointer moves.
    m_grid->installEventFilter(this);
    // Uses the same test as taps and drags, so the view starts a drag only where startDrag will
    // find a payload.
    m_grid->isDraggable = [this](const QModelIndex& idx) { return draggableAt(idx).has_value(); };
    connect(m_grid, &TimetableGridView::cellTapped, this, &MasterTimetableScreen::tapCell);
    connect(m_grid, &TimetableGridView::dragStarted, this, &MasterTimetableScreen::startDrag);
    connect(m_grid, &TimetableGridView::cellHovered, this, &MasterTimetableScreen::onCellHovered);
    // The mime data is ignored: hover and drop work from the state's carried lesson.
    connect(m_grid, &TimetableGridView::dragHovered, this,
            [this](const QModelIndex& idx, const QMimeData*) { onDragHovered(idx); });
    connect(m_grid, &TimetableGridView::dropped, this,
            [this](const QModelIndex& idx, const QMimeData*, QPoint pos) { dropOnCell(idx, pos); });
    connect(m_grid, &TimetableGridView::headClicked, this, &MasterTimetableScreen::onHeadClicked);
    // The lesson card stands over the cell it describes: once the grid moves under it, either way, it
    // would describe another cell.
    connect(m_grid, &TimetableGridView::scrolled, this, [this] {
        if (m_overlay && m_overlay->hideLessonInfo())
            m_lessonInfoKey.reset();
    });
    // Head and quota columns are ignored; only day cells forward the double tap.
    connect(m_grid, &TimetableGridView::cellDoubleTapped, this, [this](const QModelIndex& idx) {
        if (m_model->isCell(idx))
            m_state->_handleSlotDoubleTap(m_model->teacherAt(idx.row()).id, m_model->dayOf(idx.column()),
                                          m_model->periodOf(idx.column()));
    });
    connect(m_grid, &TimetableGridView::slotLockBadgeTapped, this, [this](const QModelIndex& idx) {
        if (m_model->isCell(idx))
            m_state->_toggleSlotLock(m_model->teacherAt(idx.row()).id, m_model->dayOf(idx.column()),
                                     m_model->periodOf(idx.column()));
    });
    bodyColumn->addWidget(m_grid, 1);
    auto* divider = new QFrame(body);
    divider->setObjectName(QStringLiteral("storeDivider"));
    divider->setFixedHeight(4);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::colors::divider())));
    bodyColumn->addWidget(divider);
    bodyColumn->addWidget(buildStoreBand(body));
    // The grid, its header row, the divider and the store are one pointer region for the cursor badge.
    m_grid->viewport()->installEventFilter(this);
    // Mouse tracking makes moves over the header arrive with no button held, so the badge follows
    // the pointer there as well.
    m_grid->horizontalHeader()->viewport()->setMouseTracking(true);
    m_grid->horizontalHeader()->viewport()->installEventFilter(this);
    connect(m_grid, &TimetableGridView::pointerLeft, this, &MasterTimetableScreen::_hideCursorOverlay);
    divider->setMouseTracking(true);
    divider->installEventFilter(this);
    // Tooltips exist only for the head cell's filter and menu areas; see headToolTip.
    m_grid->toolTipAt = [this](const QModelIndex& idx, QPoint cellPos) { return headToolTip(idx, cellPos); };
    // Added after the two load pages, so its index equals GridPage, which showLoadState switches
    // to.
    m_pages->addWidget(body);

    // A child of the screen outside any layout; placeSaveButton positions it over the content.
    m_save = timetablescreen::makeSaveButton(this, theme::css(theme::primary()), [this] { m_state->_saveAllChanges(); });

    // Created last, so as the newest child it stacks above the pages and the save button.
    m_overlay = new TimetableOverlayLayer(this);
}

// Hidden until updateCarryIndications sees a carried lesson.
QWidget* MasterTimetableScreen::buildCarryChip(QWidget* parent) {
    m_carryChip = new QFrame(parent);
    m_carryChip->setObjectName(QStringLiteral("carryChip"));
    m_carryChip->setStyleSheet(QStringLiteral(
        "#carryChip { background: %1; border-radius: 14px; }"
        " #carryChip QLabel { color: white; font-weight: bold; }")
        .arg(theme::css(theme::colors::info())));
    auto* row = new QHBoxLayout(m_carryChip);
    row->setContentsMargins(10, 2, 4, 2);
    row->setSpacing(6);
    auto* icon = new QLabel(m_carryChip);
    icon->setPixmap(theme::icon(QStringLiteral("swap_horiz"), Qt::white).pixmap(18, 18));
    auto* text = new QLabel(QStringLiteral("حصة محمولة"), m_carryChip);
    auto* close = new QToolButton(m_carryChip);
    close->setObjectName(QStringLiteral("carryChipClose"));
    close->setIcon(theme::icon(QStringLiteral("close"), Qt::white));
    close->setIconSize(QSize(16, 16));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("إلغاء الحمل"));
    // The chip's close ends carry mode only: the highlighted row and the hovered cell stay.
    connect(close, &QToolButton::clicked, this, [this] {
        m_state->setCarriedLesson(std::nullopt);
        _hideCursorOverlay();
    });
    row->addWidget(icon);
    row->addWidget(text);
    row->addWidget(close);
    m_carryChip->hide();
    return m_carryChip;
}

// Dropping on the band returns the carried lesson to the store only during a drag started here;
// any other drop passes none, which only clears the hover.
QWidget* MasterTimetableScreen::buildStoreBand(QWidget* parent) {
    m_storeBand = new StoreDropArea(parent);
    m_storeBand->setFixedHeight(200);
    connect(m_storeBand, &StoreDropArea::dropped, this, [this] {
        dropOnStore(m_dragging ? m_state->carriedLesson() : std::nullopt);
    });
    m_storeBand->installEventFilter(this);
    auto* column = new QVBoxLayout(m_storeBand);
    column->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("المخزن (اسحب هنا للإلغاء)"), m_storeBand);
    title->setObjectName(QStringLiteral("storeTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; color: %1;")
                             .arg(theme::css(theme::primary())));
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    m_storeCount = new QLabel(m_storeBand);
    m_storeCount->setObjectName(QStringLiteral("storeCount"));
    m_storeCount->setStyleSheet(theme::styles::textIn(theme::colors::captionText()));
    m_filterChip = new QToolButton(m_storeBand);
    m_filterChip->setObjectName(QStringLiteral("storeFilterChip"));
    m_filterChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filterChip->setIcon(theme::icon(QStringLiteral("close"), theme::blue800()));
    m_filterChip->setIconSize(QSize(14, 14));
    m_filterChip->setCursor(Qt::PointingHandCursor);
    m_filterChip->setToolTip(QStringLiteral("إلغاء الفلتر"));
    m_filterChip->setStyleSheet(QStringLiteral(
        "QToolButton { background: %1; color: %2; border: none; border-radius: 11px; padding: 2px 8px; }")
        .arg(theme::css(theme::colors::infoGround()), theme::css(theme::colors::accentText())));
    connect(m_filterChip, &QToolButton::clicked, this, [this] { m_state->setStoreFilterTeacherId(std::nullopt); });
    headingRow->addWidget(m_storeCount);
    headingRow->addWidget(m_filterChip);
    headingRow->addStretch(1);
    column->addWidget(title);
    column->addLayout(headingRow);

    // Parented to the screen; the list only shows it.
    m_storeModel = new MasterStoreModel(m_state, this);
    m_storeList = new StoreListView(new StoreCardDelegate, m_storeBand);
    m_storeList->setModel(m_storeModel);
    m_storeList->viewport()->setMouseTracking(true);
    m_storeList->viewport()->installEventFilter(this);
    connect(m_storeList, &StoreListView::cardTapped, this, &MasterTimetableScreen::tapStoreCard);
    connect(m_storeList, &StoreListView::dragStarted, this, &MasterTimetableScreen::startStoreDrag);
    connect(m_storeModel, &MasterStoreModel::countsChanged, this, &MasterTimetableScreen::updateStoreHeading);
    column->addWidget(m_storeList, 1);
    // A move over a widget without mouse tracking is dropped, not passed to its parent: the band and its
    // heading follow the pointer themselves, for the cursor badge.
    for (QWidget* w : {static_cast<QWidget*>(m_storeBand), static_cast<QWidget*>(title), static_cast<QWidget*>(m_storeCount),
                       static_cast<QWidget*>(m_filterChip)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    // Sets the first heading text; later updates come from countsChanged and storeFilterChanged.
    updateStoreHeading();
    return m_storeBand;
}

// Two forms: with a named filter, the shown row count out of the total plus the filter chip;
// otherwise the total with its counted noun and no chip. A filter id the provider does not know
// has no name, so the second form is shown.
void MasterTimetableScreen::updateStoreHeading() {
    const int total = m_storeModel->totalCount();
    if (const auto name = m_storeModel->filterName()) {
        m_storeCount->setText(QStringLiteral("معروض ") + QString::number(m_storeModel->rowCount()) +
                              QStringLiteral(" من ") + QString::number(total) +
                              QStringLiteral(" (أسطر خطة ناقصة، فلتر معلم)"));
        textdir::setButtonText(m_filterChip, QStringLiteral("عرض: ") + textdir::isolated(*name));
        m_filterChip->show();
    } else {
        m_storeCount->setText(QStringLiteral("إجمالي الحصص الناقصة: ") +
                              arabiccount::count(total, arabiccount::planLine()));
        m_filterChip->hide();
    }
}

// When carry ends, the conflict hint and the badge are cleared, so neither carries over to the
// next carried lesson.
void MasterTimetableScreen::updateCarryIndications() {
    const bool carrying = m_state->carriedLesson().has_value();
    m_carryChip->setVisible(carrying);
    if (!carrying) {
        m_state->clearConflictHint();
        _hideCursorOverlay();
    }
}

// The badge exists only while a lesson is carried; screen coordinates are mapped into the
// overlay's.
void MasterTimetableScreen::_showCursorOverlay(QPoint pos) {
    if (!m_state->carriedLesson()) {
        m_overlay->hideCursorBadge();
        return;
    }
    m_overlay->showCursorBadge(m_overlay->mapFrom(this, pos), m_state->carriedLessonLabel(), m_state->conflictHintLabel());
}

void MasterTimetableScreen::_hideCursorOverlay() { m_overlay->hideCursorBadge(); }

// Grid keys are consumed or passed on according to rowsKey's return; a context menu from the mouse
// is passed on, and only the keyboard one opens the row menu here.
bool MasterTimetableScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid) {
        if (event->type() == QEvent::KeyPress)
            return rowsKey(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            openCurrentRowMenu();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // The grid's viewport and the store band are one pointer region for the cursor badge; the grid's
    // moves arrive through onCellHovered, after the hovered cell's hint is known.
    const bool grid = watched == m_grid->viewport();
    if (event->type() == QEvent::MouseMove && !grid && m_state->carriedLesson()) {
        auto* w = static_cast<QWidget*>(watched);
        _showCursorOverlay(w->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (event->type() == QEvent::Leave) {
        _hideCursorOverlay();
    }
    return QWidget::eventFilter(watched, event);
}

// A store lesson has no place on the grid, so the carried data has no source fields; any lesson
// card and hover left over from before are cleared first.
void MasterTimetableScreen::activateCarryModeFromStore(const Lesson& lesson, StoreGesture gesture) {
    m_overlay->hideLessonInfo();
    m_lessonInfoKey.reset();
    m_state->setCarriedLesson(DraggableLessonData{lesson, std::nullopt, std::nullopt, std::nullopt});
    m_model->setHoveredCell(QModelIndex());
    // A vacant lesson leaves the highlight where it was and scrolls nowhere.
    if (lesson.teacherId && !lesson.teacherId->isEmpty()) {
        m_state->setHighlightedTeacherId(*lesson.teacherId);
        // The pointer of a drag heads for the row it sees: sliding the rows to centre it would put another
        // teacher's row under the pointer by the release.
        const QRect row = m_grid->visualRect(m_model->index(m_model->rowOfTeacher(*lesson.teacherId), 0));
        // Fully inside the viewport. Example: a viewport 400 px tall with the row at 380–419 is
        // out of sight, so even a drag scrolls. A teacher with no row gives an invalid rect, which
        // also counts as out of sight.
        const bool inSight = row.isValid() && row.top() >= 0 && row.bottom() < m_grid->viewport()->height();
        if (gesture == StoreGesture::Tap || !inSight)
            _scrollToTeacherRow(*lesson.teacherId);
    }
}

void MasterTimetableScreen::tapStoreCard(const QModelIndex& index) {
    // Cards the list reports as inactive take no tap.
    if (!m_storeList->isActive(index))
        return;
    activateCarryModeFromStore(m_storeModel->lessonAt(index.row()), StoreGesture::Tap);
}

void MasterTimetableScreen::startStoreDrag(const QModelIndex& index) {
    if (!m_storeList->isActive(index))
        return;
    // A copy: a drop on the grid changes the slot map, which can reset the store model and leave a
    // reference into its list dangling.
    const Lesson lesson = m_storeModel->lessonAt(index.row());
    activateCarryModeFromStore(lesson, StoreGesture::Drag);
    m_dragging = true;
    auto* mime = new QMimeData;
    // The "_store" suffix marks the store as the origin; the drop handlers work from the carried
    // lesson, not from these bytes.
    mime->setData(TimetableGridView::kMimeType, (lesson.id + QStringLiteral("_store")).toUtf8());
    QPointer<MasterTimetableScreen> self(this);
    // The screen may be destroyed while runDrag runs; self is checked before any member is used
    // afterwards.
    m_storeList->runDrag(index, mime);
    if (!self)
        return;
    // Wherever the drag ended the lesson stays carried; the tint and the hover go.
    m_dragging = false;
    m_dragHover = QPersistentModelIndex();
    m_overlay->hideHoverMenu();
    m_state->setHighlightedTeacherId(std::nullopt);
    m_model->setHoveredCell(QModelIndex());
}

// Hover menu and hovered cell are cleared whether or not anything was dropped.
void MasterTimetableScreen::dropOnStore(const std::optional<DraggableLessonData>& payload) {
    m_overlay->hideHoverMenu();
    m_model->setHoveredCell(QModelIndex());
    if (payload)
        m_state->_handleDropToUnassigned(*payload);
}

// Version 1 is shown when the state has none; the save button is visible only on the grid page.
void MasterTimetableScreen::updateView() {
    timetablescreen::showLoadState(m_pages, m_errorText, m_state->isLoading(), m_state->loadError(), GridPage);
    m_versionChip->setText(QStringLiteral("جدول ") + QString::number(m_state->scheduleVersion().value_or(1)));
    m_save->setVisible(m_pages->currentIndex() == GridPage);
    updateButtons();
    placeSaveButton();
}

void MasterTimetableScreen::updateButtons() {
    const bool exporting = m_exporter->isExporting();
    if (exporting)
        m_exportFocus.hold(m_export);  // the spinner stands in its place meanwhile
    m_export->setVisible(!exporting);
    m_exportSpinner->setVisible(exporting);
    m_export->setEnabled(!m_state->isLoading() && !exporting);
    if (!exporting)
        m_exportFocus.release();
    // Undo is available exactly while the editor's history has entries.
    m_undo->setEnabled(!m_state->editor().history().isEmpty());
    timetablescreen::updateSaveButton(m_save, m_state->isSaving(), m_state->canSave());
}

void MasterTimetableScreen::placeSaveButton() {
    // The store's content keeps clear of the floating save button's side.
    const bool rtl = isRightToLeft();
    // Example: right to left gives margins of 250 on the left and 12 on the right, so the store's
    // cards stay clear of the save button there.
    m_storeBand->layout()->setContentsMargins(rtl ? 250 : 12, 8, rtl ? 12 : 250, 8);
    timetablescreen::placeSaveButton(this, m_save, 50, m_overlay);
}

void MasterTimetableScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSaveButton();
}

// The first show focuses the screen so Ctrl+Z and Escape reach keyPressEvent, and queues the first
// load so the screen paints before loading starts; later shows only tell the state it is shown.
void MasterTimetableScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_state->setShown(true);
    if (!m_started) {
        m_started = true;
        setFocus();
        QTimer::singleShot(0, this, [this] { m_state->_loadData(); });
    }
}

// The state is told before the base handler runs.
void MasterTimetableScreen::hideEvent(QHideEvent* event) {
    m_state->setShown(false);
    QWidget::hideEvent(event);
}

void MasterTimetableScreen::keyPressEvent(QKeyEvent* event) {
    // Held keys are passed on, so holding Ctrl+Z undoes once.
    if (event->isAutoRepeat())
        return QWidget::keyPressEvent(event);
    // Ctrl+Z alone: with Shift (redo elsewhere) or Alt it is not undo.
    if (event->key() == Qt::Key_Z && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        // The card over the pointer describes the cell as it was: it goes, and comes back for the cell as the
        // undo leaves it once the pointer moves.
        if (m_overlay->hideLessonInfo())
            m_lessonInfoKey.reset();
        m_state->_undo();
        event->accept();
        return;
    }
    // Escape ends carry mode and clears the highlight, hover, menu and badge; with nothing carried
    // it falls through to the base handler.
    if (event->key() == Qt::Key_Escape && m_state->carriedLesson()) {
        m_state->setCarriedLesson(std::nullopt);
        m_state->setHighlightedTeacherId(std::nullopt);
        m_model->setHoveredCell(QModelIndex());
        m_overlay->hideHoverMenu();
        _hideCursorOverlay();
        timetablescreen::showCarryCancelled(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A cell can be picked up only if it holds a slot that is not a partner view, not locked, whose
// teacher is available there, and only at the block's first cell. Example: a two-period lesson at
// periods 3–4 can be taken from period 3 only.
std::optional<DraggableLessonData> MasterTimetableScreen::draggableAt(const QModelIndex& idx) const {
    if (!m_model->isCell(idx))
        return std::nullopt;
    const Teacher& teacher = m_model->teacherAt(idx.row());
    const int d = m_model->dayOf(idx.column()), p = m_model->periodOf(idx.column());
    const TimetableEditor& ed = m_state->editor();
    const SlotEntry* slot = ed._findSlot(teacher.id, d, p);
    if (!slot || slot->isPartnerView || slot->locked() || !ed._isTeacherAvailable(teacher.id, d, p))
        return std::nullopt;
    const TimetableCell cell = idx.data(TimetableCellRole).value<TimetableCell>();
    if (!cell.blockStart)
        return std::nullopt;
    return ed.payloadForCell(teacher.id, d, p);
}

// Highlights the source teacher's row, unlike a store lesson, whose highlight follows its own
// teacher.
void MasterTimetableScreen::activateCarryModeForGrid(const DraggableLessonData& payload) {
    m_overlay->hideLessonInfo();
    m_lessonInfoKey.reset();
    m_state->setCarriedLesson(payload);
    m_state->setHighlightedTeacherId(payload.sourceTeacherId);
}

void MasterTimetableScreen::tapCell(const QModelIndex& idx) {
    if (!m_model->isCell(idx))
        return;
    // A copy: clearing the carried lesson rebuilds the model's rows, which would leave a reference dangling.
    const QString teacherId = m_model->teacherAt(idx.row()).id;
    const int d = m_model->dayOf(idx.column()), p = m_model->periodOf(idx.column());
    // A draggable block takes the tap itself, carried lesson or not: it becomes the carried lesson.
    if (const auto payload = draggableAt(idx)) {
        activateCarryModeForGrid(*payload);
        return;
    }
    // Without a draggable block under the tap, a tap only places a carried lesson; with nothing
    // carried it does nothing.
    if (const auto& carried = m_state->carriedLesson())
        m_state->_handleDropOnGrid(teacherId, d, p, *carried, std::nullopt);
}

void MasterTimetableScreen::startDrag(const QModelIndex& idx, QPoint hotSpot) {
    const auto payload = draggableAt(idx);
    if (!payload)
        return;
    activateCarryModeForGrid(*payload);
    m_dragging = true;
    const Teacher& teacher = m_model->teacherAt(idx.row());
    // The source block is drawn faded until the drag ends.
    m_model->setDragSource(MasterTimetableState::slotKey(teacher.id, *payload->sourceDay, *payload->sourcePeriod));
    auto* drag = new QDrag(m_grid);
    auto* mime = new QMimeData;
    mime->setData(TimetableGridView::kMimeType, payload->lesson.id.toUtf8());
    drag->setMimeData(mime);
    // A 50 × 50 copy of the block at 80 %, held where it was grabbed.
    const QRect cellRect = m_grid->visualRect(idx);
    QPixmap shot = m_grid->viewport()->grab(cellRect).scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap faded(shot.size());
    faded.fill(Qt::transparent);
    {
        QPainter p(&faded);
        p.setOpacity(0.8);
        p.drawPixmap(0, 0, shot);
    }
    drag->setPixmap(faded);
    // The grab point is scaled to the 50 × 50 image. Example: a 120 × 40 cell grabbed at (60, 20)
    // gives a hot spot of (25, 25); max(1, …) keeps an empty rect from dividing by zero.
    drag->setHotSpot(QPoint(hotSpot.x() * 50 / std::max(1, cellRect.width()), hotSpot.y() * 50 / std::max(1, cellRect.height())));
    QPointer<MasterTimetableScreen> self(this);
    // Drop and hover handlers run while exec is active; self is checked before any cleanup
    // afterwards.
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    // The carried lesson stays; only the drag's fading, hover, menu and highlight go.
    m_dragging = false;
    m_model->setDragSource(std::nullopt);
    m_model->setHoveredCell(QModelIndex());
    m_overlay->hideHoverMenu();
    m_state->setHighlightedTeacherId(std::nullopt);
}

// Menu and hover are cleared before anything else, even for a drop outside the cells or with
// nothing carried.
void MasterTimetableScreen::dropOnCell(const QModelIndex& idx, QPoint viewportPos) {
    m_overlay->hideHoverMenu();
    m_model->setHoveredCell(QModelIndex());
    const std::optional<DraggableLessonData>& payload = m_state->carriedLesson();
    if (!payload || !m_model->isCell(idx))
        return;
    // A copy: the drop changes the state, which rebuilds the model's rows.
    const QString teacherId = m_model->teacherAt(idx.row()).id;
    const int d = m_model->dayOf(idx.column()), p = m_model->periodOf(idx.column());
    // The drop point is passed in screen coordinates.
    const QPoint position = m_grid->viewport()->mapTo(this, viewportPos);
    m_state->_handleDropOnGrid(teacherId, d, p, *payload, position);
}

void MasterTimetableScreen::onDragHovered(const QModelIndex& idx) {
    // Repeated hovers over the same cell do nothing, so the menu is not rebuilt on every move.
    if (QModelIndex(m_dragHover) == idx)
        return;
    m_dragHover = idx;
    m_model->setHoveredCell(idx);
    const std::optional<DraggableLessonData>& dragged = m_state->carriedLesson();
    // The menu appears only during a real drag over a day cell; carry mode shows the cursor badge
    // instead.
    if (!m_model->isCell(idx) || !m_dragging || !dragged) {
        m_overlay->hideHoverMenu();
        return;
    }
    const Teacher& teacher = m_model->teacherAt(idx.row());
    const int d = m_model->dayOf(idx.column()), p = m_model->periodOf(idx.column());
    const TimetableEditor& ed = m_state->editor();
    const Lesson& lesson = dragged->lesson;
    const int status = ed._checkSlotStatus(teacher.id, d, p, lesson);
    const SlotEntry* slot = ed._findSlot(teacher.id, d, p);
    // The overlay is the screen's child, not the grid's ancestor: map through the screen.
    const QPoint corner = m_overlay->mapFrom(this, m_grid->viewport()->mapTo(this, m_grid->visualRect(idx).topLeft()));
    if (status == slotClassConflict) {
        // Searches the whole block of the dragged lesson, at least one period long, for the class
        // slot it clashes with, and names that slot's place.
        if (const SlotEntry* c = ed._findClassConflictSlotForBlock(lesson.classIds, d, p, lesson.id, std::max(1, lesson.duration))) {
            m_overlay->showHoverMenu(corner, m_state->placeLabel(*c, d, p));
        } else {
            qCDebug(lcTimetable) << "Warning: status is 1 but conflictSlot is null";
            // The previous cell's menu must not stay as if it named this cell's conflict.
            m_overlay->hideHoverMenu();
        }
        return;
    }
    // An empty cell, or the dragged lesson's own source cell, gets no menu; any other occupied
    // cell gets a menu naming its occupant.
    if (!slot || (slot->lessonId == lesson.id && dragged->sourceDay == d && dragged->sourcePeriod == p)) {
        m_overlay->hideHoverMenu();
        return;
    }
    m_overlay->showHoverMenu(corner, m_state->placeLabel(*slot, d, p));
}

// In carry mode the hint is updated before the badge is drawn, so the badge shows the hint for
// this cell. Otherwise a lesson card is shown over draggable blocks only.
void MasterTimetableScreen::onCellHovered(const QModelIndex& idx, QPoint viewportPos) {
    if (m_state->carriedLesson()) {
        m_model->setHoveredCell(idx);
        if (m_model->isCell(idx))
            m_state->updateConflictHintAt(m_model->teacherAt(idx.row()).id, m_model->dayOf(idx.column()),
                                          m_model->periodOf(idx.column()));
        else
            m_state->clearConflictHint();
        // Over the grid's empty part the badge follows too; leaving the grid hides it (pointerLeft).
        _showCursorOverlay(m_grid->viewport()->mapTo(this, viewportPos));
        return;
    }
    const auto payload = draggableAt(idx);
    if (!payload) {
        if (m_overlay->hideLessonInfo())
            m_lessonInfoKey.reset();
        return;
    }
    const Teacher& teacher = m_model->teacherAt(idx.row());
    const int d = m_model->dayOf(idx.column()), p = m_model->periodOf(idx.column());
    const QString key = MasterTimetableState::slotKey(teacher.id, d, p);
    // The card is keyed by slot, so moves within the same cell do not rebuild it.
    if (m_lessonInfoKey == key)
        return;
    m_lessonInfoKey = key;
    // Not null: draggableAt already found this slot.
    const SlotEntry* slot = m_state->editor()._findSlot(teacher.id, d, p);
    m_overlay->showLessonInfo(m_overlay->mapFrom(this, m_grid->viewport()->mapTo(this, viewportPos)),
                              MasterTimetableState::subjectNameOf(*slot, QStringLiteral("مادة")),
                              m_state->lessonInfoLabel(*slot, d, p, teacher.id));
}

// Returns true to consume the key. Ctrl and Keypad are masked off, so Ctrl+Down acts as Down; any
// other modifier passes the key on.
bool MasterTimetableScreen::rowsKey(QKeyEvent* event) {
    const int rows = m_model->rowCount();
    const QModelIndex current = m_grid->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    if (isMenuKey(event)) {
        openCurrentRowMenu();
        return true;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
    if (mods != Qt::NoModifier)
        return false;
    // Example: a viewport 400 px tall with rows 40 px tall gives PageDown a step of 10 rows; a
    // viewport shorter than one row still moves 1.
    const int page = std::max(1, m_grid->viewport()->height() / TimetableGridView::kRowHeight);
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Up: to = row - 1; break;
    // With no current row, Down goes to row 0 and Up clamps to row 0.
    case Qt::Key_Down: to = current.isValid() ? row + 1 : 0; break;
    case Qt::Key_PageUp: to = row - page; break;
    case Qt::Key_PageDown: to = row + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = rows - 1; break;
    case Qt::Key_Space:
        if (event->modifiers() & Qt::ControlModifier)
            return false;
        // Auto-repeat is consumed but ignored, so holding Space does not keep toggling the filter.
        if (current.isValid() && !event->isAutoRepeat())
            toggleStoreFilter(current.row());
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;  // the lesson cells are the pointer's
    default:
        return false;
    }
    if (rows > 0) {
        // The target row is clamped into range; NoUpdate moves the current row without selecting
        // it.
        const QModelIndex target = m_model->index(std::clamp(to, 0, rows - 1), MasterGridModel::kHeadColumn);
        m_grid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        m_grid->scrollTo(target);
    }
    return true;
}

// The same row again clears the filter; another row replaces it.
void MasterTimetableScreen::toggleStoreFilter(int row) {
    // On for this row, or off when it was this row already.
    const QString id = m_model->teacherAt(row).id;
    const auto& current = m_state->storeFilterTeacherId();
    m_state->setStoreFilterTeacherId(current == id ? std::nullopt : std::optional<QString>(id));
}

void MasterTimetableScreen::openCurrentRowMenu() {
    QModelIndex current = m_grid->currentIndex();
    // The current row can be past the end after a refresh shrinks the rows.
    if (!current.isValid() || current.row() >= m_model->rowCount())
        return;
    // The menu is anchored to the head column, whatever column was current.
    current = m_model->index(current.row(), MasterGridModel::kHeadColumn);
    m_grid->scrollTo(current);
    // Under the row's dots, as a tap there opens it.
    const QRect cell = m_grid->visualRect(current);
    const QRect dots = TimetableCellDelegate::headMenuRect(QRect(QPoint(0, 0), cell.size()), isRightToLeft());
    openRowMenu(current.row(), m_grid->viewport()->mapToGlobal(cell.topLeft() + dots.center()));
}

void MasterTimetableScreen::onHeadClicked(const QModelIndex& idx, QPoint cellPos) {
    const QRect cell = m_grid->visualRect(idx);
    const QRect local(QPoint(0, 0), cell.size());
    const bool onMenu = TimetableCellDelegate::headMenuRect(local, isRightToLeft()).contains(cellPos);
    const bool onFilter = TimetableCellDelegate::headFilterRect(local, isRightToLeft()).contains(cellPos);
    // The filter area is checked first, so it wins where the two areas overlap.
    if (onFilter) {
        toggleStoreFilter(idx.row());
        return;
    }
    if (onMenu)
        openRowMenu(idx.row(), m_grid->viewport()->mapToGlobal(cell.topLeft() + cellPos));
}

void MasterTimetableScreen::openRowMenu(int row, QPoint globalPos) {
    // A copy: the state can rebuild the model's rows while the menu runs.
    const Teacher teacher = m_model->teacherAt(row);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("rowMenu"));
    menu.setLayoutDirection(Qt::RightToLeft);
    QAction* lock = menu.addAction(
        theme::icon(teacher.isTimetableLocked ? QStringLiteral("lock_open") : QStringLiteral("lock"),
                    teacher.isTimetableLocked ? theme::green700() : theme::orange600()),
        teacher.isTimetableLocked ? QStringLiteral("فتح جدول الحصص") : QStringLiteral("قفل الحصص"));
    // The vacant row stands for no stored teacher: there is no lock to store.
    lock->setEnabled(!isVacantRowId(teacher.id));
    QAction* lessons = menu.addAction(theme::icon(QStringLiteral("edit")), QStringLiteral("تحرير الحصص"));
    QAction* sweep = menu.addAction(theme::icon(QStringLiteral("delete"), theme::red700()),
                                    QStringLiteral("حذف كافة الحصص المقفلة"));
    QPointer<MasterTimetableScreen> self(this);
    QAction* chosen = menu.exec(globalPos);
    // The screen may be destroyed while the menu is open.
    if (!self)
        return;
    if (chosen == lock)
        m_state->_toggleTeacherLock(teacher);
    else if (chosen == lessons)
        m_state->_showEditLessonsForTeacher(teacher);
    else if (chosen == sweep)
        m_state->_deleteAllLockedSlotsForTeacher(teacher);
}

// Text only over the head cell's filter or menu area; anywhere else an empty string means no
// tooltip.
QString MasterTimetableScreen::headToolTip(const QModelIndex& idx, QPoint cellPos) const {
    if (!idx.isValid() || idx.column() != MasterGridModel::kHeadColumn)
        return {};
    const QRect local(QPoint(0, 0), m_grid->visualRect(idx).size());
    if (TimetableCellDelegate::headFilterRect(local, isRightToLeft()).contains(cellPos))
        return QStringLiteral("فلتر المخزن: يعرض حصص هذا المعلم فقط. الإجمالي لكل المعلمين يظهر في السطر أسفل العنوان."
                              " اضغط مرة أخرى لإلغاء الفلتر.");
    if (TimetableCellDelegate::headMenuRect(local, isRightToLeft()).contains(cellPos))
        return QStringLiteral("قائمة الحصص والمعلم");
    return {};
}

void MasterTimetableScreen::_scrollToTeacherRow(const QString& teacherId) {
    m_grid->scrollToRowAnimated(m_model->rowOfTeacher(teacherId));
}
