/*
 * Adds a lesson to the study plan or edits one. Every choice in the form lives in m_state. Each
 * control's handler changes the state and calls refresh, which rewrites all widgets from it; the
 * providers' changed signals also call refresh. After construction, a zero-delay timer starts the
 * opening loads: classrooms if none are loaded, the school's work days and, when editing, the
 * lesson's slots in the timetable. Every coroutine re-checks a QPointer to the dialog after each
 * await. Saving validates the state, builds the change against the lesson as it opened and runs it
 * through savePlanAsking; only a completed save accepts the dialog.
 */
#include "ui/plan/add_lesson_dialog.h"
#include "ui/plan/plan_save_questions.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_direction.h"

#include "data/services/lessons_repository.h"
#include "data/services/school_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/busy_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "platform/preferences.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {
// At info level by default, so the qCDebug line for a failed slot fetch is silent unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcLessonDialog, "tavro.plan", QtInfoMsg)

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

QLabel* subtitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()) + QStringLiteral(" font-size: 11px;"));
    return label;
}

// A note box: a tinted frame with an icon and wrapped text.
QFrame* note(const QString& iconName, const QColor& color, const QString& text, QWidget* parent) {
    // Fill and border share the caller's colour: alpha 28 of 255 for the background and 110 for
    // the border, written with HexArgb so the alpha survives into the style sheet.
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("note"));
    box->setStyleSheet(QStringLiteral("QFrame#note { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(QColor(color.red(), color.green(), color.blue(), 28).name(QColor::HexArgb),
                                QColor(color.red(), color.green(), color.blue(), 110).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    auto* icon = new QLabel(box);
    icon->setPixmap(theme::icon(iconName, color, 20).pixmap(20, 20));
    // The icon is aligned to the top so it stays beside the first row when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("noteText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

// Minus, number, plus.
QWidget* stepper(QWidget* parent, QToolButton** minus, QLabel** value, QToolButton** plus) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    *minus = new QToolButton(w);
    (*minus)->setText(QStringLiteral("−"));
    (*minus)->setIcon(theme::icon(QStringLiteral("do_not_disturb_on"), theme::colors::info()));
    *value = new QLabel(QStringLiteral("0"), w);
    (*value)->setAlignment(Qt::AlignCenter);
    (*value)->setMinimumWidth(32);
    QFont f = (*value)->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    (*value)->setFont(f);
    *plus = new QToolButton(w);
    (*plus)->setText(QStringLiteral("+"));
    (*plus)->setIcon(theme::icon(QStringLiteral("add_circle"), theme::colors::info()));
    markFieldButton(*minus);
    markFieldButton(*plus);
    row->addWidget(*minus);
    row->addWidget(*value);
    row->addWidget(*plus);
    row->addStretch();
    return w;
}

}  // namespace

// The initializer for m_state reads m_services.prefs, so m_services must stay declared before
// m_state in the class; members are initialised in declaration order.
AddLessonDialog::AddLessonDialog(QWidget* parent, QString schoolId, std::optional<Lesson> lesson,
                                 const PlanInputs& services)
    : QDialog(parent),
      m_services(services),
      m_state(std::move(schoolId), std::move(lesson), m_services.prefs) {
    setObjectName(QStringLiteral("addLessonDialog"));
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(m_state.isEdit() ? QStringLiteral("تعديل الحصة في الخطة")
                                    : QStringLiteral("إضافة حصة للخطة الدراسية"));
    // Every widget must exist before the providers can trigger refresh, and before the first
    // refresh, which touches all of them.
    build();
    const QList<ChangeNotifier*> providers{m_services.subjects, m_services.teachers, m_services.classes,
                                           m_services.classrooms};
    for (ChangeNotifier* p : providers)
        connect(p, &ChangeNotifier::changed, this, &AddLessonDialog::refresh);
    refresh();
    // As tall as the whole form where the window (or the screen) has the room, the form scrolling
    // within what there is otherwise.
    const QWidget* over = parent ? parent->window() : nullptr;
    // The room is the visible parent window's height, or the screen's available height when there
    // is no visible window, less 40 px. natural is the dialog's height with the scroll area
    // replaced by the full content's height plus the frame: the height at which nothing scrolls.
    const int room = (over && over->isVisible() ? over->height() : screen()->availableGeometry().height()) - 40;
    const int natural = layout()->sizeHint().height() - m_scroll->sizeHint().height() +
                        m_scroll->widget()->sizeHint().height() + 2 * m_scroll->frameWidth();
    // Height is natural, kept between min(480, room) and room. With room 900: natural 700 gives
    // 700, natural 1100 gives 900, natural 300 gives 480. With room 400 both bounds are 400. The
    // min keeps the lower bound from exceeding the upper one.
    resize(620, qBound(qMin(480, room), natural, room));
    // It opens on the subject, the first thing to choose (the teacher picker needs it).
    m_subject->setFocus(Qt::TabFocusReason);
    // The loads start on the next pass of the event loop, after the constructor has returned and
    // the caller has opened the dialog.
    QTimer::singleShot(0, this, &AddLessonDialog::startOpeningLoads);
}

