/*
 * Shows a school's classrooms as cards keyed to their room type by colour. A local delegate paints
 * a type stripe, a badge and three buttons (delete, rename, constraints), hit-tests them and
 * supplies their tooltips. ClassroomsProvider owns the list. The screen copies it into
 * RecordCardsModel on every change signal and sends each button to a coroutine that asks the user,
 * calls the provider and reports the outcome in a MessageBar. The constraints button opens
 * ClassroomConstraintsDialog, whose ask() coroutine yields the parsed maximum. Fetching and the
 * branding colour start one event-loop turn after construction.
 */
#include "ui/screens/classrooms_screen.h"

#include "data/services/database_service.h"
#include "logic/classrooms_provider.h"
#include "logic/provider_registry.h"
#include "platform/backend_client.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/utils/branding_color.h"
#include "ui/utils/room_types.h"
#include "ui/widgets/add_classroom_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/card_painting.h"
#include "ui/widgets/floating_add_button.h"
#include "ui/widgets/name_dialog.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

const QColor kText(0x1A, 0x1C, 0x22);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kOrange(0xEF, 0x6C, 0x00);
constexpr int kButtonSide = 34;
// Gives a 36 px badge circle next to the 34 px square buttons.
constexpr int kBadgeRadius = 18;

// A room card: a stripe in the type's colour along the right edge; the name and the type's label with
// the type's badge beside them; then delete, rename and constraints, in reading order.
class RoomCardDelegate : public CardDelegate {
public:
    RoomCardDelegate(const ClassroomCardsModel* model, CardGridView* view) : CardDelegate(view), m_model(model) {}

    struct Layout {
        QRect stripe, badge, name, type, remove, rename, constraints;
    };

    // Lays the card out from the right edge inward. Example: for a card spanning x 0..299 (right()
    // = 299), the stripe covers 295..299 and right is 280. The badge spans 244..279, and the text
    // runs from 14 to 234. Along the bottom, remove spans 246..279, rename 206..239 and
    // constraints 166..199.
    static Layout layout(const QRect& r, int nameHeight) {
        Layout l;
        l.stripe = QRect(r.right() - 4, r.top(), 5, r.height());
        const int right = r.right() - 5 - 14;
        l.badge = QRect(right - 2 * kBadgeRadius, r.top() + 18, 2 * kBadgeRadius, 2 * kBadgeRadius);
        const int textRight = l.badge.left() - 10;
        const int textLeft = r.left() + 14;
        l.name = QRect(textLeft, r.top() + 18, textRight - textLeft, nameHeight);
        // The type line starts 4 px below the name's last row and is 20 high.
        l.type = QRect(textLeft, l.name.bottom() + 4, textRight - textLeft, 20);
        // The buttons sit 14 px above the card's bottom edge, whatever the name's height.
        const int y = r.bottom() - 14 - kButtonSide;
        l.remove = QRect(right - kButtonSide, y, kButtonSide, kButtonSide);
        l.rename = QRect(l.remove.left() - 6 - kButtonSide, y, kButtonSide, kButtonSide);
        l.constraints = QRect(l.rename.left() - 6 - kButtonSide, y, kButtonSide, kButtonSide);
        return l;
    }

    // The name's width does not depend on nameHeight. A first pass with height 0 therefore gives
    // the width to measure the name in, and the second pass places the type line under the
    // measured name.
    Layout layoutFor(const QRect& r, const ClassroomModel& room) const {
        const Layout probe = layout(r, 0);
        return layout(r, cardpaint::linesHeight(nameFont(), probe.name.width(), room.name, 2));
    }

