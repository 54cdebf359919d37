/*
 * Shows a school's classes as cards in a CardGridView backed by RecordCardsModel, and paints them
 * with a local delegate that also maps clicks to the button ids "delete" and "edit".
 * ClassesProvider owns the list. The screen copies it into the model on every changed signal, and
 * each action (rename, delete, reorder) calls the provider and reports a failure in a MessageBar.
 * Fetching and the branding-colour lookup wait until the first event-loop turn after construction.
 * Services left null are replaced by the application's instances before anything uses them.
 */
#include "ui/screens/classes_screen.h"

#include "data/services/database_service.h"
#include "logic/classes_provider.h"
#include "logic/provider_registry.h"
#include "platform/backend_client.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/utils/branding_color.h"
#include "ui/widgets/add_class_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/card_painting.h"
#include "ui/widgets/floating_add_button.h"
#include "ui/widgets/name_dialog.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The icon, button and gap sizes feed layout(). Painting and hit-testing share that method, so
// changing any of them moves both together.
const QColor kClassBlue(0x19, 0x76, 0xD2);
const QColor kText(0x1A, 0x1C, 0x22);
constexpr int kIconSize = 36;
constexpr int kButtonSide = 34;
constexpr int kGap = 8;

// The families are tried in order, so the view's own family is used only when neither named face
// is available.
QFont classNameFont(const QFont& base) {
    QFont f = base;
    f.setFamilies({QStringLiteral("BalooBhaijaanBold"), QStringLiteral("Baloo Bhaijaan 2"), base.family()});
    f.setBold(true);
    f.setPixelSize(15);
    return f;
}

// A class card: the class icon, the name in at most two lines, then delete and rename ("delete" first
// in reading order, so on the right).
class ClassCardDelegate : public CardDelegate {
public:
    ClassCardDelegate(const ClassCardsModel* model, CardGridView* view) : CardDelegate(view), m_model(model) {}

    struct Layout {
        QRect icon, name, remove, edit;
    };

    // Centres icon, name and buttons as one column, with a top margin of at least 8. Example: a
    // 200-high card with an 18 px name gives content 36+8+18+8+34 = 104, so y starts 48 below the
    // top. The name then starts at 92 and the buttons at 118. Delete sits 2 px right of centre and
    // edit 2 px left of it.
    Layout layout(const QRect& card, const QString& name) const {
        // The name is measured in the card width less 14 on each side and capped at 2 lines, the
        // same box and line limit that paintCard draws with.
        const int nameHeight = cardpaint::linesHeight(font(), card.width() - 28, name, 2);
        const int content = kIconSize + kGap + nameHeight + kGap + kButtonSide;
        int y = card.top() + std::max(8, (card.height() - content) / 2);
        const int cx = card.center().x();
        Layout l;
        l.icon = QRect(cx - kIconSize / 2, y, kIconSize, kIconSize);
        y += kIconSize + kGap;
        l.name = QRect(card.left() + 14, y, card.width() - 28, nameHeight);
        y += nameHeight + kGap;
        l.remove = QRect(cx + 2, y, kButtonSide, kButtonSide);
        l.edit = QRect(cx - 2 - kButtonSide, y, kButtonSide, kButtonSide);
        return l;
    }

    // An index past the model's current row count draws nothing.
    void paintCard(QPainter* p, const QRect& rect, const QModelIndex& index, const CardPaintState& state) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return;
        const ClassModel& c = m_model->record(index.row());
        p->save();
        cardpaint::drawCard(p, rect, 12, state.ghost);
        const Layout l = layout(rect, c.name);
        p->drawPixmap(l.icon, theme::icon(QStringLiteral("groups"), kClassBlue, kIconSize).pixmap(kIconSize, kIconSize));
        p->setFont(font());
        p->setPen(kText);
        cardpaint::drawLines(p, l.name, c.name, 2, Qt::AlignHCenter | Qt::AlignTop);
        // Buttons on a ghost card are drawn disabled.
        const bool enabled = !state.ghost;
        cardpaint::drawIconButton(p, l.remove, QStringLiteral("delete"), cardpaint::kRed, enabled,
                                  state.pressedButton == QLatin1String("delete"), 20);
        cardpaint::drawIconButton(p, l.edit, QStringLiteral("edit"), cardpaint::kBlueGrey, enabled,
                                  state.pressedButton == QLatin1String("edit"), 20);
        p->restore();
    }

    // Builds the same layout as paintCard, so the hit areas match what was drawn. The name is
    // needed because its line count moves the buttons down.
    QString buttonAt(const QRect& rect, const QModelIndex& index, const QPoint& pos, bool) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return {};
        const Layout l = layout(rect, m_model->record(index.row()).name);
        if (l.remove.contains(pos))
            return QStringLiteral("delete");
        if (l.edit.contains(pos))
            return QStringLiteral("edit");
        return {};
    }

private:
    // Uses the view's font when the delegate's parent is a widget, and a default QFont otherwise.
    QFont font() const {
        const auto* view = qobject_cast<const QWidget*>(parent());
        return classNameFont(view ? view->font() : QFont());
    }

    const ClassCardsModel* m_model;
};

}  // namespace

