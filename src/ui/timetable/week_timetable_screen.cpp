/*
 * Builds the teacher or class week screen: load, empty and main pages, the list column, the week
 * grid and the store of unplaced lessons. Input on them is routed into WeekTimetableState. Carry
 * mode is the state's carried lesson: a tap on a grid card or a store card, or the start of a
 * drag, sets it. A tap or drop on a grid cell then hands it to the state with the target teacher
 * the grid model reports, a drop on the store panel sends it back, and Escape clears it. While
 * something is carried, pointer moves over the content area move the cursor badge and drag hovers
 * can raise the conflict menu; otherwise hovering a card shows its lesson info. The state's
 * signals refresh the list's current row, the store and the title.
 */
#include "ui/timetable/week_timetable_screen.h"
#include "ui/timetable/store_card_delegate.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/theme/theme.h"
#include "ui/timetable/timetable_grid_view.h"
#include "ui/timetable/timetable_overlay_layer.h"
#include "ui/timetable/load_pages.h"
#include "ui/timetable/week_grid_model.h"
#include "ui/timetable/week_list.h"
#include "ui/widgets/text_direction.h"
#include "ui/widgets/busy_button.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// After the loading and error pages.
enum Page { LoadingPage, ErrorPage, EmptyPage, MainPage };
// Positions in m_content, in the order buildUi adds the prompt label and the editor.
enum ContentPage { NothingSelected, EditorPage };

// The list column's fixed width.
constexpr int kListWidth = 220;
// The vertical header's fixed width, where the day names stand.
constexpr int kDayColumn = 150;
// The widest a period column may grow.
constexpr int kPeriodColumn = 150;
// The narrowest a period column may get, raised further by its header's timing text.
constexpr int kLeastPeriodColumn = 96;
// The day rows' default and smallest height.
constexpr int kDayRow = 100;
// The horizontal header's fixed height.
constexpr int kHeaderRow = 60;
// The most store cards one line holds.
constexpr int kStoreColumns = 10;
// Gap in pixels around and between store cards.
constexpr int kStoreGap = 6;

// A centred, word-wrapped label; the object name lets stylesheets and lookups find it.
QLabel* centredText(const QString& text, QWidget* parent, const QString& objectName) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// --- Screen

WeekTimetableScreen::WeekTimetableScreen(WeekView view, QString schoolId, const TimetableScreenInputs& inputs,
                                         QWidget* parent)
    : QWidget(parent), m_view(view), m_prompts(this, inputs.lessonDialog),
      m_state(new WeekTimetableState(view, std::move(schoolId), inputs.timetable, &m_prompts, this)) {
    // The object name depends on which week this screen shows.
    setObjectName(view == WeekView::Teachers ? QStringLiteral("teachersTimetableScreen")
                                             : QStringLiteral("classesTimetableScreen"));
    // Escape reaches the screen from whatever inside it has the focus; Tab passes it by, an empty stop.
    setFocusPolicy(Qt::ClickFocus);
    // Names the session formats are passed through textdir::isolated, as the list and the title
    // wrap theirs.
    m_state->session().setNameFormat(textdir::isolated);
    buildUi();
    // The list's current row comes first. The store is refilled before its visibility is judged
    // from the new count, and updateView then sets the pages, title and save button.
    auto refreshAll = [this] {
        syncListCurrent();
        m_storeModel->refresh();
        m_storeEmpty->setVisible(m_storeModel->rowCount() == 0);
        m_store->setVisible(m_storeModel->rowCount() > 0);
        updateView();
    };
    // A change of loading state only switches pages; data refreshes wait for loadFinished.
    connect(m_state, &WeekTimetableState::loadingChanged, this, &WeekTimetableScreen::updateView);
    connect(m_state, &WeekTimetableState::loadFinished, this, refreshAll);
    connect(m_state, &WeekTimetableState::selectionChanged, this, refreshAll);
    // The label changes width with the save ("جاري الحفظ..." and back): the button is laid out again.
    connect(m_state, &WeekTimetableState::savingChanged, this, [this] {
        updateButtons();
        placeSaveButton();
    });
    connect(&m_state->editor(), &TimetableEditor::slotMapChanged, this, refreshAll);
    connect(&m_state->teachers(), &ChangeNotifier::changed, this, refreshAll);
    connect(&m_state->classes(), &ChangeNotifier::changed, this, refreshAll);
    // The store's cards are repainted on any carry change, and the cursor badge comes down once
    // nothing is carried.
    connect(m_state, &WeekTimetableState::carriedLessonChanged, this, [this] {
        m_store->viewport()->update();
        if (!m_state->carriedLesson())
            _hideCursorOverlay();
    });
    connect(m_state, &WeekTimetableState::hideHoverMenuRequested, this, &WeekTimetableScreen::_hideHoverMenu);
    connect(m_state, &WeekTimetableState::hideCursorOverlayRequested, this, &WeekTimetableScreen::_hideCursorOverlay);
    // Sets the starting page and title before any data is loaded.
    updateView();
}

WeekTimetableScreen::~WeekTimetableScreen() = default;

