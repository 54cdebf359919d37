#include "ui/access/teacher_access_section.h"

#include "data/services/school_repository.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/busy_dialog.h"
#include "platform/clipboard.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "logic/access/teacher_access_export.h"
#include "ui/access/teacher_login_cards_pdf.h"
#include "ui/widgets/busy_button.h"
#include "ui/access/teacher_access_dialogs.h"
#include "ui/widgets/text_direction.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kRowHeight = 40;

// The number dialog's save: throws the refusal, which the dialog shows. A number another machine stored
// since the list was read is asked about over the dialog, never written over unsaid; "إلغاء" leaves the
// dialog open with what was typed.
QCoro::Task<std::optional<QString>> storeTeacherPhone(TeachersProvider* teachers, QString schoolId, QString teacherId,
                                                      QString loaded, QString typed) {
    std::optional<Json> storedNumber;
    for (;;) {
        std::optional<StaleRowError> stale;
        try {
            co_await teachers->updateTeacherPhone(schoolId, teacherId, typed, storedNumber);
            co_return std::nullopt;
        } catch (const StaleRowError& e) {
            stale = e;
        }
        const std::optional<Json> now = stale->storedOf(QStringLiteral("phone"));
        if (!now)
            throw *stale;
        const QString shownBefore = storedNumber ? changedelsewhere::valueText(*storedNumber) : loaded;
        const QString text = QStringLiteral("غيّر جهاز آخر رقم الدخول لهذا المعلم منذ فتح النافذة:\n• ") +
                             changedelsewhere::fieldLine(QStringLiteral("رقم الدخول"), shownBefore,
                                                         changedelsewhere::valueText(*now), typed.trimmed()) +
                             QLatin1Char('\n') + changedelsewhere::overQuestion();
        const bool over = co_await ConfirmDialog::askOverChangedElsewhere(
            QApplication::activeModalWidget(), QStringLiteral("تعديل من جهاز آخر"), text, QStringLiteral("حفظ فوقه"));
        if (!over)
            co_return QStringLiteral("لم يُحفظ الرقم: رقم الدخول المحفوظ الآن ") + textdir::isolated(changedelsewhere::valueText(*now));
        storedNumber = *now;
    }
}

}  // namespace

// --- TeacherAccessModel

void TeacherAccessModel::setTeachers(const QList<Teacher>& teachers, const QHash<QString, QString>& subjectNames) {
    beginResetModel();
    m_teachers = teachers;
    m_subjectNames = subjectNames;
    endResetModel();
}

const Teacher* TeacherAccessModel::teacherAt(int row) const {
    return row >= 0 && row < m_teachers.size() ? &m_teachers.at(row) : nullptr;
}

int TeacherAccessModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_teachers.size());
}

int TeacherAccessModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TeacherAccessModel::data(const QModelIndex& index, int role) const {
    const Teacher* t = teacherAt(index.row());
    if (!t)
        return {};
    if (role == TeacherIdRole)
        return t->id;
    switch (index.column()) {
    case SpecialisationColumn:
        if (role == Qt::DisplayRole)
            return textdir::isolated(teacherSpecialisation(*t, m_subjectNames).value_or(QStringLiteral("—")));
        break;
    case NameColumn:
        if (role == Qt::DisplayRole)
            return textdir::isolated(t->name);
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        break;
    case PhoneColumn:
        if (role == Qt::DisplayRole)
            return t->phone ? *t->phone : QStringLiteral("اضغط للتسجيل");
        if (role == Qt::ForegroundRole && (!t->phone || t->phone->isEmpty()))
            return theme::colors::accentText();
        if (role == Qt::DecorationRole && t->phone)
            return theme::icon(QStringLiteral("edit"), QColor(0x5F, 0x63, 0x68), 16);
        if (role == Qt::ToolTipRole)
            return QStringLiteral("تعديل رقم الدخول");
        break;
    case PasswordColumn:
        if (role == Qt::DisplayRole)
            return QStringLiteral("إعادة تعيين");
        break;
    default:
        break;
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant TeacherAccessModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case SpecialisationColumn:
        return QStringLiteral("التخصص");
    case NameColumn:
        return QStringLiteral("اسم المعلم");
    case PhoneColumn:
        return QStringLiteral("رقم الهاتف");
    case PasswordColumn:
        return QStringLiteral("كلمة المرور");
    default:
        return {};
    }
}

void TeacherAccessDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintCell(painter, option, index);
    // The keyboard's current cell, while the table has the focus.
    if (option.state & QStyle::State_HasFocus)
        theme::paintFocusRect(painter, QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5));
}

void TeacherAccessDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const {
    QStyleOptionViewItem option(given);
    option.state &= ~QStyle::State_HasFocus;
    if (index.column() != TeacherAccessModel::PasswordColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString label = index.data().toString();
    const QFontMetrics metrics(option.font);
    const int width = metrics.horizontalAdvance(label) + 28;
    QRect pill(0, 0, width, std::min(option.rect.height() - 10, 28));
    pill.moveCenter(option.rect.center());
    QPainterPath path;
    path.addRoundedRect(pill, 8, 8);
    painter->fillPath(path, theme::orange50());
    painter->setPen(QColor(0xE6, 0x51, 0x00));
    painter->drawText(pill, Qt::AlignCenter, label);
    painter->restore();
}

// --- TeacherAccessSection

TeacherAccessSection::TeacherAccessSection(const QString& schoolId, TeachersProvider& teachers,
                                           SubjectsProvider& subjects, const SchoolRepository& school,
                                           Clipboard& clipboard, FileDialogs& fileDialogs, PrintDialogs& printDialogs,
                                           QWidget* parent)
    : QWidget(parent), m_schoolId(schoolId), m_teachers(teachers), m_subjects(subjects), m_school(&school),
      m_clipboard(&clipboard), m_fileDialogs(&fileDialogs), m_printDialogs(&printDialogs) {
    setObjectName(QStringLiteral("teacherAccessSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(theme::icon(QStringLiteral("school"), theme::primary(), 26).pixmap(26, 26));
    auto* heading = new QLabel(QStringLiteral("معلمو المدرسة — تطبيق المعلم (رمز الدخول)"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSize(headingFont.pointSize() + 2);
    heading->setFont(headingFont);
    head->addWidget(icon);
    head->addWidget(heading, 1);
    column->addLayout(head);

    auto* note = new QLabel(QStringLiteral(
        "سجّل رقم الدخول (الجوال) هنا فقط — لا يُكرَّر بين المعلمين. توليد الرمز يتطلب رقماً صالحاً."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px;")
                            .arg(theme::css(theme::colors::noteGround()), theme::css(theme::colors::noteText())));
    column->addWidget(note);

    auto makeButton = [](const QString& label, const QString& iconName, const char* name) {
        auto* b = new BusyButton(label);
        b->setObjectName(QLatin1String(name));
        b->setIcon(theme::icon(iconName, theme::primary(), 20));
        b->setMinimumHeight(40);
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 10px; "
                                        "padding: 6px 12px; font-weight: bold; text-align: center; }"
                                        "QPushButton:disabled { color: %3; border-color: %4; }")
                             .arg(theme::primary().name(), theme::css(theme::colors::outlineBorder()), theme::css(theme::colors::disabledOutlineText()), theme::css(theme::colors::cardBorder())));
        return b;
    };
    m_bulkPins = makeButton(QStringLiteral("توليد رموز دخول للجميع"), QStringLiteral("password"), "bulkPinsButton");
    m_bulkPhones = makeButton(QStringLiteral("توليد أرقام دخول عشوائية (12 رقم)"), QStringLiteral("mobile"), "bulkPhonesButton");
    m_export = makeButton(QStringLiteral("تصدير Excel"), QStringLiteral("download"), "exportButton");
    m_print = makeButton(QStringLiteral("طباعة بطاقات الدخول"), QStringLiteral("print"), "printCardsButton");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    for (BusyButton* b : {m_bulkPins, m_bulkPhones, m_export, m_print})
        buttons->addWidget(b, 1);
    column->addLayout(buttons);

    m_body = new QStackedWidget;
    auto* loading = new QWidget;
    auto* loadingLayout = new QHBoxLayout(loading);
    loadingLayout->addWidget(new BusySpinner(loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    m_model = new TeacherAccessModel(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("teacherAccessTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TeacherAccessDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A table on the desktop: Tab reaches it and leaves it, the arrows move its current cell (drawn
    // with the focus frame, the page scrolling to it), and Enter or Space acts on that cell as a tap.
    m_table->setTabKeyNavigation(false);
    pressCurrentOnKeys(m_table, [this](const QModelIndex& index) { onCellClicked(index); });
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setAlternatingRowColors(true);
    m_table->setMouseTracking(true);
    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(140);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::AlignCenter);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    m_table->setStyleSheet(QStringLiteral("QTableView { background: white; border: 1px solid %1; border-radius: 10px; "
                                          "gridline-color: %2; alternate-background-color: %3; }"
                                          "QHeaderView::section { background: %4; border: none; padding: 8px; }")
                               .arg(theme::css(theme::colors::cardBorder()), theme::css(theme::colors::gridLine()), theme::css(theme::colors::sectionGround()), theme::css(theme::colors::insetGround())));
    connect(m_table, &QTableView::clicked, this, &TeacherAccessSection::onCellClicked);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid() || !m_table->hasFocus())
            return;
        // The table shows all its rows; the page round it scrolls.
        for (QWidget* w = m_table->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
                const QRect cell = m_table->visualRect(current);
                const QPoint centre = m_table->viewport()->mapTo(area->widget(), cell.center());
                area->ensureVisible(centre.x(), centre.y(), 0, cell.height());
                break;
            }
        }
    });
    m_body->addWidget(m_table);
    column->addWidget(m_body);

    connect(m_bulkPins, &QPushButton::clicked, this, [this] { _showBulkGeneratePinsDialog(); });
    connect(m_bulkPhones, &QPushButton::clicked, this, [this] { _showBulkPhonesDialog(); });
    connect(m_export, &QPushButton::clicked, this, [this] { _exportTeachersExcel(); });
    connect(m_print, &QPushButton::clicked, this, [this] { _printLoginCards(); });
    connect(&m_teachers, &TeachersProvider::changed, this, &TeacherAccessSection::rebuild);
    connect(&m_subjects, &SubjectsProvider::changed, this, &TeacherAccessSection::rebuild);
    rebuild();
}

QCoro::Task<> TeacherAccessSection::reload() {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    QCoro::Task<> teachers = m_teachers.fetchTeachers(schoolId);
    rebuild();
    co_await std::move(teachers);
    if (!self)
        co_return;
    co_await m_subjects.fetchSubjects(schoolId);
}

void TeacherAccessSection::startLoading() {
    m_teachers.fetchTeachers(m_schoolId);
    m_subjects.fetchSubjects(m_schoolId);
    // The teachers' provider tells nothing when a load starts: show the spinner now.
    rebuild();
}

void TeacherAccessSection::rebuild() {
    // The list is read anew after every change (a phone saved, a PIN made): the table keeps its current
    // cell, by teacher and column, and the keyboard stays on it while the spinner stands in for it.
    if (const QModelIndex at = m_table->currentIndex(); at.isValid())
        m_currentCell = {at.data(TeacherAccessModel::TeacherIdRole).toString(), at.column()};
    const bool loading = m_teachers.isLoading();
    if (loading)
        m_tableFocus.hold(m_table);
    // Another school's lists are not this screen's.
    const bool ours = m_teachers.currentSchoolId() == m_schoolId;
    m_model->setTeachers(ours ? m_teachers.teachers() : QList<Teacher>{},
                         m_subjects.currentSchoolId() == m_schoolId ? subjectNameMap(m_subjects.subjects())
                                                                  : QHash<QString, QString>{});
    m_body->setCurrentIndex(loading ? 0 : 1);
    if (loading) {
        m_body->setFixedHeight(120);
    } else {
        // The whole column scrolls: the table shows every row.
        const int height = m_table->horizontalHeader()->sizeHint().height() + m_model->rowCount() * kRowHeight +
                           2 * m_table->frameWidth() + 24;
        m_body->setFixedHeight(height);
        m_tableFocus.release();
        if (const auto cell = std::exchange(m_currentCell, std::nullopt))
            for (int row = 0; row < m_model->rowCount(); ++row)
                if (m_model->index(row, 0).data(TeacherAccessModel::TeacherIdRole).toString() == cell->first) {
                    m_table->setCurrentIndex(m_model->index(row, cell->second));
                    break;
                }
    }
    updateButtons();
}

void TeacherAccessSection::updateButtons() {
    const bool loading = m_teachers.isLoading();
    m_bulkPins->setEnabled(!loading);
    m_bulkPhones->setEnabled(!loading);
    m_export->setBusy(m_exporting);
    m_export->setEnabled(!loading && !m_exporting);
    m_print->setBusy(m_printing);
    m_print->setEnabled(!loading && !m_printing);
}

void TeacherAccessSection::onCellClicked(const QModelIndex& index) {
    const QString id = index.data(TeacherAccessModel::TeacherIdRole).toString();
    if (id.isEmpty())
        return;
    if (index.column() == TeacherAccessModel::PhoneColumn)
        _editTeacherPhone(id);
    else if (index.column() == TeacherAccessModel::PasswordColumn)
        _resetOneTeacherPin(id);
}

void TeacherAccessSection::_setRunning(bool& flag, bool running) {
    flag = running;
    updateButtons();
}

template <class T>
QCoro::Task<std::optional<T>> TeacherAccessSection::_busyStep(QCoro::Task<T> step, QString failurePrefix) {
    QPointer<TeacherAccessSection> self = this;
    std::optional<T> result;
    std::optional<QString> failure;
    {
        BusyScope busy(this);
        try {
            result = co_await std::move(step);
        } catch (const CredentialRunStopped& e) {
            failure = textdir::line(QStringLiteral("تم الحفظ لـ %1 معلم، ثم تعذّر الحفظ للمعلم \"%2\": %3"),
                                      {QString::number(e.storedBefore), e.teacherName, errorText(e)});
        } catch (const std::exception& e) {
            failure = textdir::isolated(errorText(e));
        }
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        MessageBar::failure(this, failurePrefix + *failure);
        emit operationFinished();
    }
    co_return result;
}

QCoro::Task<> TeacherAccessSection::_editTeacherPhone(QString teacherId) {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    QString name;
    QString current;
    for (const Teacher& t : m_teachers.teachers())
        if (t.id == teacherId) {
            name = t.name;
            current = t.phone.value_or(QString());
        }
    // The dialog stays open on a refusal, saying why, with what was typed.
    TeachersProvider* teachers = &m_teachers;
    TeacherPhoneDialog::SaveStep save = [teachers, schoolId, teacherId, current](QString typed) {
        return storeTeacherPhone(teachers, schoolId, teacherId, current, std::move(typed));
    };
    const std::optional<QString> stored = co_await askTeacherPhone(this, name, current, std::move(save));
    if (!self)
        co_return;
    if (stored) {
        co_await m_teachers.fetchTeachers(schoolId);
        if (!self)
            co_return;
        MessageBar::success(this, QStringLiteral("تم حفظ الرقم"));
    }
    emit operationFinished();
}

QCoro::Task<> TeacherAccessSection::_resetOneTeacherPin(QString teacherId) {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    QString name;
    for (const Teacher& t : m_teachers.teachers())
        if (t.id == teacherId)
            name = t.name;
    const QString question = QStringLiteral("سيتم توليد رمز جديد (6 أرقام) للمعلم \"") + textdir::isolated(name) +
                             QStringLiteral("\" وحفظه في النظام.");
    const QString title = QStringLiteral("إعادة تعيين رمز الدخول؟");
    const QString confirm = QStringLiteral("توليد وحفظ");
    // The teacher's PIN in use is replaced: Enter keeps it.
    const bool confirmed = co_await ConfirmDialog::askRemoving(this, title, question, confirm, ConfirmDialog::Look::Filled);
    if (!self || !confirmed)
        co_return;
    QCoro::Task<QString> generation = m_teachers.generateRandomLoginPinForTeacher(schoolId, teacherId);
    const std::optional<QString> pin = co_await _busyStep(std::move(generation), QString());
    if (!self || !pin)
        co_return;
    const bool copy = co_await showGeneratedPin(this, name, *pin);
    if (!self)
        co_return;
    if (copy) {
        m_clipboard->setText(*pin);
        MessageBar::info(this, QStringLiteral("تم النسخ"));
    }
    emit operationFinished();
}

QCoro::Task<> TeacherAccessSection::_showBulkGeneratePinsDialog() {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    int valid = 0;
    for (const Teacher& t : m_teachers.teachers())
        valid += hasValidLoginNumber(t) ? 1 : 0;
    const int missing = int(m_teachers.teachers().size()) - valid;
    const bool go = co_await confirmBulkPins(this, valid, missing);
    if (!self || !go)
        co_return;
    QCoro::Task<BulkPinGenerationResult> generation = m_teachers.bulkGenerateRandomPins(schoolId);
    const QString failurePrefix = QStringLiteral("فشل التوليد: ");
    const std::optional<BulkPinGenerationResult> result = co_await _busyStep(std::move(generation), failurePrefix);
    if (!self || !result)
        co_return;
    co_await m_teachers.fetchTeachers(schoolId);
    if (!self)
        co_return;
    co_await showBulkPinsResult(this, *result);
    if (self)
        emit operationFinished();
}

QCoro::Task<> TeacherAccessSection::_showBulkPhonesDialog() {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    const std::optional<BulkPhoneChoice> choice = co_await chooseBulkPhones(this);
    if (!self || !choice)
        co_return;
    QCoro::Task<BulkPhoneGenerationResult> assignment =
        m_teachers.bulkAssignRandom12DigitPhones(schoolId, *choice == BulkPhoneChoice::replaceAll);
    const std::optional<BulkPhoneGenerationResult> result = co_await _busyStep(std::move(assignment), QString());
    if (!self || !result)
        co_return;
    co_await m_teachers.fetchTeachers(schoolId);
    if (!self)
        co_return;
    MessageBar::success(this, QStringLiteral("تم تعيين %1 رقماً. تخطّي %2 (لديهم رقم مسبقاً).")
                                  .arg(result->assignedCount)
                                  .arg(result->skippedCount));
    emit operationFinished();
}

QCoro::Task<> TeacherAccessSection::_exportTeachersExcel() {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    _setRunning(m_exporting, true);
    try {
        // The PINs and numbers as stored now: another machine may have issued new ones since the list loaded.
        co_await m_teachers.fetchTeachersStrict(schoolId);
        if (!self)
            co_return;
        const QByteArray bytes = buildTeachersAccessWorkbook(m_teachers.teachers(), m_subjects.subjects());
        const QString fileName = QStringLiteral("معلمو_المدرسة.xlsx");
        co_await downloadExcelFile(*m_fileDialogs, bytes, fileName, this);
        if (self)
            MessageBar::success(this, QStringLiteral("تم تصدير الملف"));
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("تعذر التصدير: ") + textdir::isolated(errorText(e)));
    }
    if (!self)
        co_return;
    _setRunning(m_exporting, false);
    emit operationFinished();
}

QCoro::Task<> TeacherAccessSection::_printLoginCards() {
    QPointer<TeacherAccessSection> self = this;
    const QString schoolId = m_schoolId;
    const SchoolRepository db = *m_school;
    _setRunning(m_printing, true);
    try {
        const School school = co_await db.fetchSchoolData(schoolId);
        if (!self)
            co_return;
        // A card prints the PIN as stored now, not as this list loaded it.
        co_await m_teachers.fetchTeachersStrict(schoolId);
        if (!self)
            co_return;
        const QList<TeacherLoginCardRow> rows = teacherLoginCardRows(m_teachers.teachers(), m_subjects.subjects());
        co_await printTeacherLoginCards(*m_printDialogs, rows, school.name, this);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("تعذر الطباعة: ") + textdir::isolated(errorText(e)));
    }
    if (!self)
        co_return;
    _setRunning(m_printing, false);
    emit operationFinished();
}
