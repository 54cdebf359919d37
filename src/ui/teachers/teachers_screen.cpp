#include "ui/teachers/teachers_screen.h"

#include "data/services/school_repository.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "platform/xlsx_workbook.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/widgets/busy_button.h"
#include "logic/teachers/teacher_ordering.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/teachers/import_teachers_dialog.h"
#include "ui/teachers/teacher_form.h"
#include "ui/teachers/teacher_card_delegate.h"
#include "ui/teachers/teacher_order_dialogs.h"
#include "ui/widgets/text_direction.h"

#include <QBoxLayout>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>

namespace {

QToolButton* barButton(const QString& text, const QString& icon, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setIcon(theme::icon(icon, theme::primary(), 20));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

TeachersScreen::TeachersScreen(QString schoolId, const TeacherInputs& services, QWidget* parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_services(services) {
    setObjectName(QStringLiteral("teachersScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    auto* loadingPage = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new QProgressBar(loadingPage);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    loadingLayout->addStretch();
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_stack->addWidget(loadingPage);

    auto* page = new QWidget(m_stack);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto* barScroll = new QScrollArea(page);
    barScroll->setWidgetResizable(true);
    barScroll->setFrameShape(QFrame::NoFrame);
    barScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    barScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* bar = new QWidget(barScroll);
    bar->setObjectName(QStringLiteral("teachersTopBar"));
    bar->setStyleSheet(QStringLiteral("#teachersTopBar { background: white; }"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 16, 8);
    auto* people = new QLabel(bar);
    people->setPixmap(theme::icon(QStringLiteral("group"), theme::primary(), 24).pixmap(24, 24));
    barLayout->addWidget(people);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("teacherCount"));
    barLayout->addWidget(m_count);
    barLayout->addSpacing(12);
    m_exportButton = barButton(QStringLiteral("تصدير Excel"), QStringLiteral("table_chart"), bar);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(m_exportButton, &QToolButton::clicked, this, [this] { _exportTeachersExcel(); });
    barLayout->addWidget(m_exportButton);
    m_printButton = barButton(QStringLiteral("طباعة بطاقات الدخول"), QStringLiteral("print"), bar);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    connect(m_printButton, &QToolButton::clicked, this, [this] { _printTeacherLoginCards(); });
    m_exportSpinner = new IconSpinner(m_exportButton, theme::primary());
    m_printSpinner = new IconSpinner(m_printButton, theme::primary());
    barLayout->addWidget(m_printButton);
    m_importButton = barButton(QStringLiteral("استيراد من الحافظة"), QStringLiteral("content_paste"), bar);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    connect(m_importButton, &QToolButton::clicked, this, [this] { _showImportDialog(); });
    barLayout->addWidget(m_importButton);
    m_orderButton = barButton(QStringLiteral("ترتيب متقدم"), QStringLiteral("tune"), bar);
    m_orderButton->setObjectName(QStringLiteral("advancedOrderButton"));
    connect(m_orderButton, &QToolButton::clicked, this, [this] { _showAdvancedOrderDialog(); });
    barLayout->addWidget(m_orderButton);
    barLayout->addStretch();
    barScroll->setWidget(bar);
    barScroll->setFixedHeight(bar->sizeHint().height() + 4);
    pageLayout->addWidget(barScroll);

    m_model = new QStandardItemModel(this);
    m_grid = new CardGridView(page);
    m_grid->setObjectName(QStringLiteral("teacherCards"));
    m_grid->setModel(m_model);
    auto* delegate = new TeacherCardDelegate(this, m_services.teachers, m_grid);
    m_grid->setCardDelegate(delegate);
    CardGridView::Numbers numbers;
    numbers.maxColumns = kMaxColumns;
    numbers.tileHeight = kTileHeight;
    numbers.minTileWidth = kMinTileWidth;
    numbers.padding = kPadding;
    numbers.spacing = kSpacing;
    // The drop frame: blue, 2 wide, rounded as the card, fading in over 120 ms.
    numbers.frameWidth = 2;
    numbers.frameRadius = 12;
    numbers.hoverFadeMs = 120;
    numbers.fadedOpacity = 0.3;
    numbers.frameGround = false;
    m_grid->setNumbers(numbers);
    connect(m_grid, &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        const QString id = index.data(Qt::UserRole).toString();
        if (button == QLatin1String("edit"))
            _openTeacherDialog(id);
        else if (button == QLatin1String("delete"))
            _confirmDelete(id);
        else if (button == QLatin1String("order")) {
            // The menu drops from its button, pressed by the mouse or by the keyboard alike (the pointer
            // may be anywhere when Space presses it), along the button's right edge as right to left.
            const QRect at = m_grid->buttonRect(index, button);
            _openOrderMenu(id, at.isEmpty() ? QCursor::pos()
                                            : m_grid->viewport()->mapToGlobal(isRightToLeft() ? at.bottomRight() : at.bottomLeft()));
        }
    });
    connect(m_grid, &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
        if (ids.isEmpty() || !target.isValid())
            return;
        const int from = positionOf(ids.first());
        if (from >= 0 && from != target.row())
            _onReorder(from, target.row());
    });
    pageLayout->addWidget(m_grid, 1);
    m_stack->addWidget(page);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addTeacherButton"));
    m_addButton->setText(QStringLiteral("إضافة معلم"));
    m_addButton->setIcon(theme::icon(QStringLiteral("add"), Qt::white, 22));
    m_addButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QToolButton::clicked, this, [this] { _openTeacherDialog({}); });

    connect(m_services.teachers, &ChangeNotifier::changed, this, &TeachersScreen::rebuild);
    connect(m_services.subjects, &ChangeNotifier::changed, this, &TeachersScreen::rebuild);
    rebuild();

    QPointer<TeachersScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        self->m_services.teachers->fetchTeachers(self->m_schoolId);
        self->m_services.subjects->fetchSubjects(self->m_schoolId);
        const auto apply = [self](QColor c) {
            if (!self)
                return;
            self->m_brandingColor = c;
            self->rebuild();
        };
        loadBrandingColor(self, *self->m_services.school, self->m_schoolId, apply);
    });
}