// Page order matters: addLoadPages adds the loading and error pages first, then the empty and main
// pages follow, as Page numbers them.
void WeekTimetableScreen::buildUi() {
    // The retry callback on the error page reloads everything.
    const timetablescreen::LoadPages load = timetablescreen::addLoadPages(this, [this] { m_state->_loadData(); });
    m_pages = load.pages;
    m_errorText = load.errorText;

    const bool teachers = m_view == WeekView::Teachers;
    auto* empty = new QWidget(m_pages);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    auto* emptyTitle = new QLabel(teachers ? QStringLiteral("جدول المعلمين") : QStringLiteral("جدول الفصول"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setStyleSheet(QStringLiteral(
        "background: white; border-bottom: 1px solid %1; padding: 14px 16px; font-size: 18px; font-weight: bold;")
        .arg(theme::css(theme::colors::divider())));
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(centredText(teachers ? QStringLiteral("لا يوجد معلمين في النظام")
                                                : QStringLiteral("لا توجد فصول في النظام"),
                                       empty, QStringLiteral("emptyText")),
                           1);
    m_pages->addWidget(empty);

    auto* main = new QWidget(m_pages);
    auto* row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildListColumn(main));
    m_content = new QStackedWidget(main);
    m_content->addWidget(centredText(teachers ? QStringLiteral("اختر معلم لعرض جدوله")
                                              : QStringLiteral("اختر فصلاً لعرض جدوله"),
                                     m_content, QStringLiteral("nothingSelected")));
    m_content->addWidget(buildEditor(m_content));
    row->addWidget(m_content, 1);
    m_pages->addWidget(main);

    // Parented to the screen, not placed in a layout: the button floats and placeSaveButton
    // positions it.
    m_save = timetablescreen::makeSaveButton(this, theme::css(theme::colors::weekSave()), [this] { m_state->_saveAllChanges(); });

    // Created after the pages and the save button, so as the newest child it is stacked above
    // them.
    m_overlay = new TimetableOverlayLayer(this);
}

QWidget* WeekTimetableScreen::buildListColumn(QWidget* parent) {
    const bool teachers = m_view == WeekView::Teachers;
    auto* box = new QWidget(parent);
    box->setFixedWidth(kListWidth);
    box->setObjectName(QStringLiteral("weekListColumn"));
    box->setStyleSheet(QStringLiteral("#weekListColumn { background: white; border-left: 1px solid %1; }")
                           .arg(theme::css(theme::colors::divider())));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new QWidget(box);
    heading->setObjectName(QStringLiteral("weekListHeading"));
    heading->setFixedHeight(40);
    heading->setStyleSheet(QStringLiteral("#weekListHeading { background: %1; } QLabel { color: white; font-weight: bold; }")
                               .arg(theme::css(theme::primary())));
    auto* headRow = new QHBoxLayout(heading);
    headRow->setContentsMargins(8, 0, 8, 0);
    if (teachers)
        headRow->addSpacing(WeekListDelegate::kPadlockWidth - 8);
    auto* nameCaption = new QLabel(teachers ? QStringLiteral("المعلم") : QStringLiteral("الفصل"), heading);
    auto* countCaption = new QLabel(teachers ? QStringLiteral("النصاب") : QStringLiteral("حصص"), heading);
    // The count cell's width less the 8 px margin, so the caption stands over the counts.
    countCaption->setFixedWidth(WeekListDelegate::kCountWidth - 8);
    countCaption->setAlignment(Qt::AlignCenter);
    headRow->addWidget(nameCaption, 1);
    headRow->addWidget(countCaption);
    column->addWidget(heading);

    m_list = new WeekListView(box);
    m_list->setObjectName(QStringLiteral("weekList"));
    m_listModel = new WeekListModel(m_state, this);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new WeekListDelegate(m_list));
    // A choice only sets the selected id; the highlight, the grid and the store follow from the
    // state's selectionChanged.
    connect(m_list, &WeekListView::rowChosen, this, [this](int r) {
        const WeekListRow row = m_listModel->rowAt(r);
        qCDebug(lcTimetable) << "week list chooses" << row.name << row.id;
        m_state->setSelectedId(row.id);
    });
    // The row is checked against the current teacher list, because the list may have changed since
    // the tap was recorded.
    connect(m_list, &WeekListView::padlockTapped, this, [this](int r) {
        if (m_view != WeekView::Teachers || r >= m_state->teachers().teachers().size())
            return;
        m_state->_toggleTeacherLock(m_state->teachers().teachers().at(r));
    });
    column->addWidget(m_list, 1);
    return box;
}