// The QPointer catches a dialog destroyed while it was awaited, for example with its parent; that
// counts as not saved. Otherwise the result is read before deleteLater.
QCoro::Task<bool> AddLessonDialog::run(QWidget* parent, QString schoolId, std::optional<Lesson> lesson,
                                       PlanInputs services) {
    QPointer<AddLessonDialog> dialog = new AddLessonDialog(parent, std::move(schoolId), std::move(lesson), services);
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return false;
    const bool saved = dialog->result() == QDialog::Accepted;
    dialog->deleteLater();
    co_return saved;
}

// The returned pointer is valid only until the dialog closes, since it deletes itself on close.
AddLessonDialog* AddLessonDialog::openDetached(QWidget* parent, QString schoolId, std::optional<Lesson> lesson,
                                               const PlanInputs& services) {
    auto* dialog = new AddLessonDialog(parent, std::move(schoolId), std::move(lesson), services);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void AddLessonDialog::build() {
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(windowTitle(), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 3);
    title->setFont(tf);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    // Kept so the constructor can compare the scroll area's size hint with its content's.
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Show-all switch.
    m_showAll = new QCheckBox(QStringLiteral("إلغاء الربط بين المعلمين والمواد"), content);
    m_showAll->setObjectName(QStringLiteral("showAllTeachers"));
    col->addWidget(m_showAll);
    col->addWidget(subtitle(QStringLiteral("عرض جميع المعلمين بغض النظر عن تخصصهم"), content));
    // refresh calls setChecked, which emits toggled. The m_refreshing guard stops that echo from
    // writing back into the state and starting another refresh.
    connect(m_showAll, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        m_state.setShowAllTeachers(on);
        refresh();
    });

    // Subject.
    col->addWidget(heading(QStringLiteral("المادة"), content));
    m_subject = new QComboBox(content);
    m_subject->setObjectName(QStringLiteral("subjectField"));
    m_subject->setPlaceholderText(QStringLiteral("المادة"));
    col->addWidget(m_subject);
    // activated fires only on a user's choice, not on refresh's setCurrentIndex, so no guard is
    // needed. An entry with an empty id leaves the state as it is, and refresh then puts the field
    // back to the state's subject.
    connect(m_subject, &QComboBox::activated, this, [this](int index) {
        const QString id = m_subject->itemData(index).toString();
        if (!id.isEmpty())
            m_state.setSubject(id);
        refresh();
    });

    // Teacher. A style sheet's text alignment is mirrored in right-to-left: "left" puts the label at the start.
    col->addWidget(heading(QStringLiteral("المعلم"), content));
    m_teacherField = new QPushButton(content);
    m_teacherField->setObjectName(QStringLiteral("teacherField"));
    markFieldButton(m_teacherField);
    m_teacherField->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    {
        // The search mark at the field's end (left, right to left), whatever the field shows.
        auto* inner = new QHBoxLayout(m_teacherField);
        inner->setContentsMargins(8, 0, 8, 0);
        inner->addStretch(1);
        auto* search = new QLabel(m_teacherField);
        search->setObjectName(QStringLiteral("teacherFieldSearch"));
        search->setPixmap(theme::icon(QStringLiteral("search"), theme::colors::disabledText(), 20).pixmap(20, 20));
        // Clicks on the search mark pass through to the teacher button beneath it.
        search->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(search);
    }
    col->addWidget(m_teacherField);
    // The returned task is not kept; the coroutine runs on its own and guards itself with a
    // QPointer.
    connect(m_teacherField, &QPushButton::clicked, this, [this] { _pickTeacher(); });

    // Partner.
    col->addWidget(heading(QStringLiteral("معلم مشارك (اختياري)"), content));
    auto* partnerRow = new QHBoxLayout;
    m_partnerField = new QPushButton(content);
    m_partnerField->setObjectName(QStringLiteral("partnerField"));
    markFieldButton(m_partnerField);
    m_partnerField->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    m_partnerClear = new QToolButton(content);
    m_partnerClear->setObjectName(QStringLiteral("partnerClear"));
    markFieldButton(m_partnerClear);
    m_partnerClear->setIcon(theme::icon(QStringLiteral("close")));
    m_partnerClear->setText(QStringLiteral("×"));
    m_partnerClear->setToolTip(QStringLiteral("إزالة المعلم المشارك"));
    partnerRow->addWidget(m_partnerField, 1);
    partnerRow->addWidget(m_partnerClear);
    col->addLayout(partnerRow);
    connect(m_partnerField, &QPushButton::clicked, this, [this] { _pickPartner(); });
    connect(m_partnerClear, &QToolButton::clicked, this, [this] {
        m_state.setPartner(std::nullopt);
        refresh();
    });

    // Partner blocks.
    m_partnerBox = new QWidget(content);
    auto* partnerCol = new QVBoxLayout(m_partnerBox);
    partnerCol->setContentsMargins(0, 0, 0, 0);
    partnerCol->addWidget(heading(QStringLiteral("المعلم المشارك في الحصص:"), m_partnerBox));
    auto* partnerHost = new QWidget(m_partnerBox);
    // This inner layout is emptied and refilled by refreshPartnerSection on every refresh.
    m_partnerContent = new QVBoxLayout(partnerHost);
    m_partnerContent->setContentsMargins(0, 0, 0, 0);
    partnerCol->addWidget(partnerHost);

    // Classes.
    col->addWidget(heading(QStringLiteral("الفصول المستفيدة (يمكن اختيار أكثر من فصل):"), content));
    m_classChipsHost = new QWidget(content);
    m_classChipsHost->setObjectName(QStringLiteral("classChips"));
    // The chips wrap onto new rows as the dialog narrows. refreshClassChips fills the layout.
    m_classChips = new FlowLayout(m_classChipsHost);
    col->addWidget(m_classChipsHost);

    // Merged classes.
    auto* mergedRow = new QHBoxLayout;
    m_mergedIcon = new QLabel(content);
    m_merged = new QCheckBox(QStringLiteral("دمج الفصول (حصة أونلاين)"), content);
    m_merged->setObjectName(QStringLiteral("mergedClasses"));
    mergedRow->addWidget(m_mergedIcon);
    mergedRow->addWidget(m_merged, 1);
    col->addLayout(mergedRow);
    col->addWidget(subtitle(QStringLiteral("تدريس أكثر من فصل في نفس الوقت - مناسب لحصص التيمز أو الحصص المشتركة"),
                            content));
    m_mergedNote = new QLabel(QStringLiteral("سيُدرَج في الجدول كحصة واحدة يدرس فيها المعلم الفصول المختارة معاً."),
                              content);
    m_mergedNote->setObjectName(QStringLiteral("mergedNote"));
    m_mergedNote->setWordWrap(true);
    m_mergedNote->setStyleSheet(theme::styles::textIn(theme::colors::infoText()));
    col->addWidget(m_mergedNote);
    // The partner's blocks come under the classes: choosing a partner leaves the chips where they were.
    col->addWidget(m_partnerBox);
    connect(m_merged, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        m_state.setMergedClasses(on);
        refresh();
    });

    // Mixed mode.
    col->addWidget(dividerLine(content, theme::colors::dialogDivider(), 1));
    m_mixed = new QCheckBox(QStringLiteral("حصص مفردة ومزدوجة معًا"), content);
    m_mixed->setObjectName(QStringLiteral("mixedMode"));
    col->addWidget(m_mixed);
    col->addWidget(subtitle(QStringLiteral("تسجيل نوعين في مرة واحدة لنفس المادة"), content));
    connect(m_mixed, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        m_state.setMixedMode(on);
        refresh();
    });

    // Counts.
    auto* counts = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(heading(QStringLiteral("عدد الحصص أسبوعياً"), content));
    m_leftCounts = new QStackedWidget(content);
    // The plus buttons stay local because refresh changes only the minus buttons, enabling each by
    // whether its count may go lower.
    QToolButton* periodsPlus = nullptr;
    // Page 0 of each stack is the normal mode: the weekly periods stepper on the left and the
    // duration choice on the right. Page 1 is mixed mode: the singles stepper and the doubles
    // stepper. refresh switches both stacks together.
    m_leftCounts->addWidget(stepper(m_leftCounts, &m_periodsMinus, &m_periodsValue, &periodsPlus));
    auto* singlePage = new QWidget(m_leftCounts);
    auto* singleCol = new QVBoxLayout(singlePage);
    singleCol->setContentsMargins(0, 0, 0, 0);
    singleCol->addWidget(new QLabel(QStringLiteral("مفردة"), singlePage));
    QToolButton* singlePlus = nullptr;
    singleCol->addWidget(stepper(singlePage, &m_singleMinus, &m_singleValue, &singlePlus));
    m_leftCounts->addWidget(singlePage);
    left->addWidget(m_leftCounts);
    auto* right = new QVBoxLayout;
    right->addWidget(heading(QStringLiteral("طول الحصة (مفردة/مزدوجة)"), content));
    m_rightCounts = new QStackedWidget(content);
    auto* durationPage = new QWidget(m_rightCounts);
    auto* durationCol = new QVBoxLayout(durationPage);
    durationCol->setContentsMargins(0, 0, 0, 0);
    m_duration = new QComboBox(durationPage);
    m_duration->setObjectName(QStringLiteral("durationField"));
    // The item data 1 and 2 are what refresh looks up with findData and what the duration handler
    // hands to the state.
    m_duration->addItem(QStringLiteral("حصة مفردة"), 1);
    m_duration->addItem(QStringLiteral("حصتين متصلتين"), 2);
    durationCol->addWidget(m_duration);
    m_rightCounts->addWidget(durationPage);
    auto* doublePage = new QWidget(m_rightCounts);
    auto* doubleCol = new QVBoxLayout(doublePage);
    doubleCol->setContentsMargins(0, 0, 0, 0);
    doubleCol->addWidget(new QLabel(QStringLiteral("مزدوجة"), doublePage));
    QToolButton* doublePlus = nullptr;
    doubleCol->addWidget(stepper(doublePage, &m_doubleMinus, &m_doubleValue, &doublePlus));
    m_rightCounts->addWidget(doublePage);
    right->addWidget(m_rightCounts);
    // The pages keep their own height: extra room goes below the form, not between its lines.
    m_leftCounts->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_rightCounts->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    counts->addLayout(left, 1);
    counts->addLayout(right, 1);
    col->addLayout(counts);
    m_periodsMinus->setObjectName(QStringLiteral("periodsMinus"));
    periodsPlus->setObjectName(QStringLiteral("periodsPlus"));
    m_singleMinus->setObjectName(QStringLiteral("singleMinus"));
    singlePlus->setObjectName(QStringLiteral("singlePlus"));
    m_doubleMinus->setObjectName(QStringLiteral("doubleMinus"));
    doublePlus->setObjectName(QStringLiteral("doublePlus"));
    // Makes a click handler that calls one of the state's step methods with a fixed delta, then
    // refreshes. For example, stepPeriodsCount with -1 on the periods minus button.
    const auto step = [this](void (LessonDialogState::*fn)(int), int delta) {
        return [this, fn, delta] {
            (m_state.*fn)(delta);
            refresh();
        };
    };
    connect(m_periodsMinus, &QToolButton::clicked, this, step(&LessonDialogState::stepPeriodsCount, -1));
    connect(periodsPlus, &QToolButton::clicked, this, step(&LessonDialogState::stepPeriodsCount, 1));
    connect(m_singleMinus, &QToolButton::clicked, this, step(&LessonDialogState::stepSingleCount, -1));
    connect(singlePlus, &QToolButton::clicked, this, step(&LessonDialogState::stepSingleCount, 1));
    connect(m_doubleMinus, &QToolButton::clicked, this, step(&LessonDialogState::stepDoubleCount, -1));
    connect(doublePlus, &QToolButton::clicked, this, step(&LessonDialogState::stepDoubleCount, 1));
    connect(m_duration, &QComboBox::activated, this, [this](int index) {
        m_state.setDuration(m_duration->itemData(index).toLongLong());
        refresh();
    });

    // Summary.
    auto* summaryBox = new QFrame(content);
    summaryBox->setObjectName(QStringLiteral("summaryBox"));
    summaryBox->setStyleSheet(
        QStringLiteral("QFrame#summaryBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(theme::css(theme::colors::infoGround()), theme::css(theme::colors::infoBorder())));
    auto* summaryRow = new QHBoxLayout(summaryBox);
    auto* info = new QLabel(summaryBox);
    info->setPixmap(theme::icon(QStringLiteral("info"), theme::colors::info(), 22).pixmap(22, 22));
    summaryRow->addWidget(info, 0, Qt::AlignTop);
    m_summary = new QLabel(summaryBox);
    m_summary->setObjectName(QStringLiteral("summary"));
    // Rich text, because refresh builds the summary as HTML and escapes each piece it inserts.
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setWordWrap(true);
    summaryRow->addWidget(m_summary, 1);
    col->addWidget(summaryBox);

    // Room.
    col->addWidget(dividerLine(content, theme::colors::dialogDivider(), 1));
    col->addWidget(heading(QStringLiteral("القاعة (اختياري)"), content));
    m_room = new QComboBox(content);
    m_room->setObjectName(QStringLiteral("roomField"));
    m_room->setPlaceholderText(QStringLiteral("اختر قاعة محددة أو اتركه فارغاً"));
    m_room->setToolTip(QStringLiteral("اختر قاعة محددة أو اتركه فارغاً"));
    col->addWidget(m_room);
    connect(m_room, &QComboBox::activated, this, [this](int index) {
        const QString id = m_room->itemData(index).toString();
        // The room entry with an empty id means no specific room, stored as nullopt.
        m_state.setSpecificRoom(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        refresh();
    });
    // The stretch takes any extra height below the last field.
    col->addStretch();

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = new BusyButton(m_state.isEdit() ? QStringLiteral("حفظ") : QStringLiteral("إضافة للخطة"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 8px 22px; } QPushButton:disabled { background: %2; }")
                              .arg(theme::primary().name(), theme::css(theme::colors::disabledPrimary())));
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { _saveLesson(); });
}

// Precondition: id holds a value, since it is dereferenced, and color is non-null. The colour
// comes back with its alpha dropped; an invalid or missing colour gives unknownColour. An id
// absent from the teachers list gives the unknown label rather than an empty field.
QString AddLessonDialog::teacherLabel(const std::optional<QString>& id, QColor* color) const {
    for (const Teacher& t : m_services.teachers->teachers()) {
        if (t.id == *id) {
            const QColor c(t.color);
            *color = c.isValid() ? QColor(c.red(), c.green(), c.blue()) : theme::colors::unknownColour();
            return textdir::isolated(t.name);
        }
    }
    *color = theme::colors::unknownColour();
    return QStringLiteral("غير معروف");
}

// Rewrites every part of the form from m_state, in order: combos, teacher fields, partner section,
// class chips, merge box, counts, summary, tab order. m_refreshing stays set throughout, so the
// toggled signals raised by setChecked are ignored by the handlers.
void AddLessonDialog::refresh() {
    m_refreshing = true;
    m_showAll->setChecked(m_state.showAllTeachers());
    refreshCombos();

    QColor color;
    if (m_state.teacherId()) {
        textdir::setButtonText(m_teacherField, teacherLabel(m_state.teacherId(), &color));
        m_teacherField->setIcon(theme::colorSquare(color));
    } else {
        m_teacherField->setText(QStringLiteral("بدون معلم"));
        m_teacherField->setIcon(QIcon());
    }
    if (m_state.partnerTeacherId()) {
        textdir::setButtonText(m_partnerField, teacherLabel(m_state.partnerTeacherId(), &color));
        m_partnerField->setIcon(theme::colorSquare(color));
    } else {
        m_partnerField->setText(QStringLiteral("بدون معلم مشارك"));
        m_partnerField->setIcon(theme::icon(QStringLiteral("search"), theme::colors::disabledText()));
    }
    // The clear button and the partner's blocks appear only while a partner is chosen.
    m_partnerClear->setVisible(m_state.partnerTeacherId().has_value());
    m_partnerBox->setVisible(m_state.partnerTeacherId().has_value());
    refreshPartnerSection();
    refreshClassChips();

    const bool mergeable = m_state.mergedBoxEnabled();
    m_merged->setEnabled(mergeable);
    m_merged->setChecked(m_state.isMergedClasses());
    m_mergedIcon->setPixmap(theme::icon(QStringLiteral("groups"), mergeable ? theme::colors::info() : theme::colors::disabledText(), 22).pixmap(22, 22));
    // The merged note shows only while merging is allowed and chosen.
    m_mergedNote->setVisible(mergeable && m_state.isMergedClasses());

    m_mixed->setChecked(m_state.mixedMode());
    m_leftCounts->setCurrentIndex(m_state.mixedMode() ? 1 : 0);
    m_rightCounts->setCurrentIndex(m_state.mixedMode() ? 1 : 0);
    m_periodsValue->setText(QString::number(m_state.periodsCount()));
    m_singleValue->setText(QString::number(m_state.singleCount()));
    m_doubleValue->setText(QString::number(m_state.doubleCount()));
    m_periodsMinus->setEnabled(m_state.canDecrementPeriods());
    m_singleMinus->setEnabled(m_state.canDecrementSingle());
    m_doubleMinus->setEnabled(m_state.canDecrementDouble());
    // A stored duration other than 1 or 2 shows an empty field and stays as stored until one is picked.
    m_duration->setCurrentIndex(m_duration->findData(m_state.duration()));

    // The arguments fill %1 to %4 in order, so the breakdown goes into %3 and the muted colour
    // into %4, even though %4 comes first in the text.
    const long long total = m_state.totalPeriods();
    m_summary->setText(QStringLiteral("%1<b><span style=\"font-size:15pt;\">%2</span></b><br>"
                                      "<span style=\"color:%4; font-size:9pt;\">%3</span>")
                           .arg(m_state.summaryLead().toHtmlEscaped(),
                                LessonDialogState::periodsText(total).toHtmlEscaped(),
                                m_state.breakdownText().toHtmlEscaped(), theme::css(theme::colors::mutedText())));
    // The chips are made after the rest of the form: Tab reaches them where they stand.
    orderTabsByLayout(this);
    m_refreshing = false;
}

// Each entry is keyed as its id, a bar, then its label, so a renamed subject also changes the key
// and causes a rebuild. An entry without an id is stored with empty item data.
void AddLessonDialog::refreshCombos() {
    const QList<LessonDialogChoice> subjects =
        LessonDialogState::_subjectDropdownItems(m_services.subjects->subjects(), m_state.subjectId());
    QStringList ids;
    for (const LessonDialogChoice& c : subjects)
        ids << c.id.value_or(QString()) + QLatin1Char('|') + c.label;
    // Rebuilt only when the entries change, so an open pop-up is not disturbed by other refreshes.
    if (ids != m_subjectIdsShown) {
        m_subject->clear();
        for (const LessonDialogChoice& c : subjects)
            m_subject->addItem(textdir::isolated(c.label), c.id.value_or(QString()));
        m_subjectIdsShown = ids;
    }
    const auto subjectValue = LessonDialogState::_formFieldValue(subjects, m_state.subjectId());
    // An index of -1 leaves no entry selected, so the placeholder shows.
    m_subject->setCurrentIndex(subjectValue ? m_subject->findData(*subjectValue) : -1);

    const QList<LessonDialogChoice> rooms =
        LessonDialogState::_roomDropdownItems(m_services.classrooms->classrooms(), m_state.specificRoomId());
    QStringList roomIds;
    for (const LessonDialogChoice& c : rooms)
        roomIds << c.id.value_or(QString()) + QLatin1Char('|') + c.label;
    if (roomIds != m_roomIdsShown) {
        m_room->clear();
        // A room's entry is its name, isolated, then its type: the line reads right to left, name first,
        // whatever the name's script.
        QHash<QString, const ClassroomModel*> byId;
        // Only the first classroom with a given id is indexed; later duplicates are ignored.
        for (const ClassroomModel& r : m_services.classrooms->classrooms())
            if (!byId.contains(r.id))
                byId.insert(r.id, &r);
        for (const LessonDialogChoice& c : rooms) {
            // A choice without an id, or one whose id is not among the classrooms, shows its label
            // as given.
            const ClassroomModel* r = c.id ? byId.value(*c.id) : nullptr;
            const QString shown = r ? textdir::isolated(r->name) + QStringLiteral(" (") +
                                          LessonDialogState::roomTypeLabel(r->roomType) + QLatin1Char(')')
                                    : c.label;
            m_room->addItem(shown, c.id.value_or(QString()));
        }
        m_roomIdsShown = roomIds;
    }
    // With no specific room, the first entry of the list is selected.
    if (!m_state.specificRoomId()) {
        m_room->setCurrentIndex(0);
    } else {
        const auto roomValue = LessonDialogState::_formFieldValue(rooms, m_state.specificRoomId());
        m_room->setCurrentIndex(roomValue ? m_room->findData(*roomValue) : -1);
    }
}

// The chips are recreated only when the class ids or names change. Their checked states are set
// from the state on every call.
void AddLessonDialog::refreshClassChips() {
    QStringList shown;
    for (const ClassModel& c : m_services.classes->classes())
        shown << c.id + QLatin1Char('|') + c.name;
    if (shown != m_classIdsShown) {
        m_classChips->clear();
        for (const ClassModel& c : m_services.classes->classes()) {
            auto* chip = new QPushButton(textdir::buttonText(textdir::isolated(c.name)), m_classChipsHost);
            chip->setObjectName(QStringLiteral("classChip"));
            markChoiceButton(chip);
            chip->setCheckable(true);
            chip->setProperty("classId", c.id);
            chip->setStyleSheet(theme::styles::chip(theme::colors::chipCheckedBlue(), theme::colors::info()));
            const QString id = c.id;
            // The id is copied so the handler does not depend on the loop's reference. The toggles
            // refresh calls setChecked with are ignored because m_refreshing is set.
            connect(chip, &QPushButton::toggled, this, [this, id](bool on) {
                if (m_refreshing)
                    return;
                m_state.setClassSelected(id, on);
                refresh();
            });
            m_classChips->addWidget(chip);
        }
        m_classIdsShown = shown;
    }
    // Only items that hold a push button are synced; anything else in the flow layout is skipped.
    for (int i = 0; i < m_classChips->count(); ++i)
        if (auto* chip = qobject_cast<QPushButton*>(m_classChips->itemAt(i)->widget()))
            chip->setChecked(m_state.classIds().contains(chip->property("classId").toString()));
}

void AddLessonDialog::refreshPartnerSection() {
    // Nothing in the partner section refreshes the dialog, so its widgets can go at once.
    while (QLayoutItem* item = m_partnerContent->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_state.partnerTeacherId())
        return;
    QWidget* host = m_partnerContent->parentWidget();
    // The state chooses which of the four sections shows: the add note, the loading row, the
    // not-placed note, or one chip per block.
    switch (m_state.partnerSection()) {
    case LessonDialogState::PartnerSection::AddNote:
        m_partnerContent->addWidget(note(QStringLiteral("info"), theme::colors::tipIcon(),
                                         QStringLiteral("بعد إضافة الحصة وتوزيعها في الجدول، عدّل الحصة واختر الحصص "
                                                        "التي يشارك فيها المعلم المشارك."),
                                         host));
        break;
    case LessonDialogState::PartnerSection::Loading: {
        auto* row = new QWidget(host);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new BusySpinner(row, 18));
        auto* label = new QLabel(QStringLiteral("جاري جلب الحصص من الجدول..."), row);
        label->setObjectName(QStringLiteral("partnerLoading"));
        rowLayout->addWidget(label, 1);
        m_partnerContent->addWidget(row);
        break;
    }
    case LessonDialogState::PartnerSection::NotPlaced:
        m_partnerContent->addWidget(note(QStringLiteral("schedule"), theme::orange700(),
                                         QStringLiteral("لا توجد حصص معينة في الجدول لهذه المادة بعد. وزّع الحصة في "
                                                        "الجدول ثم عد لتحديد مشاركة المعلم."),
                                         host));
        break;
    case LessonDialogState::PartnerSection::Chips: {
        auto* chipsHost = new QWidget(host);
        chipsHost->setObjectName(QStringLiteral("partnerChips"));
        auto* flow = new FlowLayout(chipsHost);
        const QStringList labels = m_state.partnerChipLabels();
        const QList<bool>& flags = m_state.partnerFlags();
        for (int b = 0; b < labels.size(); ++b) {
            auto* chip = new QPushButton(textdir::buttonText(textdir::isolated(labels[b])), chipsHost);
            chip->setObjectName(QStringLiteral("partnerChip"));
            markChoiceButton(chip);
            chip->setCheckable(true);
            // A block with no flag of its own, past the end of the flags, starts checked. The chip
            // is checked before its handler is connected, so no toggled reaches the state during
            // the build. A toggle then writes to the state without a refresh, which is what lets
            // these widgets be deleted at once.
            chip->setChecked(b >= flags.size() || flags[b]);
            chip->setStyleSheet(theme::styles::chip(theme::colors::chipCheckedGreen(), theme::colors::confirm()));
            connect(chip, &QPushButton::toggled, this, [this, b](bool on) { m_state.setPartnerChip(b, on); });
            flow->addWidget(chip);
        }
        m_partnerContent->addWidget(chipsHost);
        break;
    }
    }
}

