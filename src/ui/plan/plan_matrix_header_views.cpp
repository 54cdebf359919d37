#include "ui/plan/plan_matrix_header_views.h"

#include "ui/plan/plan_matrix_delegate.h"
#include "ui/plan/plan_matrix_model.h"
#include "ui/theme/theme.h"

#include <QPainter>

void ClassHeaderView::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    p->save();
    p->fillRect(rect, QColor(0xF5, 0xF7, 0xFA));
    p->setPen(theme::grey300());
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    const QString name = model()->headerData(logicalIndex, Qt::Vertical, Qt::DisplayRole).toString();
    const QString total = model()->headerData(logicalIndex, Qt::Vertical, PlanMatrixModel::ClassTotalRole).toString();
    QFont f = font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(QColor(0x1A, 0x1C, 0x22));
    PlanMatrixDelegate::drawName(p, rect.adjusted(6, 8, -6, -rect.height() / 2), name, false);
    QFont small = font();
    p->setFont(small);
    p->setPen(QColor(0x5F, 0x63, 0x68));
    p->drawText(rect.adjusted(6, rect.height() / 2, -6, -6), Qt::AlignCenter, total);
    p->restore();
}

void SubjectHeaderView::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    p->save();
    p->fillRect(rect, QColor(0xF5, 0xF7, 0xFA));
    p->setPen(theme::grey300());
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    QFont f = font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(QColor(0x1A, 0x1C, 0x22));
    PlanMatrixDelegate::drawName(p, rect.adjusted(4, 2, -4, -2), model()->headerData(logicalIndex, Qt::Horizontal).toString(), true);
    p->restore();
}