QHash<QString, QString> TeachersScreen::subjectNames() const {
    QHash<QString, QString> names;
    for (const SubjectModel& s : m_services.subjects->subjects())
        names.insert(s.id, s.name);
    return names;
}

void TeachersScreen::rebuild() {
    const TeachersProvider* teachers = m_services.teachers;
    m_stack->setCurrentIndex(teachers->isLoading() ? 0 : 1);
    m_count->setText(QStringLiteral("عدد المعلمين: <b>%1</b>").arg(teachers->teachers().size()));
    static_cast<TeacherCardDelegate*>(m_grid->cardDelegate())->setSubjectNames(subjectNames());
    m_model->clear();
    for (const Teacher& t : teachers->teachers()) {
        auto* item = new QStandardItem(textdir::isolated(t.name));
        item->setData(t.id, Qt::UserRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_addButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border: none;"
                                             " border-radius: 16px; padding: 10px 18px; font-weight: bold; }")
                                  .arg(m_brandingColor.name()));
    placeAddButton();
    m_addButton->setVisible(!teachers->isLoading());
    refreshBusyButtons();
    m_grid->viewport()->update();
}

void TeachersScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// The floating button sits at the bottom left (the trailing corner right to left).
void TeachersScreen::placeAddButton() {
    m_addButton->adjustSize();
    m_addButton->move(24, height() - m_addButton->height() - 24);
    m_addButton->raise();
}

// Export and print exclude each other; the running one shows a small spinner in place of its icon.
void TeachersScreen::refreshBusyButtons() {
    const bool busy = m_exporting || m_printing;
    m_exportButton->setEnabled(!busy);
    m_printButton->setEnabled(!busy);
    m_exportSpinner->setRunning(m_exporting);
    m_printSpinner->setRunning(m_printing);
}