// Classrooms are fetched only when none are loaded. The two tasks are started and not awaited, so
// they run side by side.
void AddLessonDialog::startOpeningLoads() {
    if (m_services.classrooms->classrooms().isEmpty())
        m_services.classrooms->fetchClassrooms(m_state.schoolId());
    _loadSchoolDataForPartnerLabels();
    if (m_state.isEdit())
        _loadActualSlotsForLesson();
}

QCoro::Task<> AddLessonDialog::_loadSchoolDataForPartnerLabels() {
    QPointer<AddLessonDialog> self(this);
    // The repository is copied into the coroutine's frame before the await.
    const SchoolRepository schools = *m_services.school;
    const School school = co_await schools.fetchSchoolData(m_state.schoolId());
    if (!self)
        co_return;
    // The school's work days go into the state and refresh redraws the form with them.
    m_state.setWorkDays(school.workDays);
    refresh();
}

QCoro::Task<> AddLessonDialog::_loadActualSlotsForLesson() {
    // Runs only when editing a lesson with a non-blank id; a new lesson has no slots to fetch.
    if (!m_state.lesson() || m_state.lesson()->id.trimmed().isEmpty())
        co_return;
    QPointer<AddLessonDialog> self(this);
    // The state is marked as loading and the form redrawn before the fetch, so the wait shows
    // while it runs.
    m_state.beginLoadingSlots();
    refresh();
    const LessonsRepository db = *m_services.lessonsRepository;
    // The lesson is copied before the await; the fetch uses its id and schedule version as they
    // were at this moment.
    const Lesson lesson = *m_state.lesson();
    try {
        // The lesson's own version: its slots there are the blocks the chips stand for.
        const QList<QPair<int, int>> cells =
            co_await db.fetchSlotsForLesson(m_state.schoolId(), lesson.id, lesson.scheduleVersion);
        // Both the success path and the error path check that the dialog still exists before
        // touching the state.
        if (!self)
            co_return;
        m_state.setActualSlots(cells);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        qCDebug(lcLessonDialog) << "Error fetching slots for lesson:" << errorText(e);
        // A failed fetch is only logged; the state records the failure, and the refresh below
        // redraws the section.
        m_state.actualSlotsFailed();
    }
    refresh();
}

