/*
 * Shows the school's rooms as cards painted by a local delegate, and runs the rename, constraints
 * and delete flows along with the constraints dialog. The delegate reads each room from the cards
 * model by row. One layout function feeds both painting and the hit rectangles of the three card
 * buttons, so a click lands where its button is drawn. The constructor wires the add button and
 * the grid's buttonClicked signal to the flows, then calls start. records, fetchRecords and
 * writeOrder hand the base class the provider's list and calls. Each flow holds a QPointer to the
 * screen and stops after any await once the screen is gone.
 */
#include "ui/resources/classrooms_screen.h"

#include "logic/providers/classrooms_provider.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/resources/room_types.h"
#include "ui/resources/add_classroom_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/resources/card_painting.h"
#include "ui/resources/form_dialog_parts.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/text_direction.h"

#include <QAbstractItemView>
#include <QHash>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// Side in pixels of each square card button; the badge circle is twice kBadgeRadius wide.
constexpr int kButtonSide = 34;
constexpr int kBadgeRadius = 18;

// A room card: a stripe in the type's colour along the right edge; the name and the type's label with
// the type's badge beside them; then delete, rename and constraints, in reading order.
class RoomCardDelegate : public CardDelegate {
public:
    RoomCardDelegate(const ClassroomCardsModel* model, CardGridView* view) : CardDelegate(view), m_model(model) {}

    struct Layout {
        QRect stripe, badge, name, type, remove, rename, constraints;
    };

    // Lays the card out from the right edge inwards. For r with left 0, right 199 and top 0: the
    // stripe covers x 195–199; right is 180; the badge spans x 144–179 at y 18; the name runs from
    // x 14 and is 120 wide; the buttons' left edges are 146 (remove), 106 (rename) and 66
    // (constraints). nameHeight only moves the type line down.
    static Layout layout(const QRect& r, int nameHeight) {
        Layout l;
        l.stripe = QRect(r.right() - 4, r.top(), 5, r.height());
        const int right = r.right() - 5 - 14;
        l.badge = QRect(right - 2 * kBadgeRadius, r.top() + 18, 2 * kBadgeRadius, 2 * kBadgeRadius);
        const int textRight = l.badge.left() - 10;
        const int textLeft = r.left() + 14;
        l.name = QRect(textLeft, r.top() + 18, textRight - textLeft, nameHeight);
        l.type = QRect(textLeft, l.name.bottom() + 4, textRight - textLeft, 20);
        const int y = r.bottom() - 14 - kButtonSide;
        l.remove = QRect(right - kButtonSide, y, kButtonSide, kButtonSide);
        l.rename = QRect(l.remove.left() - 6 - kButtonSide, y, kButtonSide, kButtonSide);
        l.constraints = QRect(l.rename.left() - 6 - kButtonSide, y, kButtonSide, kButtonSide);
        return l;
    }

    // The name's width doesn't depend on nameHeight, so a first pass at height 0 gives the width
    // for measuring the wrapped name (at most 2 lines), and a second pass puts the type line under
    // it. paintCard and buttons both call this, so what is drawn and what is hit agree.
    Layout layoutFor(const QRect& r, const QModelIndex& index) const {
        const Layout probe = layout(r, 0);
        return layout(r, cardpaint::linesHeight(nameFont(), probe.name.width(), index.data(Qt::DisplayRole).toString(), 2));
    }