void TeachersScreen::_openTeacherDialog(const QString& teacherId) {
    std::optional<Teacher> teacher;
    if (!teacherId.isEmpty()) {
        for (const Teacher& t : m_services.teachers->teachers())
            if (t.id == teacherId)
                teacher = t;
        if (!teacher)
            return;
    }
    AddTeacherDialog* dialog = AddTeacherDialog::openDetached(this, m_schoolId, teacher, m_services);
    // Once it closes, the cards show the teachers and their planned loads as stored: a save over another
    // machine's change writes only what was edited here, and the loads may have changed meanwhile.
    connect(dialog, &QDialog::finished, this, [this] { m_services.teachers->fetchTeachers(m_schoolId); });
}

QCoro::Task<> TeachersScreen::_confirmDelete(QString teacherId) {
    QPointer<TeachersScreen> self(this);
    const bool confirmed = co_await ConfirmDialog::ask(this, QStringLiteral("حذف المعلم"),
                                                      QStringLiteral("هل أنت متأكد؟ سيتم حذف المعلم وجميع حصصه من الجدول."),
                                                      QStringLiteral("حذف"));
    if (!confirmed || !self)
        co_return;
    QString failure;
    try {
        co_await m_services.teachers->deleteTeacher(teacherId, m_schoolId);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (failure.isNull())
        MessageBar::success(this, QStringLiteral("تم حذف المعلم وكل حصصه"), 4000);
    else
        MessageBar::failure(this, QStringLiteral("فشل الحذف: ") + failure);
}

QByteArray TeachersScreen::buildTeachersWorkbook(const QList<Teacher>& teachers,
                                                 const QHash<QString, QString>& subjectNames) {
    XlsxWorkbook book;
    book.addSheet(QStringLiteral("Sheet1"));  // the default first sheet stays, empty
    const int sheet = book.addSheet(QStringLiteral("المعلمين"));
    book.writeText(sheet, 0, 0, QStringLiteral("الاسم"), XlsxWorkbook::Style::Header);
    book.writeText(sheet, 0, 1, QStringLiteral("التخصص"), XlsxWorkbook::Style::Header);
    for (int i = 0; i < teachers.size(); ++i) {
        const Teacher& t = teachers.at(i);
        QString subject = QStringLiteral("—");
        if (t.subjectsId)
            subject = subjectNames.value(*t.subjectsId, *t.subjectsId);
        book.writeText(sheet, i + 1, 0, t.name);
        book.writeText(sheet, i + 1, 1, subject);
    }
    return book.close();
}

QCoro::Task<> TeachersScreen::_exportTeachersExcel() {
    if (m_exporting || m_printing)
        co_return;
    QPointer<TeachersScreen> self(this);
    m_exporting = true;
    refreshBusyButtons();
    QString failure;
    try {
        QByteArray bytes;
        try {
            bytes = buildTeachersWorkbook(m_services.teachers->teachers(), subjectNames());
        } catch (const std::exception&) {
        }
        if (bytes.isEmpty())
            throw std::runtime_error("فشل إنشاء ملف Excel");
        co_await downloadExcelFile(*m_services.fileDialogs, bytes, QStringLiteral("معلمو_المدرسة.xlsx"), this);
        if (self)
            MessageBar::success(this, QStringLiteral("تم تصدير الملف"), 4000);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        MessageBar::failure(this, QStringLiteral("تعذر التصدير: ") + failure);
    m_exporting = false;
    refreshBusyButtons();
}

int TeachersScreen::positionOf(const QString& teacherId) const {
    const QList<Teacher>& list = m_services.teachers->teachers();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == teacherId)
            return i;
    return -1;
}

void TeachersScreen::_onReorder(int from, int to) { _moveToPosition(from, to); }

void TeachersScreen::_moveToPosition(int from, int to) {
    if (!moveInList(m_services.teachers->teachers(), from, to))
        return;
    rebuild();
    _storeOrder();
}

// Not awaited by the moves: the screen already shows the new order; a failed store is said.
QCoro::Task<> TeachersScreen::_storeOrder() {
    QPointer<TeachersScreen> self(this);
    TeachersProvider* teachers = m_services.teachers;
    QString failure;
    try {
        co_await teachers->saveOrder();
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (self && !failure.isNull())
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + failure);
}

QMenu* TeachersScreen::_openOrderMenu(const QString& teacherId, const QPoint& globalPos) {
    const int position = positionOf(teacherId);
    if (position < 0)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("teacherOrderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(layoutDirection());  // a popup window reads as its screen, not as the application
    const int count = int(m_services.teachers->teachers().size());
    for (const TeacherOrderMenuEntry& entry : teacherOrderMenuEntries(position, count)) {
        if (entry.value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.label);
        action->setData(entry.value);
        action->setEnabled(entry.enabled);
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, teacherId, value] {
            // The list may have changed while the menu was open.
            const int now = positionOf(teacherId);
            if (now < 0)
                return;
            if (value == QLatin1String("move_to_position")) {
                _showMoveToPositionDialog(now);
                return;
            }
            const int size = int(m_services.teachers->teachers().size());
            if (const std::optional<int> to = teacherOrderMenuTarget(value, now, size))
                _moveToPosition(now, *to);
        });
    }
    // Right to left the menu hangs from the point by its right edge.
    QPoint at = globalPos;
    if (menu->isRightToLeft())
        at.rx() -= menu->sizeHint().width() - 1;
    menu->popup(at);
    return menu;
}