QWidget* WeekTimetableScreen::buildEditor(QWidget* parent) {
    auto* editor = new QWidget(parent);
    editor->setObjectName(QStringLiteral("weekEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = new QLabel(editor);
    m_title->setObjectName(QStringLiteral("weekTitle"));
    m_title->setStyleSheet(QStringLiteral("background: %1; padding: 10px 16px; font-size: 16px;")
                               .arg(theme::css(theme::colors::titleGround())));
    m_title->setTextFormat(Qt::RichText);
    column->addWidget(m_title);

    m_grid = new TimetableGridView(editor);
    m_grid->setObjectName(QStringLiteral("weekGrid"));
    m_model = new WeekGridModel(m_state, this);
    m_grid->setModel(m_model);
    // No head columns: the days stand in the vertical header instead.
    m_grid->setHeadColumnCount(0);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->verticalHeader()->show();
    // Day rows are one height, with the default and the minimum the same.
    m_grid->verticalHeader()->setMinimumSectionSize(kDayRow);
    m_grid->verticalHeader()->setDefaultSectionSize(kDayRow);
    m_grid->verticalHeader()->setFixedWidth(kDayColumn);
    m_grid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->verticalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: %1; font-weight: bold; border: none;"
                       " border-bottom: 1px solid %2; }")
            .arg(theme::css(theme::colors::headerGround()), theme::css(theme::colors::controlBorder())));
    m_grid->horizontalHeader()->setFixedHeight(kHeaderRow);
    // The dark header look applies only when the grid's header is a TimetableHeaderView.
    if (auto* header = qobject_cast<TimetableHeaderView*>(m_grid->horizontalHeader()))
        header->setDark(true);
    // The corner over the day column continues the dark header row.
    m_grid->setStyleSheet(QStringLiteral("QTableCornerButton::section { background: %1; border: none; }")
                              .arg(theme::css(theme::primary())));
    // A cell counts as a card only when its entry has a lesson, is not kept aside, and the model
    // draws it as a block. tapCell, pointerOverCell and the grid's own drag start all use this one
    // test.
    m_grid->isDraggable = [this](const QModelIndex& idx) {
        const SlotEntry* e = m_model->entryAt(WeekGridModel::dayOf(idx), WeekGridModel::periodOf(idx));
        return e && e->lesson && !e->keptAside &&
               idx.data(TimetableCellRole).value<TimetableCell>().content == TimetableCell::Content::Block;
    };
    // Column widths are worked out again after every model reset, from the headers as they then
    // stand.
    connect(m_model, &QAbstractItemModel::modelReset, this, &WeekTimetableScreen::updateGridGeometry);
    connect(m_grid, &TimetableGridView::cellTapped, this, &WeekTimetableScreen::tapCell);
    connect(m_grid, &TimetableGridView::cellDoubleTapped, this, [this](const QModelIndex& idx) {
        const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
        const std::optional<QString> t = m_model->cellTeacher(d, p);
        // In the class view a cell with no occupant's teacher does nothing. The teacher view
        // passes the teacher cellTeacher gives, or an empty id when there is none.
        if (m_view == WeekView::Classes && (!t || t->isEmpty()))
            return;
        m_state->_handleSlotDoubleTap(t.value_or(QString()), d, p);
    });
    connect(m_grid, &TimetableGridView::dragStarted, this, &WeekTimetableScreen::startGridDrag);
    connect(m_grid, &TimetableGridView::cellHovered, this, [this](const QModelIndex& idx, QPoint viewportPos) {
        // Positions are mapped to screen coordinates, where the overlay methods map them again.
        pointerOverCell(idx, m_grid->viewport()->mapTo(this, viewportPos));
    });
    connect(m_grid, &TimetableGridView::pointerLeft, this, &WeekTimetableScreen::_hideCursorOverlay);
    // The lesson card describes the cell under it: once the grid scrolls, either way, it is taken down.
    connect(m_grid, &TimetableGridView::scrolled, this, &WeekTimetableScreen::_hideLessonInfo);
    // The headers are followed too, so the badge keeps moving over them (handled in eventFilter).
    for (QHeaderView* header : {m_grid->horizontalHeader(), m_grid->verticalHeader()}) {
        header->viewport()->setMouseTracking(true);
        header->viewport()->installEventFilter(this);
    }
    // Only this screen's own drag with a carried lesson is judged; other drags hovering over the
    // grid are ignored.
    connect(m_grid, &TimetableGridView::dragHovered, this, [this](const QModelIndex& idx, const QMimeData*) {
        if (m_dragging && m_state->carriedLesson())
            dragOverCell(idx, *m_state->carriedLesson());
    });
    connect(m_grid, &TimetableGridView::dropped, this, [this](const QModelIndex& idx, const QMimeData*, QPoint) {
        // The same guard for drops: a foreign drag changes nothing.
        if (m_dragging)
            dropOnCell(idx);
    });
    // The grid takes 5 parts of the height to the store's 2.
    column->addWidget(m_grid, 5);

    auto* divider = new QWidget(editor);
    divider->setFixedHeight(4);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::colors::controlBorder())));
    column->addWidget(divider);

    m_storePanel = new QWidget(editor);
    m_storePanel->setObjectName(QStringLiteral("weekStorePanel"));
    // The panel takes drops itself; its event filter accepts only the timetable mime type.
    m_storePanel->setAcceptDrops(true);
    m_storePanel->installEventFilter(this);
    m_storePanel->setAttribute(Qt::WA_StyledBackground);
    // Sets the panel's resting background before it is first shown.
    setStoreHover(false);
    auto* storeColumn = new QVBoxLayout(m_storePanel);
    storeColumn->setContentsMargins(8, 6, 8, 6);
    storeColumn->setSpacing(4);
    auto* storeTitle = new QLabel(QStringLiteral("المخزن (اسحب هنا للإلغاء)"), m_storePanel);
    storeTitle->setStyleSheet(QStringLiteral("font-weight: bold; background: transparent;"));
    storeColumn->addWidget(storeTitle);
    m_store = new QListView(m_storePanel);
    m_store->setObjectName(QStringLiteral("weekStore"));
    // Icon mode with left-to-right flow and wrapping lays the cards out as a wrapped grid that
    // reflows on resize.
    m_store->setViewMode(QListView::IconMode);
    m_store->setFlow(QListView::LeftToRight);
    m_store->setWrapping(true);
    m_store->setResizeMode(QListView::Adjust);
    m_store->setMovement(QListView::Static);
    m_store->setUniformItemSizes(true);
    m_store->setSelectionMode(QAbstractItemView::NoSelection);
    // Cards are carried by pointer, as on the master's store: no empty Tab stop.
    m_store->setFocusPolicy(Qt::NoFocus);
    // The master store's card painter; the card's size follows the panel's width (updateStoreCardSize).
    m_store->setItemDelegate(new StoreCardDelegate(m_store, StoreCardDelegate::kDefaultCardSize, 0));
    m_store->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_store->setFrameShape(QFrame::NoFrame);
    m_store->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_store->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list and its viewport refuse drops, so a drop over the cards falls through to the panel
    // and its filter.
    m_store->setAcceptDrops(false);
    m_store->viewport()->setAcceptDrops(false);
    // Presses, moves and releases on the cards are handled in eventFilter, not by the list view.
    m_store->viewport()->installEventFilter(this);
    m_store->setMouseTracking(true);
    m_storeModel = new WeekStoreModel(m_state, this);
    m_store->setModel(m_storeModel);
    QFont storeFont = m_store->font();
    storeFont.setBold(true);
    m_store->setFont(storeFont);
    storeColumn->addWidget(m_store, 1);
    // Shown instead of the card list when the store has no lessons (see refreshAll).
    m_storeEmpty = centredText(QStringLiteral("لا توجد حصص غير موزعة"), m_storePanel, QStringLiteral("storeEmpty"));
    m_storeEmpty->setStyleSheet(
        theme::styles::textIn(theme::colors::disabledText()) + QStringLiteral(" background: transparent;"));
    storeColumn->addWidget(m_storeEmpty, 1);
    // The store panel takes the 2 parts the grid leaves.
    column->addWidget(m_storePanel, 2);

    // The whole content area is one pointer region for the cursor badge: a move over a widget without
    // mouse tracking is dropped, not passed to its parent, so the title strip, the divider and the store's
    // heading follow the pointer themselves.
    for (QWidget* w : {static_cast<QWidget*>(editor), static_cast<QWidget*>(m_title), divider, m_storePanel,
                       static_cast<QWidget*>(storeTitle), static_cast<QWidget*>(m_storeEmpty)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    return editor;
}

// The danger ground marks the panel as a drop target while a drag is over it.
void WeekTimetableScreen::setStoreHover(bool hover) {
    m_storePanel->setStyleSheet(QStringLiteral("#weekStorePanel { background: %1; }")
                                    .arg(theme::css(hover ? theme::colors::dangerGround() : theme::colors::neutralGround())));
}

// NoUpdate moves the current row without selecting anything. WeekListView reports choices only
// from keys and releases, so this move does not set the selection again.
void WeekTimetableScreen::syncListCurrent() {
    // The list's current row follows the week shown, however it was chosen.
    const int row = m_listModel->selectedRow();
    // Skipped when nothing is selected or the row is already current.
    if (row >= 0 && m_list->currentIndex().row() != row)
        m_list->selectionModel()->setCurrentIndex(m_listModel->index(row), QItemSelectionModel::NoUpdate);
}

// Example: timings needing 120 px raise the least width from 96 to 120, while the section maximum
// stays 150. A timing needing 170 px makes both the least width and the maximum 170.
void WeekTimetableScreen::updateGridGeometry() {
    // The periods share the grid's width, each at most kPeriodColumn wide and never narrower than its cards
    // (kLeastPeriodColumn) or its timing ("11:55 - 12:40" whole): the last period shows whole beside the
    // others wherever they fit, and the grid scrolls only past that.
    int least = kLeastPeriodColumn;
    if (auto* header = qobject_cast<TimetableHeaderView*>(m_grid->horizontalHeader()))
        for (int p = 0; p < m_model->columnCount(); ++p)
            least = std::max(least, header->darkSectionWidth(p));
    m_grid->horizontalHeader()->setMaximumSectionSize(std::max(least, kPeriodColumn));
    m_grid->setLeastColumnWidth(least);
}

void WeekTimetableScreen::updateStoreCardSize() {
    // Up to ten cards a line, none smaller than the master's: the card painter lays two lines of classes,
    // the teacher and the remaining count out for that size, and a narrower store takes fewer a line.
    const QSize least = StoreCardDelegate::kDefaultCardSize;
    const int width = m_store->viewport()->width();
    // Example, with a least card 100 px wide: a 1000 px viewport gives (1000 − 6) / 106 = 9
    // columns, each (1000 − 60) / 9 = 104 px wide and 104 / 0.95 = 109 px tall, or the least
    // height if that is more.
    const int columns = std::clamp((width - kStoreGap) / (least.width() + kStoreGap), 1, kStoreColumns);
    const int cardWidth = std::max(least.width(), (width - kStoreGap * (columns + 1)) / columns);
    const QSize card(cardWidth, std::max(least.height(), int(cardWidth / 0.95)));
    const QSize grid = card + QSize(kStoreGap, kStoreGap);
    // An unchanged grid size means nothing to lay out again; this keeps repeated resize calls
    // cheap.
    if (m_store->gridSize() == grid)
        return;
    // The view's grid, the model's size hint and the painter's card size are changed together,
    // then the items are laid out again.
    m_store->setGridSize(grid);
    m_storeModel->setCardSize(card);
    if (auto* cards = qobject_cast<StoreCardDelegate*>(m_store->itemDelegate()))
        cards->setCardSize(card);
    m_store->doItemsLayout();
}

void WeekTimetableScreen::updateView() {
    const bool teachers = m_view == WeekView::Teachers;
    const bool listEmpty = teachers ? m_state->teachers().teachers().isEmpty() : m_state->classes().classes().isEmpty();
    // showLoadState picks the loading or error page while those apply, else the empty page when
    // the shown list has no entries, or the main page.
    timetablescreen::showLoadState(m_pages, m_errorText, m_state->isLoading(), m_state->loadError(),
                                   listEmpty ? EmptyPage : MainPage);
    const std::optional<QString>& selected = m_state->selectedId();
    // No selection shows the prompt label in place of the editor.
    m_content->setCurrentIndex(selected ? EditorPage : NothingSelected);
    QString name;
    if (selected) {
        if (teachers) {
            if (const Teacher* t = m_state->editor().teacherById(*selected))
                name = t->name;
        } else {
            // Linear search of the classes for the selected id; the title stays empty when nothing
            // matches.
            for (const ClassModel& c : m_state->classes().classes())
                if (c.id == *selected)
                    name = c.name;
        }
    }
    const QFontMetrics fm(m_title->font());
    // Elided to the title's width less 120 px, but never narrower than 80 px.
    const QString shown = fm.elidedText(textdir::isolated(name), Qt::ElideRight, std::max(80, m_title->width() - 120));
    // The name is escaped after eliding, so the rich-text label shows it as plain text.
    m_title->setText(QStringLiteral("<b>جدول: </b><b style=\"color:%1\">")
                         .arg(theme::css(theme::colors::accentText())) + shown.toHtmlEscaped() +
                     QStringLiteral("</b>"));
    // The save button is shown only on the main page with a week selected.
    m_save->setVisible(m_pages->currentIndex() == MainPage && selected.has_value());
    updateButtons();
    placeSaveButton();
}

void WeekTimetableScreen::updateButtons() {
    timetablescreen::updateSaveButton(m_save, m_state->isSaving(), m_state->saveEnabled());
}

void WeekTimetableScreen::placeSaveButton() {
    timetablescreen::placeSaveButton(this, m_save, 8, m_overlay);
}

void WeekTimetableScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSaveButton();
    // The card size is worked out on the next event-loop turn, from the viewport's width at that
    // time; the viewport's own Resize, caught in eventFilter, also triggers it.
    QTimer::singleShot(0, this, [this] { updateStoreCardSize(); });
}

void WeekTimetableScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only on the first show: focus goes to the screen so Escape reaches it, and the load waits
    // for the event loop so the screen paints first.
    if (!m_started) {
        m_started = true;
        setFocus();
        QTimer::singleShot(0, this, [this] { m_state->_loadData(); });
    }
}

bool WeekTimetableScreen::_canShowOverlay() const {
    // Overlays appear only while the screen is visible and the application is active.
    return isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QString WeekTimetableScreen::cellKey(int day, int period) const {
    // Example: selected id T7, day 2, period 3 give "T7_2_3"; with no selection the key starts
    // with "_".
    return m_state->selectedId().value_or(QString()) + QLatin1Char('_') + QString::number(day) + QLatin1Char('_') +
           QString::number(period);
}

// Returns false while the pointer stays in the same cell, so the hover work runs once per cell
// entered rather than on every move.
bool WeekTimetableScreen::enterHoveredCell(int day, int period) {
    const QString key = cellKey(day, period);
    if (m_state->hoveredCellKey() == key)
        return false;
    m_state->setHoveredCellKey(key);
    return true;
}

void WeekTimetableScreen::_hideHoverMenu() {
    m_overlay->hideHoverMenu();
}

void WeekTimetableScreen::_hideCursorOverlay() {
    m_overlay->hideCursorBadge();
}

void WeekTimetableScreen::_hideLessonInfo() {
    m_overlay->hideLessonInfo();
    m_lessonInfoKey.reset();
}

void WeekTimetableScreen::_showCursorOverlay(QPoint pos) {
    if (!_canShowOverlay())
        return;
    // With no badge line from the state, the badge is taken down instead.
    const std::optional<QString> line = m_state->cursorBadgeLine();
    if (!line) {
        m_overlay->hideCursorBadge();
        return;
    }
    // Screen coordinates are mapped into the overlay, and the badge is drawn in its conflict look
    // when the state reports one.
    m_overlay->showCursorBadge(m_overlay->mapFrom(this, pos), *line, m_state->cursorBadgeConflict());
}

void WeekTimetableScreen::keyPressEvent(QKeyEvent* event) {
    // Escape only cancels carry mode; with nothing carried it goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_state->carriedLesson()) {
        m_state->setCarriedLesson(std::nullopt);
        m_state->setHoveredCellKey(std::nullopt);
        _hideHoverMenu();
        _hideCursorOverlay();
        timetablescreen::showCarryCancelled(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A tap on a card picks it up; any other tap places the carried lesson, when there is one.
void WeekTimetableScreen::tapCell(const QModelIndex& idx) {
    if (!idx.isValid())
        return;
    const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
    // A card takes the tap itself, carried lesson or not: it becomes the carried lesson.
    if (m_grid->isDraggable(idx)) {
        // The tapped card replaces any lesson already carried, and its info box comes down.
        if (const SlotEntry* e = m_model->entryAt(d, p)) {
            _hideLessonInfo();
            m_state->setCarriedLesson(m_state->cardPayload(*e, d, p));
            // The hovered key is cleared so the next move, even over this same cell, works out the
            // hover again.
            m_state->setHoveredCellKey(std::nullopt);
        }
        return;
    }
    if (const std::optional<DraggableLessonData> carried = m_state->carriedLesson()) {
        const std::optional<QString> t = m_model->targetTeacher(d, p, carried->lesson);
        // Cells with no target teacher for this lesson take nothing.
        if (t && !t->isEmpty())
            m_state->_handleDropOnGrid(d, *carried, p, *t, DropGesture::Tap);
    }
}

void WeekTimetableScreen::dropOnCell(const QModelIndex& idx) {
    // The hover menu and the drag candidate are cleared first, whatever the outcome of the drop.
    _hideHoverMenu();
    m_model->setDragCandidate(std::nullopt, QModelIndex());
    const std::optional<DraggableLessonData> carried = m_state->carriedLesson();
    if (!idx.isValid() || !carried)
        return;
    const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
    // The row the cell stands for; the state judges the drop there (and ends carry mode when it takes it,
    // so that a question it raises, dismissed by Escape, leaves nothing carried).
    const std::optional<QString> t = m_model->targetTeacher(d, p, carried->lesson);
    if (!t || t->isEmpty())
        return;
    m_state->_handleDropOnGrid(d, *carried, p, *t);
}

void WeekTimetableScreen::dropOnStore(const DraggableLessonData& dropped) {
    m_state->_handleDropToUnassigned(dropped);
}

// Out-of-range or dimmed cards give nothing to carry. In the teacher view the payload records the
// shown teacher as its source; the class view leaves the source unset.
std::optional<DraggableLessonData> WeekTimetableScreen::storePayload(int row) const {
    if (row < 0 || row >= m_storeModel->rowCount() || m_storeModel->isDimmed(row))
        return std::nullopt;
    DraggableLessonData d;
    d.lesson = m_storeModel->lessonAt(row);
    if (m_view == WeekView::Teachers)
        d.sourceTeacherId = m_state->selectedId();
    return d;
}

// A tap on a card that can be carried makes it the carried lesson; dimmed cards do nothing.
void WeekTimetableScreen::tapStoreCard(int row) {
    if (const auto payload = storePayload(row)) {
        m_state->setCarriedLesson(*payload);
        m_state->setHoveredCellKey(std::nullopt);
    }
}

// In carry mode this describes what dropping here would meet, for the cursor badge. Outside it,
// this shows the lesson info box over a card.
void WeekTimetableScreen::pointerOverCell(const QModelIndex& idx, QPoint pos) {
    const std::optional<DraggableLessonData> carried = m_state->carriedLesson();
    if (carried) {
        if (!idx.isValid()) {
            m_state->setHoveredCellKey(std::nullopt);
            m_state->setHoverConflict(std::nullopt, std::nullopt);
            // Over the grid's empty part the badge follows; the grid's leave hides it (pointerLeft).
            _showCursorOverlay(pos);
            return;
        }
        const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
        // The same cell as last time: the hover conflict stands and the badge is not moved.
        if (!enterHoveredCell(d, p))
            return;
        const Lesson& l = carried->lesson;
        const SlotEntry* entry = m_model->entryAt(d, p);
        // A class conflict names the teacher of the clashing slot. Otherwise a cell holding a
        // different lesson names that lesson's teacher: the shown teacher in the teacher view, the
        // entry's teacher in the class view. Anything else clears the conflict.
        if (statusAt(d, p, l) == slotClassConflict) {
            if (const SlotEntry* c = classConflictAt(d, p, l))
                m_state->setHoverConflict(m_state->teacherName(c->teacherId), *c);
            else
                m_state->setHoverConflict(std::nullopt, std::nullopt);
        } else if (entry && entry->lessonId != l.id) {
            const QString name = m_view == WeekView::Teachers
                                     ? m_state->teacherName(m_state->selectedId().value_or(QString()))
                                     : m_state->teacherName(entry->teacherId);
            m_state->setHoverConflict(name, *entry);
        } else {
            m_state->setHoverConflict(std::nullopt, std::nullopt);
        }
        _showCursorOverlay(pos);
        return;
    }
    // Outside carry mode: the lesson info box over a card.
    if (!idx.isValid() || !m_grid->isDraggable(idx)) {
        _hideLessonInfo();
        return;
    }
    const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
    const SlotEntry* e = m_model->entryAt(d, p);
    // isDraggable has already required an entry with a lesson, so e is not null here. The class
    // view takes the teacher from the entry.
    const QString teacherId = m_view == WeekView::Teachers ? m_state->selectedId().value_or(QString()) : e->teacherId;
    const QString key = teacherId + QLatin1Char('_') + QString::number(d) + QLatin1Char('_') + QString::number(p);
    // The same card as last time keeps its box where it is; nothing is shown while overlays are
    // not allowed.
    if (m_lessonInfoKey == key || !_canShowOverlay())
        return;
    m_lessonInfoKey = key;
    // The subject name falls back to a fixed word when the entry has none.
    m_overlay->showLessonInfo(m_overlay->mapFrom(this, pos), MasterTimetableState::subjectNameOf(*e, QStringLiteral("مادة")),
                              m_state->lessonInfoLabel(*e, d, p, teacherId));
}

// Without a target teacher the status is slotWrongTeacher. Otherwise the editor checks the block
// there, given movingOf(lesson), which is the carried payload only when it carries this same
// lesson.
int WeekTimetableScreen::statusAt(int day, int period, const Lesson& lesson) const {
    const std::optional<QString> t = m_model->targetTeacher(day, period, lesson);
    return t && !t->isEmpty() ? m_state->editor()._checkSlotStatus(*t, day, period, lesson, m_model->movingOf(lesson))
                              : int(slotWrongTeacher);
}

// The block is checked over its duration, and a duration below 1 counts as 1.
const SlotEntry* WeekTimetableScreen::classConflictAt(int day, int period, const Lesson& lesson) const {
    return m_state->editor()._findClassConflictSlotForBlock(lesson.classIds, day, period, lesson.id,
                                                            std::max(1, lesson.duration));
}

// The candidate is set on every hover, so the hovered cell shows its status; an invalid index
// clears it.
void WeekTimetableScreen::dragOverCell(const QModelIndex& idx, const DraggableLessonData& dragged) {
    m_model->setDragCandidate(dragged.lesson, idx);
    if (!idx.isValid()) {
        _hideHoverMenu();
        return;
    }
    const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
    // The same cell as last time: its menu, if any, stays.
    if (!enterHoveredCell(d, p))
        return;
    const Lesson& l = dragged.lesson;
    // Acceptance is judged for the carried lesson when there is one, else for the dragged lesson.
    if (!m_model->accepts(d, p, m_state->carriedLesson() ? m_state->carriedLesson()->lesson : l)) {
        _hideHoverMenu();
        return;
    }
    // Only a class conflict raises the hover menu; any other status takes it down.
    if (statusAt(d, p, l) != slotClassConflict) {
        _hideHoverMenu();
        return;
    }
    const SlotEntry* c = classConflictAt(d, p, l);
    if (!c) {
        // Nothing to name: the previous cell's menu must not stay as if it were this one's.
        _hideHoverMenu();
        return;
    }
    m_state->setHoverConflict(m_state->teacherName(c->teacherId), *c);
    if (!_canShowOverlay())
        return;
    // The overlay is the screen's child, not the grid's ancestor: map through the screen.
    const QPoint corner = m_overlay->mapFrom(this, m_grid->viewport()->mapTo(this, m_grid->visualRect(idx).topLeft()));
    // The menu's label describes the clashing slot for this day and period.
    m_overlay->showHoverMenu(corner, m_state->hoverMenuLabel(*c, d, p));
}

// Builds a small drag picture for the card, then runs the drag with the cell shown faded as its
// source.
void WeekTimetableScreen::startGridDrag(const QModelIndex& idx, QPoint hotSpot) {
    const int d = WeekGridModel::dayOf(idx), p = WeekGridModel::periodOf(idx);
    const SlotEntry* e = m_model->entryAt(d, p);
    if (!e || !e->lesson)
        return;
    const DraggableLessonData payload = m_state->cardPayload(*e, d, p);
    const TimetableCell cell = idx.data(TimetableCellRole).value<TimetableCell>();
    // A small light blue box: the subject, then the classes (teacher view) or the teacher (class view).
    QStringList names;
    for (const QString& n : cell.classNames)
        names << textdir::isolated(n);
    // In the teacher view the class names are joined with ", "; in the class view they are joined
    // with nothing between.
    const QString second = names.join(m_view == WeekView::Teachers ? QStringLiteral(", ") : QString());
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics bm(bold), fm(font());
    const int w = std::min(220, std::max(bm.horizontalAdvance(cell.title), fm.horizontalAdvance(second)) + 20);
    const int h = bm.height() + (second.isEmpty() ? 0 : fm.height()) + 12;
    // The picture is drawn at the screen's pixel ratio so it stays sharp on high-density displays.
    const qreal dpr = devicePixelRatioF();
    QPixmap box(QSize(w, h) * dpr);
    box.setDevicePixelRatio(dpr);
    box.fill(Qt::transparent);
    {
        QPainter painter(&box);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0xBB, 0xDE, 0xFB));
        painter.setPen(QColor(0x90, 0xCA, 0xF9));
        // Offset by half a pixel, so the 1 px border falls on whole pixels.
        painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 6, 6);
        painter.setPen(QColor(0x0D, 0x47, 0xA1));
        painter.setFont(bold);
        painter.drawText(QRect(6, 6, w - 12, bm.height()), Qt::AlignCenter,
                         bm.elidedText(textdir::isolated(cell.title), Qt::ElideRight, w - 12));
        if (!second.isEmpty()) {
            painter.setFont(font());
            painter.drawText(QRect(6, 6 + bm.height(), w - 12, fm.height()), Qt::AlignCenter,
                             fm.elidedText(second, Qt::ElideRight, w - 12));
        }
    }
    // The source is shown faded only while exec runs, and is cleared once the drag has ended.
    m_model->setDragSource(std::pair{d, *payload.sourcePeriod});
    // The hot spot is kept inside the picture, which may be smaller than the card that was
    // pressed.
    runDrag(payload, box, QPoint(std::min(hotSpot.x(), w - 1), std::min(hotSpot.y(), h - 1)));
    m_model->setDragSource(std::nullopt);
}

