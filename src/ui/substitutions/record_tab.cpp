/*
 * Builds and wires the frame that the dated record tabs share, and the helpers their cards use.
 * buildRecordTabFrame creates the date filter, the failure bar, the three-page body stack and the
 * two buttons. connectRecordTab then routes their signals and the providers' change notifications
 * to the tab's hooks, so it needs the built frame. After a failed read, showReadFailure and
 * keepShownCards choose which body page shows. The record menu, the status colour and the class
 * line feed the cards and their actions.
 */
#include "ui/substitutions/record_tab.h"

#include "data/models/substitution_records.h"
#include "data/services/school_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"
#include "utils/substitution_labels.h"
#include "ui/widgets/branding_color.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/load_failure_bar.h"
#include "ui/substitutions/record_card_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

namespace {

// This is called for the first paint and again by followBrandingAccent, so a new branding colour
// replaces the whole stylesheet rather than adding to it.
void paintAccent(QPushButton* button, const QColor& accent) {
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; padding: 8px 16px; border-radius: 16px; }")
            .arg(accent.name()));
}

}  // namespace

void placeRecordTabButtons(QBoxLayout* layout, QPushButton* printButton, QPushButton* addButton, const QString& addIcon) {
    // The icon is tinted in the theme's primary colour at 22 px, the same size that the next line
    // sets.
    printButton->setIcon(theme::icon(QStringLiteral("print"), theme::primary(), 22));
    printButton->setIconSize(QSize(22, 22));
    printButton->setToolTip(QStringLiteral("طباعة"));
    // A fixed 48×48 size with a 24 px radius makes the button a circle.
    printButton->setFixedSize(48, 48);
    printButton->setCursor(Qt::PointingHandCursor);
    printButton->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 24px; }"
                                              "QPushButton:hover { background: %2; }")
                                   .arg(theme::css(theme::colors::hairline()), theme::css(theme::colors::insetGround())));
    addButton->setIcon(theme::icon(addIcon, Qt::white, 20));
    addButton->setCursor(Qt::PointingHandCursor);
    // One above the other at the trailing corner (the left, right to left), the print button on top.
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // Both buttons hug the same edge of the column, so the narrow print button sits over the end
    // of the wider add button instead of being centred.
    column->addWidget(printButton, 0, Qt::AlignRight);
    column->addWidget(addButton, 0, Qt::AlignRight);
    auto* corner = new QHBoxLayout;
    // The stretch before the column pushes it to the end of the row; a right-to-left layout
    // reverses the row, so that end is the left.
    corner->addStretch();
    corner->addLayout(column);
    layout->addLayout(corner);
}

RecordTabFrame buildRecordTabFrame(QWidget* tab, const QString& addText, const QString& addIcon,
                                   const QString& addObjectName, const QColor& accent, const QString& records) {
    RecordTabFrame f;
    auto* layout = new QVBoxLayout(tab);
    f.filter = new DateFilterBar(tab);
    layout->addWidget(f.filter);
    f.failure = new LoadFailureBar(records, tab);
    layout->addWidget(f.failure);
    f.body = new QStackedWidget(tab);
    // Page 0: a range of 0..0 turns the progress bar into an indeterminate busy indicator.
    auto* spinner = new QProgressBar(f.body);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(240);
    f.body->addWidget(spinner);
    // The model is parented to the tab and not to the view, so its lifetime follows the tab.
    f.model = new RecordCardModel(tab);
    f.list = new RecordCardList(f.body);
    f.list->setModel(f.model);
    // The list is page 1 and the empty text below is page 2; keepShownCards depends on these
    // indices.
    f.body->addWidget(f.list);
    f.emptyText = new QLabel(f.body);
    f.emptyText->setObjectName(QStringLiteral("emptyText"));
    f.emptyText->setAlignment(Qt::AlignCenter);
    f.body->addWidget(f.emptyText);
    // Stretch factor 1 gives the body all the spare height, leaving the filter, the failure bar
    // and the buttons at their natural sizes.
    layout->addWidget(f.body, 1);

    f.printButton = new QPushButton(tab);
    f.printButton->setObjectName(QStringLiteral("printButton"));
    f.addButton = new QPushButton(addText, tab);
    f.addButton->setObjectName(addObjectName);
    placeRecordTabButtons(layout, f.printButton, f.addButton, addIcon);
    // The add button is painted with the initial accent here; followBrandingAccent repaints it
    // later.
    paintAccent(f.addButton, accent);
    return f;
}

void keepShownCards(QStackedWidget* body, QLabel* emptyText, const RecordCardModel* model) {
    // The empty text is cleared so that after a failed read an empty model shows a blank page 2
    // and no "nothing found" message. For example, 0 rows gives a blank page 2, and 3 rows gives
    // page 1 with the old cards.
    emptyText->clear();
    body->setCurrentIndex(model->rowCount() > 0 ? 1 : 2);
}

bool showReadFailure(const RecordTabFrame& tab, const std::optional<QString>& listFailure,
                     const std::optional<QString>& detailsFailure, bool detailsHeld) {
    // A list failure always wins. Otherwise the details failure shows only when detailsHeld is
    // false. For example, with the list read fine, the details failed and detailsHeld true, the
    // bar is cleared and false is returned.
    tab.failure->setFailure(listFailure ? listFailure : detailsHeld ? std::nullopt : detailsFailure);
    if (!tab.failure->hasFailure())
        return false;
    // On a failure the body moves off the spinner to the old cards or a blank page, and true tells
    // the caller that the page is already chosen.
    keepShownCards(tab.body, tab.emptyText, tab.model);
    return true;
}