// Fills in only the null members, so either service can be supplied by the caller while the other
// falls back to the application's.
ClassesScreenServices ClassesScreenServices::resolved() const {
    ClassesScreenServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    if (!s.classes)
        s.classes = &ProviderRegistry::app().get<ClassesProvider>();
    return s;
}

CardGridView::Numbers ClassesScreen::gridNumbers() {
    CardGridView::Numbers n;
    n.maxColumns = 10;
    n.tileHeight = 200;
    n.minTileWidth = 260;
    n.padding = 20;
    n.spacing = 15;
    n.frameWidth = 2;
    n.frameRadius = 10;
    n.hoverFadeMs = 120;
    n.fadedOpacity = 0.4;
    n.frameGround = false;
    return n;
}

ClassesScreen::ClassesScreen(QString schoolId, ClassesScreenServices services, QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_services(services.resolved()), m_accent(defaultAccentColor()) {
    setObjectName(QStringLiteral("classesScreen"));
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_model = new ClassCardsModel(this);
    m_view = new CardGridView(this);
    m_view->setObjectName(QStringLiteral("classCards"));
    m_view->setModel(m_model);
    m_view->setCardDelegate(new ClassCardDelegate(m_model, m_view));
    m_view->setNumbers(gridNumbers());
    column->addWidget(m_view);

    m_addButton = floatingAddButton(QStringLiteral("add"), QStringLiteral("فصل جديد"), this);
    m_addButton->setObjectName(QStringLiteral("addClassButton"));
    connect(m_addButton, &QPushButton::clicked, this, &ClassesScreen::_addClass);

    // The record is copied before the handlers run. Rename and delete await dialogs and keep that
    // copy even if the model is rebuilt in the meantime.
    connect(m_view, &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        const ClassModel c = m_model->record(index.row());
        if (button == QLatin1String("edit"))
            _renameClass(c);
        else if (button == QLatin1String("delete"))
            _deleteClass(c.id);
    });
    // Only the first dropped id is used. Its position comes from the provider's list, and the
    // target row comes from the model, which rebuild keeps equal to that list.
    connect(m_view, &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
        if (ids.isEmpty() || !target.isValid())
            return;
        const int from = indexOfRecord(m_services.classes->classes(), ids.front());
        if (from >= 0)
            _onReorder(from, target.row());
    });
    // Every provider change replaces the model's records, and no action edits the model directly.
    connect(m_services.classes, &ChangeNotifier::changed, this, &ClassesScreen::rebuild);
    applyAccent();
    // The first rebuild shows whatever the provider already holds before the fetch.
    rebuild();
    // Deferred so the fetch and the colour lookup start after construction has returned. Using
    // `this` as context drops the call if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        load();
        // this->schoolId names the member, because the constructor parameter of the same name has
        // been moved from.
        loadBrandingColor(this, m_services.client, this->schoolId, [this](QColor c) {
            m_accent = c;
            applyAccent();
        });
    });
}

QCoro::Task<> ClassesScreen::load() {
    // Exceptions are caught here because nothing awaits this task.
    try {
        co_await m_services.classes->fetchClasses(schoolId);
    } catch (const std::exception&) {
        // A failed load leaves the grid as it was.
    }
}

void ClassesScreen::rebuild() {
    m_model->setRecords(m_services.classes->classes());
}

void ClassesScreen::applyAccent() {
    styleFloatingAddButton(m_addButton, m_accent);
    m_view->setAccentColor(m_accent);
}

void ClassesScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingAddButton(m_addButton);
}

void ClassesScreen::_addClass() {
    AddClassServices services;
    services.client = m_services.client;
    services.classes = m_services.classes;
    AddClassDialog::openDetached(this, schoolId, services);
}

// moveCard reorders the provider's list in place, and a false result skips both steps below. The
// grid is rebuilt before the save so it shows the new order while the write is pending.
void ClassesScreen::_onReorder(int from, int to) {
    if (!moveCard(m_services.classes->classes(), from, to))
        return;
    rebuild();
    saveOrder();
}

QCoro::Task<> ClassesScreen::saveOrder() {
    // The QPointer becomes null if the screen is destroyed during the await. The failure message
    // is shown only while the screen still exists.
    QPointer<ClassesScreen> self(this);
    std::optional<QString> failure;
    try {
        co_await m_services.classes->saveOrder();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + *failure);
}

QCoro::Task<> ClassesScreen::_renameClass(ClassModel classModel) {
    QPointer<ClassesScreen> self(this);
    const std::optional<QString> name =
        co_await NameDialog::ask(this, QStringLiteral("تعديل اسم الفصل"), QStringLiteral("اسم الفصل"), classModel.name);
    // A cancelled dialog or an empty answer leaves the class as it was.
    if (!self || !name || name->isEmpty())
        co_return;
    std::optional<QString> failure;
    try {
        // Only a failure is reported, and success shows no message.
        co_await m_services.classes->updateClassName(classModel.id, *name);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
}

QCoro::Task<> ClassesScreen::_deleteClass(QString classId) {
    QPointer<ClassesScreen> self(this);
    // The id was taken when the card was clicked, so a reorder during the confirmation does not
    // change which class is deleted.
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف الفصل"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذا الفصل؟"), QStringLiteral("حذف"));
    if (!self || !yes)
        co_return;
    std::optional<QString> failure;
    try {
        co_await m_services.classes->deleteClass(classId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
}
