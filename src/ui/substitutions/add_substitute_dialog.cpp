/*
 * Builds the dialog where the user picks one period that needs cover and then a substitute teacher
 * for it. The constructor sorts the entries by day and period and makes one radio row per entry.
 * Each row's button-group id is its index in that sorted list, and the teacher section stays
 * hidden until a row is chosen. chooseSlot records the index and drops a previously picked teacher
 * who is not among the new row's candidates. candidates() works out the free teachers from the
 * flow data stored under that row's cell key. Each state change ends in _refresh, which redraws
 * the teacher field and enables save only when a row and a found teacher are both set.
 */
#include "ui/substitutions/add_substitute_dialog.h"

#include "ui/widgets/divider_line.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/record_rules.h"
#include "ui/widgets/text_direction.h"
#include "ui/substitutions/record_dialog_parts.h"
#include "utils/substitution_labels.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using recordtexts::teacherById;

// A click on the subtitle chooses the row as its radio mark does.
class ClickForwarder : public QObject {
public:
    // The target is held through QPointer, so if the radio button goes first the filter simply
    // stops clicking it.
    ClickForwarder(QObject* parent, QRadioButton* target) : QObject(parent), m_target(target) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // It acts on release, not press, which is when a button's click fires. The event is still
        // passed on, so the label goes on handling it as usual.
        if (event->type() == QEvent::MouseButtonRelease && m_target)
            m_target->click();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QRadioButton> m_target;
};

}  // namespace

// This key is the one candidates() uses to look up both cellSlots and busy, so every part of the
// flow data must be keyed the same way.
QString SubstituteFlowData::cellKeyOf(const Json& slot) {
    return SubstitutionsRepository::cellKey(substitutionlabels::slotDayIndex(slot),
                                            substitutionlabels::slotPeriodIndex(slot));
}

// Stateless and static: the result depends only on the arguments, which are passed unchanged to
// the shared rule.
QList<Teacher> AddSubstituteDialog::_getAvailableTeachersSync(const Json& chosenSlot, const QList<Teacher>& teachers,
                                                             const ScheduleSlotRows& cellSlots,
                                                             const QSet<QString>& busy,
                                                             const QSet<QString>& absent) {
    return recordrules::teachersWhoMayCover(chosenSlot, teachers, cellSlots, busy, absent);
}

// A missing subject or a teacher id with no match falls back to placeholder text, so every row
// gets a title.
QString AddSubstituteDialog::slotTitle(const Json& slot, const QList<Teacher>& teachers) {
    const Json& lesson = json::member(slot, "lesson");
    const std::optional<QString> subject = json::textOf(json::member(json::member(lesson, "subject"), "name"));
    const std::optional<QString> teacherId = json::textOf(json::member(lesson, "teacher_id"));
    const Teacher* teacher = teacherId ? teacherById(teachers, *teacherId) : nullptr;
    // Each name isolated, so that a Latin name starting with a digit keeps its order in the Arabic line, and the
    // line right to left: the subject first from the right even when both names are Latin.
    return textdir::rightToLeftLine(textdir::isolated(subject.value_or(QStringLiteral("مادة غير معروفة"))) +
                                    QStringLiteral(" - ") + textdir::isolated(teacher ? teacher->name : QStringLiteral("غير معروف")));
}

QString AddSubstituteDialog::slotSubtitle(const Json& slot, const QStringList& workDays,
                                          const QHash<QString, QString>& classNames) {
    using namespace substitutionlabels;
    // The slot's period index counts from zero and the label from one: index 2 is shown as period
    // 3.
    QString text = textdir::isolated(dayLabel(slotDayIndex(slot), workDays)) + QStringLiteral(" - الحصة ") +
                   QString::number(slotPeriodIndex(slot) + 1);
    const QStringList ids = slotClassIds(slot);
    // The class suffix appears only when the slot lists class ids. An id missing from classNames
    // shows the placeholder rather than being dropped, so the shown names match the ids one to
    // one.
    if (!ids.isEmpty()) {
        QStringList names;
        for (const QString& id : ids)
            names << classNames.value(id, QStringLiteral("غير معروف"));
        text += QStringLiteral(" | ") + textdir::isolatedList(names, QStringLiteral(", "));
    }
    return text;
}

