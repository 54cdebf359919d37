#include "ui/resources/classes_screen.h"

#include "logic/providers/classes_provider.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/theme/theme.h"
#include "ui/resources/add_class_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/resources/card_painting.h"
#include "utils/arabic_count.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int kIconSize = 36;
constexpr int kButtonSide = 34;
constexpr int kGap = 8;

QFont classNameFont(const QFont& base) {
    QFont f = base;
    f.setFamilies({theme::classNameFamily(), base.family()});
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

    Layout layout(const QRect& card, const QString& name) const {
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

    void paintCard(QPainter* p, const QRect& rect, const QModelIndex& index, const CardPaintState& state) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return;
        p->save();
        cardpaint::drawCard(p, rect, 12, state.ghost);
        const Layout l = layout(rect, index.data(Qt::DisplayRole).toString());
        p->drawPixmap(l.icon, theme::iconPixmap(QStringLiteral("groups"), theme::colors::info(), kIconSize, p->device()->devicePixelRatioF()));
        p->setFont(font());
        p->setPen(theme::colors::text());
        cardpaint::drawLines(p, l.name, index.data(Qt::DisplayRole).toString(), 2, Qt::AlignHCenter | Qt::AlignTop);
        const bool enabled = !state.ghost;
        cardpaint::drawIconButton(p, l.remove, QStringLiteral("delete"), cardpaint::kRed, enabled,
                                  state.pressedButton == QLatin1String("delete"), 20);
        cardpaint::drawIconButton(p, l.edit, QStringLiteral("edit"), cardpaint::kBlueGrey, enabled,
                                  state.pressedButton == QLatin1String("edit"), 20);
        p->restore();
    }

    QList<CardButton> buttons(const QRect& rect, const QModelIndex& index, bool) const override {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return {};
        const Layout l = layout(rect, index.data(Qt::DisplayRole).toString());
        return {{QStringLiteral("delete"), l.remove}, {QStringLiteral("edit"), l.edit}};
    }

private:
    QFont font() const {
        const auto* view = qobject_cast<const QWidget*>(parent());
        return classNameFont(view ? view->font() : QFont());
    }

    const ClassCardsModel* m_model;
};

}  // namespace

CardGridView::Numbers ClassesScreen::gridNumbers() {
    return listScreenGridNumbers(200, 260, 15);
}

ClassesScreen::ClassesScreen(QString schoolId, const SchoolRepository& school, ClassesProvider& classes,
                             QWidget* parent)
    : RecordCardsScreen(std::move(schoolId),
                        {.screenName = QStringLiteral("classesScreen"),
                         .cardsName = QStringLiteral("classCards"),
                         .numbers = gridNumbers(),
                         .addIcon = QStringLiteral("add"),
                         .addLabel = QStringLiteral("فصل جديد"),
                         .addName = QStringLiteral("addClassButton")},
                        parent),
      m_school(&school), m_classes(&classes) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::grey100());
    setPalette(pal);
    view()->setCardDelegate(new ClassCardDelegate(model(), view()));
    connect(addButton(), &QPushButton::clicked, this, &ClassesScreen::_addClass);
    connect(view(), &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        const ClassModel c = model()->record(index.row());
        if (button == QLatin1String("edit"))
            _renameClass(c);
        else if (button == QLatin1String("delete"))
            _deleteClass(c.id);
    });
    start(m_school, m_classes);
}

QList<ClassModel>& ClassesScreen::records() {
    return m_classes->classes();
}

QCoro::Task<> ClassesScreen::fetchRecords() {
    return m_classes->fetchClasses(schoolId);
}

QCoro::Task<> ClassesScreen::writeOrder() {
    return m_classes->saveOrder();
}

void ClassesScreen::_addClass() {
    AddClassDialog::openDetached(this, schoolId, *m_school, *m_classes);
}

QCoro::Task<> ClassesScreen::_renameClass(ClassModel classModel) {
    ClassesProvider* classes = m_classes;
    std::function<QCoro::Task<>(QString, QString)> write = [classes, id = classModel.id](QString name, QString base) {
        return classes->updateClassName(id, std::move(name), std::move(base));
    };
    return renameRecord(QStringLiteral("تعديل اسم الفصل"), QStringLiteral("اسم الفصل"), classModel.name,
                        std::move(write));
}

QCoro::Task<> ClassesScreen::_deleteClass(QString classId) {
    QPointer<ClassesScreen> self(this);
    // The question says how many lessons name the class: they stay in the plan without it, and one left
    // with no class at all is not placed by the generation; its placed periods with it.
    const std::optional<ResourcesRepository::ClassUse> use = co_await m_classes->classUse(classId);
    if (!self)
        co_return;
    QString text = QStringLiteral("هل أنت متأكد من حذف هذا الفصل؟");
    if (use && use->lessons > 0)
        text += QStringLiteral("\nيذكر هذا الفصلَ ") + arabiccount::count(use->lessons, arabiccount::line()) +
                QStringLiteral(" في الخطة الدراسية. تبقى هذه السطور في الخطة، وما لا يبقى له فصل منها لا يدخل التوليد حتى تختار له فصلاً أو تحذفه.");
    if (use && use->lessonsLeftWithoutClass > 0) {
        text += QStringLiteral("\nما لا يبقى له فصل منها: ") +
                arabiccount::count(use->lessonsLeftWithoutClass, arabiccount::line());
        if (use->placedPeriodsLeftWithoutClass > 0)
            text += QStringLiteral("، وما وُزّع له في الجدول (") +
                    arabiccount::count(use->placedPeriodsLeftWithoutClass, arabiccount::lesson()) +
                    QStringLiteral(") يبقى فيه حتى يخرجه التوليد القادم");
        text += QLatin1Char('.');
    }
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف الفصل"), text, QStringLiteral("حذف"));
    if (!self || !yes)
        co_return;
    ClassesProvider* classes = m_classes;
    std::function<QCoro::Task<>()> request = [classes, classId] { return classes->deleteClass(classId); };
    co_await runShowingFailure(std::move(request), QStringLiteral("فشل الحفظ: "));
}
