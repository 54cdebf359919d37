#include "ui/plan/plan_matrix_screen.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/text_direction.h"

#include "data/services/lessons_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/plan/plan_matrix_delegate.h"
#include "ui/plan/plan_matrix_header_views.h"
#include "ui/plan/quick_assign_dialog.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {
// Dragging inside the grid scrolls it, with every pointer: mouse, pen and trackpad, and touch, which
// reaches the grid as mouse presses. A press that moves less than the drag distance stays a tap on its
// cell; a drag never opens one.
class DragScroll : public QObject {
public:
    explicit DragScroll(QAbstractScrollArea* area) : QObject(area), m_area(area) {
        area->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                m_pressed = true;
                m_dragging = false;
                m_start = e->position().toPoint();
                m_h = m_area->horizontalScrollBar()->value();
                m_v = m_area->verticalScrollBar()->value();
            }
            return false;
        }
        case QEvent::MouseMove: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (!m_pressed || !(e->buttons() & Qt::LeftButton))
                return false;
            const QPoint moved = e->position().toPoint() - m_start;
            if (!m_dragging && moved.manhattanLength() < QApplication::startDragDistance())
                return false;
            m_dragging = true;
            // Offset 0 is the row's start: its right edge when right to left, so the content follows
            // the pointer with the opposite sign there.
            const int dx = m_area->isRightToLeft() ? moved.x() : -moved.x();
            m_area->horizontalScrollBar()->setValue(m_h + dx);
            m_area->verticalScrollBar()->setValue(m_v - moved.y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !m_pressed)
                return false;
            m_pressed = false;
            const bool dragged = m_dragging;
            m_dragging = false;
            return dragged;  // the end of a drag is no tap
        }
        default:
            return false;
        }
    }

private:
    QAbstractScrollArea* m_area;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_start;
    int m_h = 0;
    int m_v = 0;
};
}  // namespace

// --- Screen