    // Rows at or past the model's count draw nothing. The stripe is clipped to the card's rounded
    // outline, whose bottom inset is 3.5 instead of 1.5 when state.ghost is set.
    void paintCard(QPainter* p, const QRect& rect, const QModelIndex& index, const CardPaintState& state) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return;
        const ClassroomModel& room = m_model->record(index.row());
        const RoomType& type = roomTypeOf(room.roomType);
        const QColor colour = roomTypeColor(room.roomType);
        // The outer save/restore hands the painter back unchanged for the next card.
        p->save();
        cardpaint::drawCard(p, rect, 12, state.ghost);
        const Layout l = layoutFor(rect, index);
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -(state.ghost ? 3.5 : 1.5)), 12, 12);
        // This inner save limits the clip to the stripe alone.
        p->save();
        p->setClipPath(shape);
        p->fillRect(l.stripe, colour);
        p->restore();
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawEllipse(l.badge);
        // The type's icon, 20 by 20, centred on the badge and rendered for the device's pixel
        // ratio.
        p->drawPixmap(QRect(l.badge.center() - QPoint(10, 10), QSize(20, 20)),
                      theme::iconPixmap(type.cardIcon, theme::colors::text(), 20, p->device()->devicePixelRatioF()));
        p->setFont(nameFont());
        p->setPen(theme::colors::text());
        cardpaint::drawLines(p, l.name, index.data(Qt::DisplayRole).toString(), 2, Qt::AlignRight | Qt::AlignTop);
        QFont typeFont = viewFont();
        typeFont.setPixelSize(12);
        p->setFont(typeFont);
        p->setPen(theme::colors::hintText());
        cardpaint::drawLines(p, l.type, type.cardLabel, 1, Qt::AlignRight | Qt::AlignTop);
        // On a ghost card every button is drawn disabled. Each button looks pressed only when
        // state.pressedButton holds its name, and those names are the ones buttons returns.
        const bool enabled = !state.ghost;
        cardpaint::drawIconButton(p, l.remove, QStringLiteral("delete"), cardpaint::kRed, enabled,
                                  state.pressedButton == QLatin1String("delete"), 20);
        cardpaint::drawIconButton(p, l.rename, QStringLiteral("edit"), cardpaint::kBlueGrey, enabled,
                                  state.pressedButton == QLatin1String("rename"), 20);
        cardpaint::drawIconButton(p, l.constraints, QStringLiteral("settings"), theme::colors::caution(), enabled,
                                  state.pressedButton == QLatin1String("constraints"), 20);
        p->restore();
    }

    // The names returned here are the ones paintCard tests, buttonToolTip maps and the screen's
    // buttonClicked handler dispatches on.
    QList<CardButton> buttons(const QRect& rect, const QModelIndex& index, bool) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return {};
        const Layout l = layoutFor(rect, index);
        return {{QStringLiteral("delete"), l.remove},
                {QStringLiteral("rename"), l.rename},
                {QStringLiteral("constraints"), l.constraints}};
    }

    // The table is built once. An unknown name gives an empty string through QHash::value.
    QString buttonToolTip(const QString& button) const override {
        static const QHash<QString, QString> tips{{QStringLiteral("delete"), QStringLiteral("حذف")},
                                                  {QStringLiteral("rename"), QStringLiteral("تعديل الاسم")},
                                                  {QStringLiteral("constraints"), QStringLiteral("قيود القاعة")}};
        return tips.value(button);
    }

private:
    // Takes the parent widget's font when the parent is a widget; otherwise a default QFont.
    QFont viewFont() const {
        const auto* view = qobject_cast<const QWidget*>(parent());
        return view ? view->font() : QFont();
    }
    // Bold at 14 px. The same font measures the name in layoutFor and draws it, so the measured
    // height fits the painted text.
    QFont nameFont() const {
        QFont f = viewFont();
        f.setBold(true);
        f.setPixelSize(14);
        return f;
    }

    // Rooms are looked up by index.row() in this model.
    const ClassroomCardsModel* m_model;
};

}  // namespace

CardGridView::Numbers ClassroomsScreen::gridNumbers() {
    return listScreenGridNumbers(200, 268, 16);
}