void WeekTimetableScreen::startStoreDrag(int row) {
    // Dimmed or out-of-range cards start no drag.
    const auto payload = storePayload(row);
    if (!payload)
        return;
    // The card itself, a little larger and translucent, under the pointer.
    const QRect rect = m_store->visualRect(m_storeModel->index(row));
    const QPixmap shot = m_store->viewport()->grab(rect);
    // The picture is 1.1 times the card's grabbed size, drawn at 0.9 opacity.
    QPixmap picture(shot.size() * 1.1);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setOpacity(0.9);
        painter.drawPixmap(picture.rect(), shot);
    }
    const QSize size = picture.size();
    runDrag(*payload, picture, QPoint(size.width() / 2, size.height() / 2));
}

// Sets carry mode before the drag starts, so hovers and drops during exec find the carried lesson.
void WeekTimetableScreen::runDrag(const DraggableLessonData& payload, const QPixmap& picture, QPoint hotSpot) {
    // A drag starts carry mode with its lesson; a drag dropped outside every target leaves it carried.
    _hideLessonInfo();
    m_state->setCarriedLesson(payload);
    m_state->setHoveredCellKey(std::nullopt);
    m_dragging = true;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(TimetableGridView::kMimeType, payload.lesson.id.toUtf8());
    drag->setMimeData(mime);
    drag->setPixmap(picture);
    drag->setHotSpot(hotSpot);
    // exec runs a nested event loop in which the screen may be destroyed; the guard stops the
    // cleanup from touching it then.
    QPointer<WeekTimetableScreen> self(this);
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    // Cleanup after any outcome: the drag flag, the candidate, the menu, the hovered key and the
    // store's hover colour. The carried lesson stays.
    m_dragging = false;
    m_model->setDragCandidate(std::nullopt, QModelIndex());
    _hideHoverMenu();
    m_state->setHoveredCellKey(std::nullopt);
    setStoreHover(false);
}