PlanMatrixScreen::PlanMatrixScreen(QString schoolId, const PlanInputs& services, QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_services(services), m_model(new PlanMatrixModel(this)) {
    setObjectName(QStringLiteral("planMatrixScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("matrixBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#matrixBar { background: white; border-bottom: 1px solid %1; }")
                           .arg(theme::css(theme::colors::divider())));
    auto* barRow = new QHBoxLayout(bar);
    auto* title = new QLabel(QStringLiteral("مصفوفة توزيع الحصص"), bar);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 2);
    title->setFont(tf);
    auto* refresh = new QPushButton(theme::icon(QStringLiteral("refresh")), QString(), bar);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(QStringLiteral("تحديث"));
    barRow->addWidget(title, 1);
    barRow->addWidget(refresh);
    col->addWidget(bar);

    m_pages = new QStackedWidget(this);
    auto* loading = new QWidget(m_pages);
    auto* loadingCol = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(220);
    loadingCol->addStretch();
    loadingCol->addWidget(spinner, 0, Qt::AlignCenter);
    loadingCol->addStretch();
    m_messagePage = new QWidget(m_pages);
    auto* msgCol = new QVBoxLayout(m_messagePage);
    msgCol->addStretch();
    m_message = textdir::plainLabel(QString(), m_messagePage);  // a backend's message in it
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(theme::styles::textIn(theme::colors::hintText()) + QStringLiteral(" font-size: 15px;"));
    msgCol->addWidget(m_message);
    m_retry = new QPushButton(theme::icon(QStringLiteral("refresh")), QStringLiteral("تحديث"), m_messagePage);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    msgCol->addWidget(m_retry, 0, Qt::AlignCenter);
    msgCol->addStretch();

    m_matrixPage = new QWidget(m_pages);
    auto* matrixCol = new QVBoxLayout(m_matrixPage);
    auto* moves = new QHBoxLayout;
    auto* right = new QPushButton(QStringLiteral("تحريك يمين"), m_matrixPage);
    right->setObjectName(QStringLiteral("scrollRightButton"));
    auto* left = new QPushButton(QStringLiteral("تحريك يسار"), m_matrixPage);
    left->setObjectName(QStringLiteral("scrollLeftButton"));
    // Right to left: the first widget stands at the right end.
    moves->addWidget(right);
    moves->addStretch();
    moves->addWidget(left);
    matrixCol->addLayout(moves);
    m_table = new QTableView(m_matrixPage);
    m_table->setObjectName(QStringLiteral("matrixTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new PlanMatrixDelegate(m_table));
    m_table->setHorizontalHeader(new SubjectHeaderView(m_table));
    m_table->setVerticalHeader(new ClassHeaderView(m_table));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setDefaultSectionSize(cellWidth);
    m_table->horizontalHeader()->setFixedHeight(headerHeight);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(cellHeight);
    m_table->verticalHeader()->setFixedWidth(classColumnWidth);
    m_table->setCornerButtonEnabled(false);
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A table on the desktop: Tab leaves it, the arrows move its current cell (drawn with the focus
    // frame), and Enter or Space opens that cell as a tap does.
    m_table->setTabKeyNavigation(false);
    pressCurrentOnKeys(m_table, [this](const QModelIndex& index) { _openCell(index); });
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* corner = new QLabel(QStringLiteral("الفصول / المواد"), m_table);
    corner->setObjectName(QStringLiteral("matrixCorner"));
    corner->setAlignment(Qt::AlignCenter);
    corner->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; font-weight: bold;")
                              .arg(theme::css(theme::colors::cornerGround()), theme::css(theme::colors::divider())));
    corner->setGeometry(0, 0, classColumnWidth, headerHeight);
    matrixCol->addWidget(m_table, 1);
    m_pages->addWidget(loading);
    m_pages->addWidget(m_messagePage);
    m_pages->addWidget(m_matrixPage);
    col->addWidget(m_pages, 1);

    m_scroll = new QPropertyAnimation(m_table->horizontalScrollBar(), "value", this);
    m_scroll->setDuration(100);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);

    connect(refresh, &QPushButton::clicked, this, [this] { _loadAllData(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { _loadAllData(); });
    connect(right, &QPushButton::clicked, this, &PlanMatrixScreen::_scrollRight);
    connect(left, &QPushButton::clicked, this, &PlanMatrixScreen::_scrollLeft);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) { _openCell(index); });
    // Names, classes or subjects changed elsewhere show at once. While a load runs it sets the matrix
    // itself when it ends, from the lists it has just read.
    const auto providersChanged = [this] {
        if (m_loaded && m_cellsOpen)
            applyMatrix(m_model->lessons());
    };
    connect(m_services.teachers, &ChangeNotifier::changed, this, providersChanged);
    connect(m_services.subjects, &ChangeNotifier::changed, this, providersChanged);
    connect(m_services.classes, &ChangeNotifier::changed, this, providersChanged);
    new DragScroll(m_table);
    // The corner box sits over the header's meeting point, on the right in a right-to-left table.
    const auto placeCorner = [this, corner] {
        const int x = m_table->isRightToLeft() ? m_table->width() - m_table->frameWidth() - classColumnWidth
                                               : m_table->frameWidth();
        corner->setGeometry(x, m_table->frameWidth(), classColumnWidth, headerHeight);
        corner->raise();
    };
    connect(m_table->horizontalHeader(), &QHeaderView::geometriesChanged, this, placeCorner);
    QTimer::singleShot(0, this, [this, placeCorner] {
        placeCorner();
        _loadAllData();
    });
    showPage();
}

QString PlanMatrixScreen::pageText() const {
    return m_pages->currentWidget() == m_messagePage ? m_message->text() : QString();
}

void PlanMatrixScreen::showPage() {
    if (m_loaded) {
        if (m_model->rowCount() == 0 || m_model->columnCount() == 0) {
            m_message->setText(QStringLiteral("يجب إضافة فصول ومواد أولاً لبناء المصفوفة"));
            m_retry->hide();
            m_pages->setCurrentWidget(m_messagePage);
        } else {
            m_pages->setCurrentWidget(m_matrixPage);
        }
        return;
    }
    if (m_firstError) {
        m_message->setText(QStringLiteral("حدث خطأ في تحميل البيانات\n") + *m_firstError);
        m_retry->show();
        m_pages->setCurrentWidget(m_messagePage);
        return;
    }
    m_pages->setCurrentIndex(0);
}

QCoro::Task<> PlanMatrixScreen::_loadAllData() {
    QPointer<PlanMatrixScreen> self(this);
    const int generation = ++m_loadGeneration;
    m_cellsOpen = false;
    const LessonsRepository db = *m_services.lessonsRepository;
    std::optional<QString> failure;
    QList<Lesson> lessons;
    try {
        co_await m_services.teachers->fetchTeachers(schoolId);
        co_await m_services.subjects->fetchSubjects(schoolId);
        co_await m_services.classes->fetchClasses(schoolId);
        // Strict: an empty list after a failed read would offer every cell as empty, and a tap would
        // then create a second lesson where one exists.
        lessons = co_await db.fetchAllLessonsStrict(schoolId);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    if (failure) {
        if (m_loaded) {
            MessageBar::failure(this, QStringLiteral("فشل تحميل البيانات: ") + *failure);
        } else {
            m_firstError = *failure;
        }
        showPage();
        co_return;
    }
    m_loaded = true;
    m_firstError.reset();
    m_cellsOpen = true;
    applyMatrix(std::move(lessons));
}

void PlanMatrixScreen::applyMatrix(QList<Lesson> lessons) {
    const int scroll = m_table->horizontalScrollBar()->value();
    const int vscroll = m_table->verticalScrollBar()->value();
    // The current cell stays on its class and subject across the reload (the model is reset).
    std::optional<std::pair<QString, QString>> current;
    if (const QModelIndex at = m_table->currentIndex(); at.isValid())
        current = std::pair{m_model->classAt(at.row()).id, m_model->subjectAt(at.column()).id};
    m_model->setMatrix(m_services.classes->classes(), m_services.subjects->subjects(), m_services.teachers->teachers(),
                       std::move(lessons));
    if (current) {
        int row = -1, column = -1;
        for (int r = 0; r < m_model->rowCount() && row < 0; ++r)
            if (m_model->classAt(r).id == current->first)
                row = r;
        for (int c = 0; c < m_model->columnCount() && column < 0; ++c)
            if (m_model->subjectAt(c).id == current->second)
                column = c;
        if (row >= 0 && column >= 0)
            m_table->selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
    }
    showPage();
    m_table->horizontalScrollBar()->setValue(scroll);
    m_table->verticalScrollBar()->setValue(vscroll);
}

void PlanMatrixScreen::animateTo(int value) {
    QScrollBar* bar = m_table->horizontalScrollBar();
    if (!m_table->isVisible() || bar->maximum() <= 0)
        return;
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(std::clamp(value, 0, bar->maximum()));
    m_scroll->start();
}

void PlanMatrixScreen::_scrollRight() {
    animateTo(m_table->horizontalScrollBar()->value() - cellWidth);
}

void PlanMatrixScreen::_scrollLeft() {
    animateTo(m_table->horizontalScrollBar()->value() + cellWidth);
}

QCoro::Task<> PlanMatrixScreen::_openCell(QModelIndex index) {
    if (!m_cellsOpen || !index.isValid())
        co_return;
    QPointer<PlanMatrixScreen> self(this);
    QuickAssignDialog::Cell cell;
    cell.schoolId = schoolId;
    cell.classId = m_model->classAt(index.row()).id;
    cell.className = m_model->classAt(index.row()).name;
    cell.subjectId = m_model->subjectAt(index.column()).id;
    cell.subjectName = m_model->subjectAt(index.column()).name;
    if (const Lesson* lesson = m_model->lessonAt(index))
        cell.lesson = *lesson;
    QPointer<QuickAssignDialog> dialog = new QuickAssignDialog(this, cell, m_services);
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (dialog)
        dialog->deleteLater();
    if (!self)
        co_return;
    co_await _loadAllData();
}