    void paintCard(QPainter* p, const QRect& rect, const QModelIndex& index, const CardPaintState& state) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return;
        const ClassroomModel& room = m_model->record(index.row());
        const RoomType& type = roomTypeOf(room.roomType);
        const QColor colour = roomTypeColor(room.roomType);
        p->save();
        cardpaint::drawCard(p, rect, 12, state.ghost);
        const Layout l = layoutFor(rect, room);
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The outline used for clipping is inset by half a pixel. Its bottom is cut by 3.5 on a
        // ghost card and by 1.5 otherwise.
        shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -(state.ghost ? 3.5 : 1.5)), 12, 12);
        // The inner save/restore drops only the clip and keeps the antialiasing hint for the badge
        // drawn next.
        p->save();
        p->setClipPath(shape);
        p->fillRect(l.stripe, colour);
        p->restore();
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawEllipse(l.badge);
        // The type icon is 20 px square and centred on the badge.
        p->drawPixmap(QRect(l.badge.center() - QPoint(10, 10), QSize(20, 20)),
                      theme::icon(type.cardIcon, kText, 20).pixmap(20, 20));
        p->setFont(nameFont());
        p->setPen(kText);
        cardpaint::drawLines(p, l.name, room.name, 2, Qt::AlignRight | Qt::AlignTop);
        QFont typeFont = viewFont();
        typeFont.setPixelSize(12);
        p->setFont(typeFont);
        p->setPen(kGrey);
        cardpaint::drawLines(p, l.type, type.cardLabel, 1, Qt::AlignRight | Qt::AlignTop);
        const bool enabled = !state.ghost;
        cardpaint::drawIconButton(p, l.remove, QStringLiteral("delete"), cardpaint::kRed, enabled,
                                  state.pressedButton == QLatin1String("delete"), 20);
        // The icon is named "edit", but the button id is "rename". The pressed test here, buttonAt
        // and the tooltip table must all use "rename".
        cardpaint::drawIconButton(p, l.rename, QStringLiteral("edit"), cardpaint::kBlueGrey, enabled,
                                  state.pressedButton == QLatin1String("rename"), 20);
        cardpaint::drawIconButton(p, l.constraints, QStringLiteral("settings"), kOrange, enabled,
                                  state.pressedButton == QLatin1String("constraints"), 20);
        p->restore();
    }

    QString buttonAt(const QRect& rect, const QModelIndex& index, const QPoint& pos, bool) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return {};
        const Layout l = layoutFor(rect, m_model->record(index.row()));
        if (l.remove.contains(pos))
            return QStringLiteral("delete");
        if (l.rename.contains(pos))
            return QStringLiteral("rename");
        if (l.constraints.contains(pos))
            return QStringLiteral("constraints");
        return {};
    }

    // Only tooltip events are handled here, and other help events go to the base delegate.
    // Returning false after hideText clears a tooltip left over from a button when the pointer
    // moves onto plain card.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return CardDelegate::helpEvent(event, view, option, index);
        const int half = 16 / 2;  // the card inside its cell, as CardGridView draws it
        // option.rect is the whole cell, while buttonAt expects the card rect, so the cell is
        // shrunk by 8 on every side.
        const QRect card = option.rect.adjusted(half, half, -half, -half);
        const QString button = buttonAt(card, index, event->pos(), false);
        // Built once on first use. Its keys are the ids that buttonAt returns.
        static const QHash<QString, QString> tips{{QStringLiteral("delete"), QStringLiteral("حذف")},
                                                  {QStringLiteral("rename"), QStringLiteral("تعديل الاسم")},
                                                  {QStringLiteral("constraints"), QStringLiteral("قيود القاعة")}};
        if (button.isEmpty()) {
            QToolTip::hideText();
            return false;
        }
        QToolTip::showText(event->globalPos(), tips.value(button), view);
        return true;
    }

private:
    QFont viewFont() const {
        const auto* view = qobject_cast<const QWidget*>(parent());
        return view ? view->font() : QFont();
    }
    QFont nameFont() const {
        QFont f = viewFont();
        f.setBold(true);
        f.setPixelSize(14);
        return f;
    }

    const ClassroomCardsModel* m_model;
};

}  // namespace

// Fills in only the null members, so a supplied service is kept and a missing one falls back to
// the application's.
ClassroomsScreenServices ClassroomsScreenServices::resolved() const {
    ClassroomsScreenServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    if (!s.classrooms)
        s.classrooms = &ProviderRegistry::app().get<ClassroomsProvider>();
    return s;
}

// Matches the classes grid except for the minimum tile width (268) and the spacing (16).
CardGridView::Numbers ClassroomsScreen::gridNumbers() {
    CardGridView::Numbers n;
    n.maxColumns = 10;
    n.tileHeight = 200;
    n.minTileWidth = 268;
    n.padding = 20;
    n.spacing = 16;
    n.frameWidth = 2;
    n.frameRadius = 10;
    n.hoverFadeMs = 120;
    n.fadedOpacity = 0.4;
    n.frameGround = false;
    return n;
}