ClassroomsScreen::ClassroomsScreen(QString schoolId, const SchoolRepository& school, ClassroomsProvider& classrooms,
                                   QWidget* parent)
    : RecordCardsScreen(std::move(schoolId),
                        {.screenName = QStringLiteral("classroomsScreen"),
                         .cardsName = QStringLiteral("classroomCards"),
                         .numbers = gridNumbers(),
                         .addIcon = QStringLiteral("add_location"),
                         .addLabel = QStringLiteral("قاعة جديدة"),
                         .addName = QStringLiteral("addClassroomButton")},
                        parent),
      m_school(&school), m_classrooms(&classrooms) {
    // The delegate reads rooms from this screen's cards model.
    view()->setCardDelegate(new RoomCardDelegate(model(), view()));
    // Over the empty grid, in its middle; the grid under it still takes drops and clicks.
    m_empty = new QLabel(QStringLiteral("لا توجد قاعات بعد — أضف أول قاعة بزر «قاعة جديدة»"));
    m_empty->setObjectName(QStringLiteral("classroomsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->hide();
    // A layout on the viewport keeps the label centred as the grid is resized.
    auto* emptyLayout = new QVBoxLayout(view()->viewport());
    emptyLayout->addWidget(m_empty, 0, Qt::AlignCenter);
    connect(addButton(), &QPushButton::clicked, this, &ClassroomsScreen::_addRoom);
    // The room is copied out of the model before dispatch, and every flow takes it by value, so a
    // model reset during a flow doesn't touch it. Unknown button names do nothing.
    connect(view(), &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        const ClassroomModel room = model()->record(index.row());
        if (button == QLatin1String("delete"))
            _deleteRoom(room.id);
        else if (button == QLatin1String("rename"))
            _renameRoom(room);
        else if (button == QLatin1String("constraints"))
            _editConstraints(room);
    });
    // m_empty and the connections are set up before start; rebuild dereferences m_empty.
    start(m_school, m_classrooms);
}

// The base class redraws first; then the empty line is settled. If the provider holds another
// school's rooms, or is still loading, the line stays hidden even when the list is empty.
void ClassroomsScreen::rebuild() {
    RecordCardsScreen::rebuild();
    // Said only once a load of this school has ended: not while the rooms are still on their way.
    const bool known = m_classrooms->currentSchoolId() == schoolId && !m_classrooms->isLoading();
    m_empty->setVisible(known && m_classrooms->classrooms().isEmpty());
}

// Hands out the provider's own list by reference, not a copy.
QList<ClassroomModel>& ClassroomsScreen::records() {
    return m_classrooms->classrooms();
}

QCoro::Task<> ClassroomsScreen::fetchRecords() {
    return m_classrooms->fetchClassrooms(schoolId);
}

QCoro::Task<> ClassroomsScreen::writeOrder() {
    return m_classrooms->saveOrder();
}

// Opens the add dialog without waiting for it.
void ClassroomsScreen::_addRoom() {
    AddClassroomDialog::openDetached(this, schoolId, *m_classrooms);
}

// The lambda captures the provider pointer and the room id, not this. renameRecord calls it with
// the new name and a second string, which is passed on as base.
QCoro::Task<> ClassroomsScreen::_renameRoom(ClassroomModel room) {
    ClassroomsProvider* rooms = m_classrooms;
    std::function<QCoro::Task<>(QString, QString)> write = [rooms, id = room.id](QString name, QString base) {
        return rooms->updateClassroomName(id, std::move(name), std::move(base));
    };
    return renameRecord(QStringLiteral("تعديل اسم القاعة"), QStringLiteral("اسم القاعة"), room.name, std::move(write));
}

// Each round asks, then writes. The room's original maximum is always the base for the stale
// check, while shownRoom carries the value last typed. For example, a room at 3 where the user
// types 2 and gets BackToDialog reopens the dialog showing 2.
QCoro::Task<> ClassroomsScreen::_editConstraints(ClassroomModel room) {
    QPointer<ClassroomsScreen> self(this);
    ClassroomModel shownRoom = room;
    // Another machine's change kept (the question's "إلغاء") brings the dialog back with the user's value.
    for (;;) {
        const std::optional<int> maximum = co_await ClassroomConstraintsDialog::ask(this, shownRoom);
        if (!self || !maximum)
            co_return;
        // m_classrooms is read only after self has been checked, since the screen may have been
        // destroyed during the dialog.
        ClassroomsProvider* rooms = m_classrooms;
        // A base that is missing or not an integer is sent as 999.
        std::function<QCoro::Task<>(Json)> request = [rooms, id = room.id, max = *maximum](Json base) {
            return rooms->updateClassroomConstraints(id, max, static_cast<int>(json::intOf(base).value_or(999)));
        };
        // Formats a value for the stale question: 999, or no integer at all, reads "بلا حد"; 2
        // reads "2".
        std::function<QString(const Json&)> shown = [](const Json& v) {
            const int max = static_cast<int>(json::intOf(v).value_or(999));
            return max == 999 ? QStringLiteral("بلا حد") : QString::number(max);
        };
        QCoro::Task<StaleWriteOutcome> writing =
            writeAskingOverStale(QStringLiteral("الحد الأقصى للحصص المتزامنة"), Json(room.maxConcurrentLessons),
                                 Json(*maximum), std::move(shown), std::move(request), QStringLiteral("فشل الحفظ: "));
        const StaleWriteOutcome outcome = co_await writing;
        if (!self || outcome != StaleWriteOutcome::BackToDialog)
            co_return;
        shownRoom.maxConcurrentLessons = *maximum;
    }
}

// Confirm, delete, report. deleteClassroom yields a failure text, or none on success.
QCoro::Task<> ClassroomsScreen::_deleteRoom(QString roomId) {
    QPointer<ClassroomsScreen> self(this);
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف القاعة"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذه القاعة؟"), QStringLiteral("حذف"));
    if (!self || !yes)
        co_return;
    const std::optional<QString> failure = co_await m_classrooms->deleteClassroom(roomId, schoolId);
    // Checked again because the screen may have closed while the delete was running.
    if (!self)
        co_return;
    if (!failure) {
        MessageBar::info(this, QStringLiteral("تم حذف القاعة"));
        co_return;
    }
    // The failure text goes out with the failure tone on a red background.
    Message m;
    m.text = *failure;
    m.tone = MessageTone::Failure;
    m.background = theme::red800();
    MessageBar::show(this, m);
}