void connectRecordTab(QWidget* tab, const RecordTabFrame& frame, const SubstitutionInputs& ctx,
                      const RecordTabHooks& hooks) {
    // Each hook is copied into its own lambda, so the connections keep working after `hooks`
    // itself is gone.
    QObject::connect(frame.failure, &LoadFailureBar::retryRequested, tab, [retry = hooks.retry] { retry(); });
    QObject::connect(frame.filter, &DateFilterBar::dateChanged, tab, [rebuild = hooks.rebuild] { rebuild(); });
    QObject::connect(frame.printButton, &QPushButton::clicked, tab, [print = hooks.print] { print(); });
    QObject::connect(frame.addButton, &QPushButton::clicked, tab, [add = hooks.add] { add(); });
    QObject::connect(frame.list, &RecordCardList::menuRequested, tab, hooks.menu);
    SubstitutionsProvider* records = ctx.substitutions;
    // Every records change rebuilds the cards, but the cache is refreshed only once the provider
    // is no longer loading. Notifications that arrive during a load therefore only redraw.
    QObject::connect(records, &ChangeNotifier::changed, tab,
                     [records, rebuild = hooks.rebuild, refresh = hooks.refreshCache] {
                         rebuild();
                         if (!records->isLoading())
                             refresh();
                     });
    // A change of the teachers or classes only rebuilds, with no cache refresh.
    QObject::connect(ctx.teachers, &ChangeNotifier::changed, tab, hooks.rebuild);
    QObject::connect(ctx.classes, &ChangeNotifier::changed, tab, hooks.rebuild);
}

void followBrandingAccent(QWidget* tab, const SubstitutionInputs& ctx, const QString& schoolId,
                          QPushButton* addButton, QColor* accent) {
    // The lambda writes through the `accent` pointer, so the colour it points to must live as long
    // as the branding load can call apply.
    const std::function<void(QColor)> apply = [addButton, accent](QColor color) {
        *accent = color;
        paintAccent(addButton, color);
    };
    loadBrandingColor(tab, *ctx.school, schoolId, apply);
}

namespace {

// Draws the menu's entry named `text` in red, as a destructive entry reads; the rest as the style does.
class RedEntryStyle : public QProxyStyle {
public:
    // The proxy wraps a newly created Fusion style and owns it, as QProxyStyle does with a base
    // style that is passed in.
    explicit RedEntryStyle(QString text) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_text(std::move(text)) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Only an unselected entry is recoloured, so the highlighted entry keeps the style's
        // selection colours. Entries are matched by text alone, so any entry with the same text
        // turns red.
        if (element == CE_MenuItem && item && item->text == m_text && !(item->state & State_Selected)) {
            QStyleOptionMenuItem red(*item);
            // The same red goes into the three roles that a menu item's text may be drawn with.
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                red.palette.setColor(role, kRed);
            QProxyStyle::drawControl(element, &red, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    static inline const QColor kRed{0xD3, 0x2F, 0x2F};
    QString m_text;
};

}  // namespace

QString cardClassLine(const Json& slot, const QHash<QString, QString>& classNames) {
    // knownClassNames drops class ids without a known name, so a slot whose classes are all
    // unknown reads "غير محدد".
    const QStringList names = substitutionlabels::knownClassNames(substitutionlabels::slotClassIds(slot), classNames);
    return names.isEmpty() ? textdir::isolated(QStringLiteral("غير محدد")) : textdir::isolatedList(names, QStringLiteral(", "));
}

// Cancelled is checked first. Any other status, including an empty one, that is not confirmed
// falls through to orange.
QColor recordStatusColor(const QString& status, const QColor& confirmed) {
    if (status == recordstatus::cancelled)
        return theme::grey500();
    if (status == recordstatus::confirmed)
        return confirmed;
    return theme::orange600();
}

QString execRecordMenu(QWidget* parent, const QString& status, bool canConfirm, const QPoint& pos) {
    QMenu menu(parent);
    const QString remove = QStringLiteral("حذف");
    // The style is parented to the stack-allocated menu, so it is deleted when the menu goes out
    // of scope at the end of this function.
    auto* style = new RedEntryStyle(remove);
    style->setParent(&menu);
    menu.setStyle(style);
    // A confirmed record gets no confirm entry and a cancelled one gets no cancel entry; delete is
    // always offered. For example, a pending record with canConfirm true gets confirm, cancel and
    // delete, and a cancelled record with canConfirm false gets only delete.
    if (canConfirm && status != recordstatus::confirmed)
        menu.addAction(theme::icon(QStringLiteral("check"), theme::green700(), 20), QStringLiteral("تأكيد"))
            ->setData(QStringLiteral("confirm"));
    if (status != recordstatus::cancelled)
        menu.addAction(theme::icon(QStringLiteral("cancel"), theme::grey600(), 20), QStringLiteral("إلغاء"))
            ->setData(QStringLiteral("cancel"));
    menu.addAction(theme::icon(QStringLiteral("delete"), theme::red700(), 20), remove)
        ->setData(QStringLiteral("delete"));
    // exec blocks in a nested event loop until the menu closes; each action's data holds the key
    // that is returned.
    const QAction* chosen = menu.exec(pos);
    // Escape or a click outside the menu yields no action, so the result is an empty string.
    return chosen ? chosen->data().toString() : QString();
}