void AddLessonDialog::showMessage(const QString& text, int durationMs) {
    // The lesson dialog's notices take the message bar's default colour.
    MessageBar::info(this, text, durationMs);
}

QCoro::Task<> AddLessonDialog::_pickTeacher() {
    co_await _pick(false);
}

QCoro::Task<> AddLessonDialog::_pickPartner() {
    co_await _pick(true);
}

// Both pickers need a subject first; without one a notice shows for 2 s and nothing opens. The
// partner picker lists partnerCandidates, the main one eligibleTeachers. Whatever the picker
// returns, including nullopt, is handed to the state as it is, then the form refreshes.
QCoro::Task<> AddLessonDialog::_pick(bool partner) {
    if (!m_state.subjectId()) {
        showMessage(QStringLiteral("الرجاء اختيار المادة أولاً"), 2000);
        co_return;
    }
    QPointer<AddLessonDialog> self(this);
    const QList<Teacher>& all = m_services.teachers->teachers();
    const QList<TeacherPickerEntry> entries =
        TeacherPickerEntry::of(partner ? m_state.partnerCandidates(all) : m_state.eligibleTeachers(all));
    TeacherPickerOptions options;
    options.noTeacherText = QStringLiteral("بدون معلم");
    const std::optional<QString> chosen = co_await TeacherPickerDialog::pick(this, entries, options);
    if (!self)
        co_return;
    if (partner)
        m_state.setPartner(chosen);
    else
        m_state.setTeacher(chosen);
    refresh();
}