QDialog* TeachersScreen::_showMoveToPositionDialog(int position) {
    const int count = int(m_services.teachers->teachers().size());
    if (position < 0 || position >= count)
        return nullptr;
    auto* dialog = new MoveToPositionDialog(this, position, count);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TeachersScreen> self(this);
    connect(dialog, &QDialog::accepted, this, [self, dialog, position] {
        if (self)
            self->_moveToPosition(position, dialog->target());
    });
    dialog->open();
    return dialog;
}

QDialog* TeachersScreen::_showAdvancedOrderDialog() {
    auto* dialog = new AdvancedOrderDialog(this, m_schoolId, m_services.teachers, m_services.subjects);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AdvancedOrderDialog::saved, this,
            [this] { MessageBar::success(this, QStringLiteral("تم حفظ الترتيب بنجاح"), 4000); });
    dialog->open();
    return dialog;
}

QDialog* TeachersScreen::_showImportDialog() {
    return ImportTeachersDialog::openDetached(this, m_schoolId, m_services);
}

QList<TeacherLoginCardRow> TeachersScreen::loginCardRows(const QList<Teacher>& teachers,
                                                         const QHash<QString, QString>& subjectNames) {
    const QString none = QStringLiteral("—");
    const auto orNone = [&none](const std::optional<QString>& v) { return v ? *v : none; };
    QList<TeacherLoginCardRow> rows;
    for (const Teacher& t : teachers) {
        const QString subject = subjectNames.value(t.subjectsId.value_or(QString()));
        rows.append({t.name, subject.isNull() ? none : subject, orNone(t.phone), orNone(t.loginPin)});
    }
    return rows;
}

QCoro::Task<> TeachersScreen::_printTeacherLoginCards() {
    if (m_exporting || m_printing)
        co_return;
    QPointer<TeachersScreen> self(this);
    m_printing = true;
    refreshBusyButtons();
    QString failure;
    try {
        const SchoolRepository schools = *m_services.school;
        const QString schoolId = m_schoolId;
        const School school = co_await schools.fetchSchoolData(schoolId);
        // A card prints the PIN as stored now: another machine may have issued new ones since the list loaded.
        if (self)
            co_await m_services.teachers->fetchTeachersStrict(schoolId);
        if (self) {
            const QList<TeacherLoginCardRow> rows = loginCardRows(m_services.teachers->teachers(), subjectNames());
            co_await printTeacherLoginCards(*m_services.printDialogs, rows, school.name, this);
        }
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        MessageBar::failure(this, QStringLiteral("تعذر الطباعة: ") + failure);
    m_printing = false;
    refreshBusyButtons();
}