ClassroomConstraintsDialog::ClassroomConstraintsDialog(QWidget* parent, const ClassroomModel& room) : QDialog(parent) {
    setObjectName(QStringLiteral("classroomConstraintsDialog"));
    setLayoutDirection(Qt::RightToLeft);
    textdir::setWindowTitle(this, QStringLiteral("قيود القاعة: ") + textdir::isolated(room.name));
    setModal(true);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    QLabel* title = headings::dialogTitle(QStringLiteral("قيود القاعة: ") + textdir::isolated(room.name), this);
    title->setWordWrap(true);
    column->addWidget(title);
    const auto bold = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setWordWrap(true);
        return label;
    };
    column->addWidget(bold(QStringLiteral("نوع القاعة: ") + roomTypeOf(room.roomType).cardLabel));
    column->addWidget(bold(QStringLiteral("الحد الأقصى للحصص المتزامنة:")));
    auto* explain = new QLabel(QStringLiteral("عدد الحصص التي يمكن أن تكون في نفس الوقت في هذه القاعة"), this);
    explain->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    explain->setWordWrap(true);
    column->addWidget(explain);
    column->addWidget(new QLabel(QStringLiteral("الحد الأقصى (اتركه فارغاً لإلغاء القيد)"), this));
    // The field starts from maxConcurrentLessonsText of the current maximum. ImhDigitsOnly only
    // hints input methods; save does the parsing.
    m_field = new QLineEdit(maxConcurrentLessonsText(room.maxConcurrentLessons), this);
    m_field->setObjectName(QStringLiteral("maximumField"));
    m_field->setPlaceholderText(QStringLiteral("مثال: 2"));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(m_field);
    auto* note = new QLabel(QStringLiteral("مثال: إذا كان لديك 2 مختبر حاسوب فقط، ضع القيمة 2"), this);
    note->setStyleSheet(theme::styles::textIn(theme::colors::hintText()) + QStringLiteral(" font-style: italic;"));
    note->setWordWrap(true);
    column->addWidget(note);
    // Save goes to save, not straight to accept, so text that doesn't parse keeps the dialog open.
    // Cancel rejects through addFormButtonRow.
    m_save = addFormButtonRow(column, this);
    connect(m_save, &QPushButton::clicked, this, &ClassroomConstraintsDialog::save);
}

// Text that fails to parse shows a message for 4000 ms and leaves the dialog open. A parsed value
// is stored before accept so that maximum can return it.
void ClassroomConstraintsDialog::save() {
    const std::optional<int> value = parseMaxConcurrentLessons(m_field->text());
    if (!value) {
        MessageBar::info(this, QStringLiteral("الرجاء إدخال رقم صحيح"), 4000);
        return;
    }
    m_result = value;
    accept();
}

// The QPointer turns null if the dialog is destroyed while it is awaited, for example with its
// parent, and then the answer is none. Otherwise the result is read before deleteLater hands the
// deletion to the event loop.
QCoro::Task<std::optional<int>> ClassroomConstraintsDialog::ask(QWidget* parent, ClassroomModel room) {
    QPointer<ClassroomConstraintsDialog> dialog = new ClassroomConstraintsDialog(parent, room);
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    std::optional<int> result;
    if (dialog->result() == QDialog::Accepted)
        result = dialog->maximum();
    dialog->deleteLater();
    co_return result;
}
