#pragma once

#include "ui/substitutions/substitution_inputs.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QColor>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class DateFilterBar;
class LoadFailureBar;
class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;
class RecordCardList;
class RecordCardModel;

// The frame the dated record tabs (substitutes, swaps) share: a date filter and the failure of the last
// read above a stack of spinner (0), card list (1) and empty text (2), and the print and add buttons below.
// Every widget belongs to the tab.
struct RecordTabFrame {
    DateFilterBar* filter = nullptr;
    LoadFailureBar* failure = nullptr;
    QStackedWidget* body = nullptr;
    RecordCardList* list = nullptr;
    RecordCardModel* model = nullptr;
    QLabel* emptyText = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* addButton = nullptr;
};

// Lays the frame out in `tab`; the add button shows `addText` after the icon `addIcon`, is named
// `addObjectName` and wears `accent`; the failure bar names `records` ("حالات الاحتياط").
RecordTabFrame buildRecordTabFrame(QWidget* tab, const QString& addText, const QString& addIcon,
                                   const QString& addObjectName, const QColor& accent, const QString& records);

// After a failed read: the cards stay as they were (nothing in place of none), and the failure bar says why.
void keepShownCards(QStackedWidget* body, QLabel* emptyText, const RecordCardModel* model);
// A dated tab's failure bar after a rebuild: the list's failure, else, while the details held are not the
// cards' own, the details' failure. On a failure the cards stay (keepShownCards); true then.
bool showReadFailure(const RecordTabFrame& tab, const std::optional<QString>& listFailure,
                     const std::optional<QString>& detailsFailure, bool detailsHeld);

// The tabs' two floating buttons at the bottom of `layout`: the round print button (printer icon) above
// the wide add button (white `addIcon` before its text), at the trailing corner.
void placeRecordTabButtons(QBoxLayout* layout, QPushButton* printButton, QPushButton* addButton, const QString& addIcon);

// What the frame's widgets and the shared providers call back into.
struct RecordTabHooks {
    std::function<void()> rebuild;
    std::function<void()> refreshCache;
    std::function<void()> print;
    std::function<void()> add;
    std::function<void(const QString& id, const QPoint& pos)> menu;
    std::function<void()> retry;  // the failure bar's "إعادة المحاولة"
};

// A new date, the buttons and the card menu go to their hooks; a change of the records redraws and, once
// they are loaded, refreshes the cache; a change of the teachers or classes redraws.
void connectRecordTab(QWidget* tab, const RecordTabFrame& frame, const SubstitutionInputs& ctx,
                      const RecordTabHooks& hooks);

// Follows the school's branding colour: stores it in `accent` and repaints the add button.
void followBrandingAccent(QWidget* tab, const SubstitutionInputs& ctx, const QString& schoolId,
                          QPushButton* addButton, QColor* accent);

// A card's class line for a slot row: the known classes' names as one list (textdir::isolatedList, as
// every class list of the substitutions is shown), "غير محدد" when none is known.
QString cardClassLine(const Json& slot, const QHash<QString, QString>& classNames);

// The colour of a card's status: grey when cancelled, `confirmed` when confirmed, orange otherwise.
QColor recordStatusColor(const QString& status, const QColor& confirmed);

// The card menu of a record with a status: confirm (when `canConfirm` and not confirmed yet), cancel
// (unless cancelled) and delete. The chosen action's key ("confirm", "cancel", "delete"), "" when none.
QString execRecordMenu(QWidget* parent, const QString& status, bool canConfirm, const QPoint& pos);
