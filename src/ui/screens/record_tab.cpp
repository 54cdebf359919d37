/*
 * Builds and wires the common frame of a substitution-records tab: a date filter above a stacked
 * body (busy bar, card list, empty-state label), with print and add buttons below.
 * buildRecordTabFrame creates the widgets. connectRecordTab then ties the filter, the buttons, the
 * list's menu and the substitutions, teachers and classes providers to the caller's hooks, so it
 * must run after the frame is built. followBrandingAccent repaints the add button once the
 * school's colour arrives, execRecordMenu offers the actions for one record, and loadReportBasics
 * gathers the data a printed report needs.
 */
#include "ui/screens/record_tab.h"

#include "data/models/substitution_records.h"
#include "data/services/database_service.h"
#include "logic/subjects_provider.h"
#include "logic/classes_provider.h"
#include "logic/substitutions_provider.h"
#include "logic/teachers_provider.h"
#include "ui/utils/branding_color.h"
#include "ui/widgets/date_filter_bar.h"
#include "ui/widgets/record_card_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Replaces the button's whole style sheet, so any earlier styling on it is lost; the colour is
// written in as its #rrggbb name.
void paintAccent(QPushButton* button, const QColor& accent) {
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; padding: 8px 16px; border-radius: 16px; }")
            .arg(accent.name()));
}

}  // namespace

RecordTabFrame buildRecordTabFrame(QWidget* tab, const QString& addText, const QString& addObjectName,
                                   const QColor& accent) {
    RecordTabFrame f;
    auto* layout = new QVBoxLayout(tab);
    f.filter = new DateFilterBar(tab);
    layout->addWidget(f.filter);
    f.body = new QStackedWidget(tab);
    auto* spinner = new QProgressBar(f.body);
    // A range of 0 to 0 makes QProgressBar show an endless busy animation instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(240);
    // The order of the addWidget calls fixes the stack's page indexes: 0 is the busy bar, 1 the
    // card list and 2 the empty text.
    f.body->addWidget(spinner);
    // The model is parented to the tab, not to the list, so the tab owns it.
    f.model = new RecordCardModel(tab);
    f.list = new RecordCardList(f.body);
    f.list->setModel(f.model);
    f.body->addWidget(f.list);
    f.emptyText = new QLabel(f.body);
    f.emptyText->setObjectName(QStringLiteral("emptyText"));
    f.emptyText->setAlignment(Qt::AlignCenter);
    f.body->addWidget(f.emptyText);
    // A stretch factor of 1 gives the body all the spare height, so the filter and the button row
    // keep their natural sizes.
    layout->addWidget(f.body, 1);

    auto* actions = new QHBoxLayout;
    // The leading stretch pushes the print and add buttons to the far end of the row.
    actions->addStretch();
    f.printButton = new QPushButton(QStringLiteral("🖨"), tab);
    f.printButton->setObjectName(QStringLiteral("printButton"));
    f.printButton->setToolTip(QStringLiteral("طباعة"));
    f.addButton = new QPushButton(addText, tab);
    f.addButton->setObjectName(addObjectName);
    actions->addWidget(f.printButton);
    actions->addWidget(f.addButton);
    layout->addLayout(actions);
    // Painted with the starting accent; followBrandingAccent can repaint it later.
    paintAccent(f.addButton, accent);
    return f;
}

void connectRecordTab(QWidget* tab, const RecordTabFrame& frame, const SubstitutionsContext& ctx,
                      const RecordTabHooks& hooks) {
    // Each hook is copied into its lambda, so the connection keeps working after the hooks struct
    // is gone. With tab as the context object, all these connections are dropped when the tab is
    // destroyed.
    QObject::connect(frame.filter, &DateFilterBar::dateChanged, tab, [rebuild = hooks.rebuild] { rebuild(); });
    QObject::connect(frame.printButton, &QPushButton::clicked, tab, [print = hooks.print] { print(); });
    QObject::connect(frame.addButton, &QPushButton::clicked, tab, [add = hooks.add] { add(); });
    QObject::connect(frame.list, &RecordCardList::menuRequested, tab, hooks.menu);
    SubstitutionsProvider* records = ctx.substitutions;
    // Every change to the records redraws. refreshCache runs only once the provider has stopped
    // loading, so notifications that arrive during a fetch redraw without refreshing.
    QObject::connect(records, &ChangeNotifier::changed, tab,
                     [records, rebuild = hooks.rebuild, refresh = hooks.refreshCache] {
                         rebuild();
                         if (!records->isLoading())
                             refresh();
                     });
    // Teacher and class changes only redraw; they never refresh the cache.
    QObject::connect(ctx.teachers, &ChangeNotifier::changed, tab, hooks.rebuild);
    QObject::connect(ctx.classes, &ChangeNotifier::changed, tab, hooks.rebuild);
}

void followBrandingAccent(QWidget* tab, const SubstitutionsContext& ctx, const QString& schoolId,
                          QPushButton* addButton, QColor* accent) {
    // The lambda writes through accent and restyles addButton when the colour arrives, so both
    // pointers must stay valid until then.
    const std::function<void(QColor)> apply = [addButton, accent](QColor color) {
        *accent = color;
        paintAccent(addButton, color);
    };
    loadBrandingColor(tab, ctx.client, schoolId, apply);
}

// Runs a modal menu at pos and returns the key of the chosen action, "confirm", "cancel" or
// "delete", or an empty string when the menu is dismissed. Confirm appears only with canConfirm
// and a status other than confirmed, cancel only when the status is not cancelled, and delete
// always. For example, a cancelled record with canConfirm false offers only delete.
QString execRecordMenu(QWidget* parent, const QString& status, bool canConfirm, const QPoint& pos) {
    QMenu menu(parent);
    if (canConfirm && status != recordstatus::confirmed)
        menu.addAction(QStringLiteral("✔ تأكيد"))->setData(QStringLiteral("confirm"));
    if (status != recordstatus::cancelled)
        menu.addAction(QStringLiteral("⊘ إلغاء"))->setData(QStringLiteral("cancel"));
    menu.addAction(QStringLiteral("🗑 حذف"))->setData(QStringLiteral("delete"));
    const QAction* chosen = menu.exec(pos);
    return chosen ? chosen->data().toString() : QString();
}

// Fetches the school row, then fetches teachers, subjects and classes one after another, each only
// when that provider's list is still empty, so lists that are already loaded are reused. ctx and
// schoolId are taken by value so they stay valid across the suspensions.
QCoro::Task<School> loadReportBasics(SubstitutionsContext ctx, QString schoolId) {
    const DatabaseService db(*ctx.client);
    School school = co_await db.fetchSchoolData(schoolId);
    if (ctx.teachers->teachers().isEmpty())
        co_await ctx.teachers->fetchTeachers(schoolId);
    if (ctx.subjects->subjects().isEmpty())
        co_await ctx.subjects->fetchSubjects(schoolId);
    if (ctx.classes->classes().isEmpty())
        co_await ctx.classes->fetchClasses(schoolId);
    co_return school;
}
