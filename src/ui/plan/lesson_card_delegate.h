#pragma once

#include "ui/widgets/branding_color.h"
#include "ui/widgets/card_grid_view.h"

#include <QColor>
#include <QList>
#include <QRect>

class LessonsPlanModel;

// One lesson's card of the study plan, as a grid card or a row: the selection box, the book and the weekly
// periods at its start, edit and delete at its end, the subject, the classes and the teacher.
class LessonCardDelegate : public CardDelegate {
public:
    LessonCardDelegate(const LessonsPlanModel* model, QObject* parent) : CardDelegate(parent), m_model(model) {}
    QColor accent = defaultAccentColor();

    void paintCard(QPainter* p, const QRect& rect, const QModelIndex& index, const CardPaintState& state) const override;
    QList<CardButton> buttons(const QRect& rect, const QModelIndex& index, bool rowMode) const override;
    // The selection box also takes a click just beside it.
    QString buttonAt(const QRect& rect, const QModelIndex&, const QPoint& pos, bool rowMode) const override;

    // Where a row card draws its three texts (subject, classes, teacher), each one line of `font` high.
    static QList<QRect> rowTextRects(const QRect& card, const QFont& font);
    // The height of a grid card at the view's font: its classes and teacher texts two whole lines each.
    static int gridCardHeight(const QFont& font);

private:
    const LessonsPlanModel* m_model;
};