ClassroomsScreen::ClassroomsScreen(QString schoolId, ClassroomsScreenServices services, QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_services(services.resolved()), m_accent(defaultAccentColor()) {
    setObjectName(QStringLiteral("classroomsScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_model = new ClassroomCardsModel(this);
    m_view = new CardGridView(this);
    m_view->setObjectName(QStringLiteral("classroomCards"));
    m_view->setModel(m_model);
    m_view->setCardDelegate(new RoomCardDelegate(m_model, m_view));
    m_view->setNumbers(gridNumbers());
    column->addWidget(m_view);

    m_addButton = floatingAddButton(QStringLiteral("add_location"), QStringLiteral("قاعة جديدة"), this);
    m_addButton->setObjectName(QStringLiteral("addClassroomButton"));
    connect(m_addButton, &QPushButton::clicked, this, &ClassroomsScreen::_addRoom);

    connect(m_view, &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        // The record is copied so the awaiting handlers keep it even if the model is rebuilt while
        // a dialog is open.
        const ClassroomModel room = m_model->record(index.row());
        if (button == QLatin1String("delete"))
            _deleteRoom(room.id);
        else if (button == QLatin1String("rename"))
            _renameRoom(room);
        else if (button == QLatin1String("constraints"))
            _editConstraints(room);
    });
    connect(m_view, &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
        if (ids.isEmpty() || !target.isValid())
            return;
        // Only the first dropped id is used, and it is looked up in the provider's list, which the
        // model mirrors.
        const int from = indexOfRecord(m_services.classrooms->classrooms(), ids.front());
        if (from >= 0)
            _onReorder(from, target.row());
    });
    connect(m_services.classrooms, &ChangeNotifier::changed, this, &ClassroomsScreen::rebuild);
    applyAccent();
    rebuild();
    // Deferred past construction, and dropped if the screen is destroyed first because `this` is
    // the context.
    QTimer::singleShot(0, this, [this] {
        load();
        loadBrandingColor(this, m_services.client, this->schoolId, [this](QColor c) {
            m_accent = c;
            applyAccent();
        });
    });
}

QCoro::Task<> ClassroomsScreen::load() {
    try {
        // Exceptions are caught because nothing awaits this task.
        co_await m_services.classrooms->fetchClassrooms(schoolId);
    } catch (const std::exception&) {
        // A failed load leaves the grid as it was.
    }
}

void ClassroomsScreen::rebuild() {
    m_model->setRecords(m_services.classrooms->classrooms());
}

void ClassroomsScreen::applyAccent() {
    styleFloatingAddButton(m_addButton, m_accent);
    m_view->setAccentColor(m_accent);
}

void ClassroomsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingAddButton(m_addButton);
}

void ClassroomsScreen::_addRoom() {
    AddClassroomDialog::openDetached(this, schoolId, m_services.classrooms);
}

// moveCard edits the provider's list in place, and a false result skips both steps. The grid is
// redrawn before the write so the new order shows at once.
void ClassroomsScreen::_onReorder(int from, int to) {
    if (!moveCard(m_services.classrooms->classrooms(), from, to))
        return;
    rebuild();
    saveOrder();
}

QCoro::Task<> ClassroomsScreen::saveOrder() {
    QPointer<ClassroomsScreen> self(this);
    std::optional<QString> failure;
    try {
        co_await m_services.classrooms->saveOrder();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + *failure);
}