AddSubstituteDialog::AddSubstituteDialog(QWidget* parent, SubstituteFlowData data, QList<Teacher> teachers,
                                         QHash<QString, QString> classNames, QStringList workDays, QColor accent)
    : QDialog(parent), m_data(std::move(data)), m_teachers(std::move(teachers)) {
    setWindowTitle(QStringLiteral("إضافة احتياط"));
    // The periods in the day's order, whichever absence or lesson each comes from (all lie on one day).
    std::stable_sort(m_data.needing.begin(), m_data.needing.end(),
                     [](const SubstitutionsRepository::SlotNeedingSubstitute& a,
                        const SubstitutionsRepository::SlotNeedingSubstitute& b) {
                         using namespace substitutionlabels;
                         // Sorted by day, then period. Because the sort is stable, two entries for
                         // the same period keep the order the repository gave them.
                         if (slotDayIndex(a.slot) != slotDayIndex(b.slot))
                             return slotDayIndex(a.slot) < slotDayIndex(b.slot);
                         return slotPeriodIndex(a.slot) < slotPeriodIndex(b.slot);
                     });
    // At most 40 % of the window's width and 80 % of its height.
    const QWidget* window = parent ? parent->window() : nullptr;
    // The size is based on the parent's top-level window, else on the primary screen's free area,
    // else on 1280x800 when there is no screen.
    const QSize area = window ? window->size()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableSize()
                                                                  : QSize(1280, 800));
    // Example: a 1000x700 window gives a maximum of 420 wide (400 raised to the 420 floor) by 560
    // tall, and the resize below gives 420x490.
    setMaximumSize(std::max(420, area.width() * 2 / 5), std::max(360, area.height() * 4 / 5));
    resize(std::max(420, area.width() * 2 / 5), std::max(360, area.height() * 7 / 10));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(accentTitle(QStringLiteral("إضافة احتياط"), accent, this));
    layout->addWidget(boldHeading(QStringLiteral("اختر الحصة التي تحتاج احتياط:"), this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The list may take at most 2/5 of the height, but never less than 160 px: a 700 px area
    // allows 280.
    scroll->setMaximumHeight(std::max(160, area.height() * 2 / 5));
    auto* rows = new QWidget(scroll);
    auto* rowsLayout = new QVBoxLayout(rows);
    m_group = new QButtonGroup(this);
    // Row i gets button id i, so idClicked hands chooseSlot the index into the sorted needing
    // list.
    for (int i = 0; i < m_data.needing.size(); ++i) {
        const Json& slot = m_data.needing.at(i).slot;
        auto* row = new QFrame(rows);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(4, 2, 4, 2);
        rowLayout->setSpacing(0);
        auto* radio = new QRadioButton(textdir::buttonText(slotTitle(slot, m_teachers)), row);
        QFont bold = radio->font();
        bold.setBold(true);
        radio->setFont(bold);
        QLabel* subtitle = textdir::plainLabel(slotSubtitle(slot, workDays, classNames), row);
        subtitle->setIndent(24);
        // A line of several long class names wraps within the list's width rather than widening it.
        subtitle->setWordWrap(true);
        // Only subtitles that carry class names get the accent text colour.
        if (!substitutionlabels::slotClassIds(slot).isEmpty())
            subtitle->setStyleSheet(theme::styles::textIn(theme::colors::accentText()));
        // The forwarder is parented to the subtitle, so it is destroyed along with the label it
        // watches.
        subtitle->installEventFilter(new ClickForwarder(subtitle, radio));
        rowLayout->addWidget(radio);
        rowLayout->addWidget(subtitle);
        rowsLayout->addWidget(row);
        m_group->addButton(radio, i);
        m_slotButtons << radio;
    }
    rowsLayout->addStretch();
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);

    // _refresh shows this part only once m_chosen is at least 0.
    m_teacherPart = new QFrame(this);
    auto* teacherLayout = new QVBoxLayout(m_teacherPart);
    teacherLayout->setContentsMargins(0, 0, 0, 0);
    QFrame* divider = dividerLine(m_teacherPart);
    divider->setFrameShadow(QFrame::Sunken);
    teacherLayout->addWidget(divider);
    teacherLayout->addWidget(boldHeading(QStringLiteral("اختر المعلم الاحتياط:"), m_teacherPart));
    m_teacherBox = new QPushButton(m_teacherPart);
    markFieldButton(m_teacherBox);
    m_teacherBox->setObjectName(QStringLiteral("teacherBox"));
    teacherLayout->addWidget(m_teacherBox);
    teacherLayout->addWidget(new QLabel(QStringLiteral("ملاحظات (اختياري)"), m_teacherPart));
    m_notes = new QTextEdit(m_teacherPart);
    textdir::plainTextBox(m_notes);
    // The height fits two lines of text plus 16 px.
    m_notes->setFixedHeight(m_notes->fontMetrics().height() * 2 + 16);
    teacherLayout->addWidget(m_notes);
    layout->addWidget(m_teacherPart);

    m_save = addCancelSaveRow(this, layout, accent);

    connect(m_group, &QButtonGroup::idClicked, this, &AddSubstituteDialog::chooseSlot);
    // accept() runs only with a chosen row and a non-empty teacher id, whatever the button's
    // enabled state.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_chosen >= 0 && !m_teacherId.isEmpty())
            accept();
    });
    connect(m_teacherBox, &QPushButton::clicked, this, &AddSubstituteDialog::pickTeacher);
    // The first refresh runs with nothing chosen: the teacher part is hidden and save is disabled.
    _refresh();
}

