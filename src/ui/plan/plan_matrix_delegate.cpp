#include "ui/plan/plan_matrix_delegate.h"

#include "ui/plan/plan_matrix_model.h"
#include "ui/theme/theme.h"

#include <QPainter>

void PlanMatrixDelegate::drawName(QPainter* p, const QRect& r, const QString& text, bool mayWrap) {
    p->save();
    p->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    const QFont font = p->font();
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(text) <= r.width()) {
        p->drawText(r, Qt::AlignCenter, text);
        p->restore();
        return;
    }
    if (mayWrap) {
        // Two lines at the box's font, or else at a slightly smaller one.
        QFont smaller = font;
        smaller.setPointSizeF(font.pointSizeF() * 0.85);
        for (const QFont& f : {font, smaller}) {
            const QRect need = QFontMetrics(f).boundingRect(r, Qt::AlignCenter | Qt::TextWordWrap, text);
            if (need.height() <= r.height() && need.width() <= r.width()) {
                p->setFont(f);
                p->drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
                p->restore();
                return;
            }
        }
    }
    p->drawText(r, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, r.width()));
    p->restore();
}

void PlanMatrixDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintCell(p, option, index);
    // The keyboard's current cell, while the table has the focus.
    if (option.state & QStyle::State_HasFocus)
        theme::paintFocusRect(p, QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5));
}

void PlanMatrixDelegate::paintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const PlanMatrixModel*>(index.model());
    const Lesson* lesson = model->lessonAt(index);
    const QRect r = option.rect;
    p->save();
    QColor ground = Qt::white;
    if (lesson)
        ground = lesson->teacherId ? QColor(0xE8, 0xF5, 0xE9) : theme::orange50();
    p->fillRect(r, ground);
    // The grid line on whole pixels: antialiased, a one-pixel outline went through the path stroker in every
    // cell (most of a viewport's paint) and smeared the line over two pixels of half its colour.
    p->setPen(theme::grey300());
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->setRenderHint(QPainter::Antialiasing);
    if (!lesson) {
        const QRect icon(r.center() - QPoint(11, 11), QSize(22, 22));
        p->drawPixmap(icon, theme::iconPixmap(QStringLiteral("add_circle"), theme::grey400(), 22, p->device()->devicePixelRatioF()));
        if (theme::iconPath(QStringLiteral("add_circle")).isEmpty()) {
            p->setPen(QPen(theme::grey400(), 1.5));
            p->drawEllipse(icon);
            p->drawLine(icon.center() - QPoint(5, 0), icon.center() + QPoint(5, 0));
            p->drawLine(icon.center() - QPoint(0, 5), icon.center() + QPoint(0, 5));
        }
        p->restore();
        return;
    }
    QFont f = option.font;
    f.setBold(true);
    p->setFont(f);
    p->setPen(QColor(0x1A, 0x1C, 0x22));
    const QFontMetrics fm(f);
    QFont small = option.font;
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    const QFontMetrics sm(small);
    // The name and the badge as one block centred in the cell, the badge's lower edge clear of the grid
    // line: the interface font's lines are tall, so fixed offsets from the top ran past the cell.
    constexpr int kGap = 2;
    const int badgeHeight = sm.height();
    const int block = fm.height() + kGap + badgeHeight;
    const int top = r.top() + std::max(1, (r.height() - block) / 2);
    const QRect nameRect(r.left() + 6, top, r.width() - 12, fm.height());
    drawName(p, nameRect, index.data().toString(), false);
    p->setFont(small);
    const QString badge = QString::number(lesson->weeklyLessons) + QStringLiteral(" حصص");
    const int w = sm.horizontalAdvance(badge) + 14;
    const QRect badgeRect(r.center().x() - w / 2, std::min(nameRect.bottom() + 1 + kGap, r.bottom() - 2 - badgeHeight), w,
                          badgeHeight);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x37, 0x47, 0x4F));
    p->drawRoundedRect(badgeRect, 8, 8);
    p->setPen(Qt::white);
    p->drawText(badgeRect, Qt::AlignCenter, badge);
    p->restore();
}