QCoro::Task<> ClassroomsScreen::_renameRoom(ClassroomModel room) {
    QPointer<ClassroomsScreen> self(this);
    const std::optional<QString> name =
        co_await NameDialog::ask(this, QStringLiteral("تعديل اسم القاعة"), QStringLiteral("اسم القاعة"), room.name);
    // A cancelled dialog or an empty name leaves the room unchanged.
    if (!self || !name || name->isEmpty())
        co_return;
    std::optional<QString> failure;
    try {
        co_await m_services.classrooms->updateClassroomName(room.id, *name);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
}

QCoro::Task<> ClassroomsScreen::_editConstraints(ClassroomModel room) {
    QPointer<ClassroomsScreen> self(this);
    // An empty result means the dialog was cancelled or destroyed, and any value it returns is
    // sent to the provider.
    const std::optional<int> maximum = co_await ClassroomConstraintsDialog::ask(this, room);
    if (!self || !maximum)
        co_return;
    std::optional<QString> failure;
    try {
        co_await m_services.classrooms->updateClassroomConstraints(room.id, *maximum);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
}

QCoro::Task<> ClassroomsScreen::_deleteRoom(QString roomId) {
    QPointer<ClassroomsScreen> self(this);
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف القاعة"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذه القاعة؟"), QStringLiteral("حذف"));
    if (!self || !yes)
        co_return;
    // Unlike the other actions, deleteClassroom also takes the school id and returns its failure
    // text instead of throwing. The screen is checked again afterwards because the await may
    // outlive it.
    const std::optional<QString> failure = co_await m_services.classrooms->deleteClassroom(roomId, schoolId);
    if (!self)
        co_return;
    // Only this action reports success, with an info message.
    if (!failure) {
        MessageBar::info(this, QStringLiteral("تم حذف القاعة"));
        co_return;
    }
    Message m;
    m.text = *failure;
    m.tone = MessageTone::Failure;
    // A failure here gets an explicit red background on top of the Failure tone.
    m.background = QColor(0xC6, 0x28, 0x28);
    MessageBar::show(this, m);
}

ClassroomConstraintsDialog::ClassroomConstraintsDialog(QWidget* parent, const ClassroomModel& room) : QDialog(parent) {
    setObjectName(QStringLiteral("classroomConstraintsDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("قيود القاعة: ") + room.name);
    setModal(true);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("قيود القاعة: ") + room.name, this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 2);
    title->setFont(tf);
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
    explain->setStyleSheet(QStringLiteral("color: #757575;"));
    explain->setWordWrap(true);
    column->addWidget(explain);
    column->addWidget(new QLabel(QStringLiteral("الحد الأقصى (اتركه فارغاً لإلغاء القيد)"), this));
    // Prefilled with the current limit as formatted by maxConcurrentLessonsText. ImhDigitsOnly
    // only hints to input methods, and the text is checked in save().
    m_field = new QLineEdit(maxConcurrentLessonsText(room.maxConcurrentLessons), this);
    m_field->setObjectName(QStringLiteral("maximumField"));
    m_field->setPlaceholderText(QStringLiteral("مثال: 2"));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(m_field);
    auto* note = new QLabel(QStringLiteral("مثال: إذا كان لديك 2 مختبر حاسوب فقط، ضع القيمة 2"), this);
    note->setStyleSheet(QStringLiteral("color: #757575; font-style: italic;"));
    note->setWordWrap(true);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    // Default, so Enter in the field triggers save.
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // Cancel rejects, so ask() sees a result other than Accepted and returns nothing.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ClassroomConstraintsDialog::save);
}

// Text that fails to parse keeps the dialog open and shows a message for 4000 ms. A parsed value
// is stored before accept(), so ask() can read it once finished fires.
void ClassroomConstraintsDialog::save() {
    const std::optional<int> value = parseMaxConcurrentLessons(m_field->text());
    if (!value) {
        MessageBar::info(this, QStringLiteral("الرجاء إدخال رقم صحيح"), 4000);
        return;
    }
    m_result = value;
    accept();
}

QCoro::Task<std::optional<int>> ClassroomConstraintsDialog::ask(QWidget* parent, ClassroomModel room) {
    // A QPointer, because the dialog can be destroyed, for example with its parent, while ask() is
    // waiting.
    QPointer<ClassroomConstraintsDialog> dialog = new ClassroomConstraintsDialog(parent, room);
    dialog->open();
    // Waits for finished, which both accept() and reject() emit.
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<int> result;
    // Only an accepted dialog's maximum is read, and a rejected one yields nullopt.
    if (dialog->result() == QDialog::Accepted)
        result = dialog->maximum();
    // deleteLater defers the deletion to the event loop instead of destroying the dialog inside
    // the coroutine that resumed from its signal.
    dialog->deleteLater();
    co_return result;
}