bool WeekTimetableScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_storePanel) {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // Only timetable drags are accepted and light the panel; other drags are still
            // consumed but not accepted.
            if (e->mimeData()->hasFormat(TimetableGridView::kMimeType)) {
                e->acceptProposedAction();
                setStoreHover(true);
                _hideHoverMenu();
            }
            return true;
        }
        // Moves are accepted without another check, since only an accepted enter leads to moves
        // here.
        case QEvent::DragMove:
            static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
            return true;
        case QEvent::DragLeave:
            setStoreHover(false);
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            setStoreHover(false);
            // Only this screen's own drag with a carried lesson goes back to the store.
            if (const std::optional<DraggableLessonData> dropped = m_state->carriedLesson(); m_dragging && dropped) {
                e->acceptProposedAction();
                dropOnStore(*dropped);
            }
            return true;
        }
        default:
            break;
        }
    }
    if (m_store && watched == m_store->viewport()) {
        switch (event->type()) {
        // The press is only recorded, and consuming it keeps the list view from acting on it.
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_storePressed = m_store->indexAt(e->position().toPoint());
            m_storePressPos = e->position().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if ((e->buttons() & Qt::LeftButton) && m_storePressed.isValid() &&
                (e->position().toPoint() - m_storePressPos).manhattanLength() >= QApplication::startDragDistance()) {
                const int row = m_storePressed.row();
                m_storePressed = QPersistentModelIndex();
                startStoreDrag(row);
                return true;
            }
            // In carry mode the badge follows the pointer over the cards. The move is passed on to
            // the view.
            if (m_state->carriedLesson())
                _showCursorOverlay(m_store->viewport()->mapTo(this, e->position().toPoint()));
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex idx = m_store->indexAt(e->position().toPoint());
            // A release on the card that was pressed counts as a tap.
            if (idx.isValid() && idx == QModelIndex(m_storePressed))
                tapStoreCard(idx.row());
            m_storePressed = QPersistentModelIndex();
            return true;
        }
        // Leaving the cards takes the badge down; the event still reaches the view.
        case QEvent::Leave:
            _hideCursorOverlay();
            return false;
        default:
            break;
        }
    }
    // Moves over the rest of the content area (title, headers, divider, store heading): the badge follows.
    if (event->type() == QEvent::MouseMove && m_state->carriedLesson() && watched != m_store->viewport()) {
        auto* w = static_cast<QWidget*>(watched);
        _showCursorOverlay(w->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
    }
    // Leaving the whole editor takes the badge down.
    if (event->type() == QEvent::Leave && watched->objectName() == QLatin1String("weekEditor"))
        _hideCursorOverlay();
    // A change of the store viewport's size reworks the card size at once.
    if (m_store && event->type() == QEvent::Resize && watched == m_store->viewport())
        updateStoreCardSize();
    return QWidget::eventFilter(watched, event);
}