QCoro::Task<> AddLessonDialog::_saveLesson() {
    // m_saving turns away a second click while a save is being awaited.
    if (m_saving)
        co_return;
    if (const std::optional<QString> problem = m_state.validate()) {
        // A missing choice is an input check: orange, as every form's.
        MessageBar::missingInput(this, *problem);
        co_return;
    }
    QPointer<AddLessonDialog> self(this);
    m_saving = true;
    m_save->setBusy(true);
    m_state.rememberAll();
    const LessonsToSave plan = m_state.lessonsToSave();
    const QString schoolId = m_state.schoolId();
    LessonsProvider* lessons = m_services.lessons;
    // The kept lesson writes only what this dialog changed, against the lesson as it opened; what another
    // machine changed meanwhile stays, or the save asks.
    std::optional<LessonChange> kept;
    if (plan.kept) {
        // With a lesson opened for editing, the change is the difference from that lesson. Without
        // one, it is a full overwrite. Both keep the partner block indices the plan names.
        kept = m_state.lesson() ? LessonsRepository::changeOf(*m_state.lesson(), *plan.kept, plan.keepStoredPartnerIndices)
                                : LessonsRepository::overwriteOf(*plan.kept, plan.keepStoredPartnerIndices);
    }
    // The change is shared so send and overStale see one object: overStale replaces the loaded
    // values of the conflicting fields with the stored ones, so the next send is measured against
    // what is stored now.
    const auto change = std::make_shared<std::optional<LessonChange>>(std::move(kept));
    const QList<Lesson> added = plan.added;
    PlanSaveSteps steps;
    // The agreed list savePlanAsking passes in is forwarded to the provider unchanged.
    steps.send = [lessons, schoolId, change, added](QStringList agreed) {
        return lessons->savePlanLessons(schoolId, *change, added, std::move(agreed));
    };
    steps.overStale = [change](const QList<LessonFieldConflict>& conflicts) {
        if (*change)
            for (const LessonFieldConflict& c : conflicts)
                (*change)->loaded[c.field.toStdString()] = c.stored;
    };
    steps.describe = lessonValueNames(m_services);
    std::optional<QString> failure;
    std::optional<PlanSaveAnswer> saved;
    try {
        // An exception from the save, or from the questions it asks, becomes the failure text,
        // isolated so its direction does not disturb the Arabic message around it.
        QCoro::Task<std::optional<PlanSaveAnswer>> asking = savePlanAsking(this, std::move(steps));
        saved = co_await asking;
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    // The busy state is cleared only if the dialog survived the await; a destroyed dialog has
    // nothing left to update.
    if (!self)
        co_return;
    m_saving = false;
    m_save->setBusy(false);
    if (failure) {
        MessageBar::failure(this, QStringLiteral("حدث خطأ: ") + *failure);
        co_return;
    }
    if (!saved)
        co_return;  // the user chose not to save over the other machine's change or the timetable
    // The note about removed periods is shown on the parent, since this dialog closes right after.
    // It shows only when the save removed periods and there is a parent.
    if (!saved->removals.isEmpty() && parentWidget())
        MessageBar::success(parentWidget(), QStringLiteral("تم حفظ الحصة") + removedPeriodsNote(saved->removals));
    accept();
}

// The summary as plain text: the same pieces as the label's HTML, with a newline where the label
// has a break and no markup or escaping.
QString AddLessonDialog::summaryText() const {
    return m_state.summaryLead() + LessonDialogState::periodsText(m_state.totalPeriods()) + QLatin1Char('\n') +
           m_state.breakdownText();
}

QString AddLessonDialog::teacherFieldText() const {
    return textdir::plainButtonText(m_teacherField);
}

QString AddLessonDialog::partnerFieldText() const {
    return textdir::plainButtonText(m_partnerField);
}

// Chips are found by object name among all descendants, so the list reflects the partner section
// as last rebuilt.
QStringList AddLessonDialog::partnerChipLabels() const {
    QStringList labels;
    for (const QPushButton* chip : findChildren<QPushButton*>(QStringLiteral("partnerChip")))
        labels << textdir::plainButtonText(chip);
    return labels;
}