const SubstitutionsRepository::SlotNeedingSubstitute* AddSubstituteDialog::chosenEntry() const {
    // The bounds check turns -1, or any stale index, into null.
    return m_chosen >= 0 && m_chosen < m_data.needing.size() ? &m_data.needing.at(m_chosen) : nullptr;
}

QString AddSubstituteDialog::notes() const {
    return m_notes->toPlainText();
}

QList<Teacher> AddSubstituteDialog::candidates() const {
    const SubstitutionsRepository::SlotNeedingSubstitute* entry = chosenEntry();
    if (!entry)
        return {};
    // value() gives an empty container for a missing key, so a cell with no entry has no cell
    // slots and no busy teachers.
    const QString key = SubstituteFlowData::cellKeyOf(entry->slot);
    const QSet<QString> absent =
        recordrules::absentInPeriod(m_data.absences, m_data.date, substitutionlabels::slotDayIndex(entry->slot),
                                    substitutionlabels::slotPeriodIndex(entry->slot));
    return _getAvailableTeachersSync(entry->slot, m_teachers, m_data.cellSlots.value(key), m_data.busy.value(key),
                                     absent);
}

// An out-of-range id is ignored and leaves the current state as it is.
void AddSubstituteDialog::chooseSlot(int index) {
    if (index < 0 || index >= m_data.needing.size())
        return;
    m_chosen = index;
    // A teacher chosen for another cell may not be free in this one: "حفظ" must not store a double booking.
    if (!m_teacherId.isEmpty()) {
        bool stillFree = false;
        // The check is against a fresh candidates() list for the newly chosen index, which is why
        // m_chosen is set first.
        for (const Teacher& t : candidates())
            stillFree = stillFree || t.id == m_teacherId;
        if (!stillFree)
            m_teacherId.clear();
    }
    // This checks the radio when chooseSlot is called directly rather than from a click. It is
    // skipped when the radio is already checked.
    if (QAbstractButton* button = m_group->button(index); button && !button->isChecked())
        button->setChecked(true);
    _refresh();
}

void AddSubstituteDialog::chooseTeacher(const QString& id) {
    // The id is stored without being checked against candidates(). _refresh then looks it up in
    // the full teacher list.
    m_teacherId = id;
    _refresh();
}

void AddSubstituteDialog::pickTeacher() {
    const QList<Teacher> offered = candidates();
    // With no candidate, a message is shown and the picker never opens.
    if (offered.isEmpty()) {
        MessageBar::missingInput(this, QStringLiteral("لا يوجد معلمون متاحون في هذا الوقت"));
        return;
    }
    pickTeacherFor(this, offered, QStringLiteral("لا توجد نتائج"), [this](const QString& id) { chooseTeacher(id); });
}

void AddSubstituteDialog::_refresh() {
    m_teacherPart->setVisible(m_chosen >= 0);
    // The name and colour come from the full teacher list, not from candidates().
    const Teacher* teacher = m_teacherId.isEmpty() ? nullptr : teacherById(m_teachers, m_teacherId);
    if (!teacher) {
        showTeacherChoice(m_teacherBox, std::nullopt);
    } else {
        QIcon icon;
        // The icon is set only when the stored colour converts to a QColor; otherwise the field
        // shows no icon.
        if (const std::optional<QColor> color = colorFromStored(teacher->color)) {
            QPixmap square(16, 16);
            square.fill(*color);
            icon = QIcon(square);
        }
        showTeacherChoice(m_teacherBox, teacher->name, icon);
    }
    m_save->setEnabled(m_chosen >= 0 && teacher);
    // Enter while "حفظ" waits (on the teacher's field too) says what it waits for, here.
    refuseWhileDisabled(m_save, m_chosen < 0 ? QStringLiteral("الرجاء اختيار الحصة") : QStringLiteral("الرجاء اختيار المعلم"));
}
