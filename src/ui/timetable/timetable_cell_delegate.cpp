/*
 * Paints each cell of a timetable grid by picking one of three painters from the model data: a row
 * head (filter toggle, name, subject line, menu dots), a quota number, or a period cell that is a
 * placed block, a locked slot or an empty slot. Blocks lay out their class names through
 * fitClassNames, which first steps the font size down, then tries wrapping at blanks, then elides
 * at the smallest size, and caches each result by names and area. classArea and the static hit
 * rectangles repeat the paint geometry, so the tooltip and the grid view's tap handling line up
 * with what is drawn. helpEvent recomputes the same fit to decide whether the full names belong in
 * the tooltip.
 */
#include "ui/timetable/timetable_cell_delegate.h"

#include "ui/timetable/timetable_cell.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

namespace {

// Pen width of the thin grey separator drawn along the bottom of head, quota and period cells.
constexpr qreal kGreyLine = 0.5;

// Draws a 15 px filled circle around `center` with a white 12 px icon in an 11 px square on the
// same centre. For example, centre (108, 58) gives the icon rect (103, 53, 11, 11). save/restore
// leaves the caller's pen and brush as they were.
void drawBadge(QPainter* p, const QPointF& center, const QColor& fill, const QString& icon) {
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawEllipse(center, 7.5, 7.5);
    theme::icon(icon, Qt::white, 12).paint(p, QRect(int(center.x()) - 5, int(center.y()) - 5, 11, 11));
    p->restore();
}

}  // namespace

TimetableCellDelegate::TimetableCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Example: a left-to-right cell at (100, 50) gives the centre (108, 58) and a 21 px square from
// (98, 48) to (118, 68). A tap a few pixels outside the 15 px circle still counts. paintCell uses
// the same centre for the lock badge.
QRect TimetableCellDelegate::slotLockBadgeRect(const QRect& r, bool rtl) {
    // The badge is drawn 7.5 around a point 8 in from the top and start corner; the tap area is wider.
    const QPoint center = rtl ? QPoint(r.right() - 8, r.top() + 8) : QPoint(r.left() + 8, r.top() + 8);
    return QRect(center - QPoint(10, 10), QSize(21, 21));
}

// Example: with r.left() 0 the area is x 0..29 and the toggle is painted at 6..25. Right to left
// with r.right() 199, the area is 170..199 and the toggle sits at 173..192, inside it.
QRect TimetableCellDelegate::headFilterRect(const QRect& r, bool rtl) {
    // The 20 px toggle 6 in from the start side; the answering area takes the side's first 30 px.
    return rtl ? QRect(r.right() - 29, r.top(), 30, r.height()) : QRect(r.left(), r.top(), 30, r.height());
}

// Mirrors headFilterRect on the end side. Left to right, the dots' 20 px box at r.right()-24 lies
// inside the last 30 px.
QRect TimetableCellDelegate::headMenuRect(const QRect& r, bool rtl) {
    // The dots 4 in from the end side; the answering area takes the side's last 30 px.
    return rtl ? QRect(r.left(), r.top(), 30, r.height()) : QRect(r.right() - 29, r.top(), 30, r.height());
}

// The pixel size is clamped to at least 6, so a zero or negative request still yields a drawable
// font.
QFont TimetableCellDelegate::classFont(int pixelSize) {
    QFont f(theme::classNameFamily());
    f.setWeight(QFont::ExtraBold);
    f.setPixelSize(std::max(6, pixelSize));
    return f;
}

// Starts from the application font, so the family follows the app and only weight and size are
// fixed here.
QFont TimetableCellDelegate::titleFont() {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(13);
    return f;
}

// Every row asks for 60 px whatever its content; the width is just the option's rect.
QSize TimetableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(index);
    return QSize(option.rect.width(), 60);
}

// Dispatch order matters: an index whose head role converts to TimetableRowHead is a head even if
// it has a quota, any valid quota value comes next, and everything else is a period cell. The
// outer save/restore undoes the antialiasing hint and whatever pen, brush or font the sub-painters
// left behind.
void TimetableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool rtl = option.direction == Qt::RightToLeft;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(TimetableRowHeadRole).canConvert<TimetableRowHead>())
        paintHead(painter, option.rect, index, rtl);
    else if (index.data(TimetableQuotaRole).isValid())
        paintQuota(painter, option.rect, index);
    else
        paintCell(painter, option.rect, index, rtl);
    // The keyboard's current row head, while the grid has the focus.
    if (option.state & QStyle::State_HasFocus)
        theme::paintFocusRect(painter, QRectF(option.rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

void TimetableCellDelegate::paintHead(QPainter* p, const QRect& r, const QModelIndex& index, bool rtl) const {
    const auto head = index.data(TimetableRowHeadRole).value<TimetableRowHead>();
    // The fill is a fixed colour when head.highlighted is set, otherwise theme grey100.
    p->fillRect(r, head.highlighted ? QColor(0xFF, 0xF5, 0x9D) : theme::grey100());
    p->setPen(QPen(theme::grey400(), 1));
    // The border on the end side: the right edge left to right, the left edge right to left.
    const int endX = rtl ? r.left() : r.right();
    p->drawLine(endX, r.top(), endX, r.bottom());
    // From the start side: the filter toggle, the name and subject, the menu dots at the end side.
    const int toggle = 20;
    // A 20 px square, vertically centred, 6 px in from the start edge. Example: r from y 0 to 59
    // has centre y 29, so the toggle's top is 19.
    const QRect toggleRect = rtl ? QRect(r.right() - 6 - toggle, r.center().y() - toggle / 2, toggle, toggle)
                                 : QRect(r.left() + 6, r.center().y() - toggle / 2, toggle, toggle);
    theme::icon(head.filterOn ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                head.filterOn ? theme::blue600() : theme::grey500(), toggle)
        .paint(p, toggleRect);
    const QRect menuRect = rtl ? QRect(r.left() + 4, r.center().y() - 10, 20, 20)
                               : QRect(r.right() - 24, r.center().y() - 10, 20, 20);
    // The dots take theme red700 when the teacher's timetable is locked. The brush copies the pen
    // colour so the dots are filled.
    p->setPen(head.timetableLocked ? theme::red700() : QColor(0x42, 0x42, 0x42));
    p->setBrush(p->pen().color());
    // Three dots of radius 1.6 at the menu box's centre and 5 px above and below it.
    for (int i = -1; i <= 1; ++i)
        p->drawEllipse(QPointF(menuRect.center().x(), menuRect.center().y() + i * 5), 1.6, 1.6);
    // The text runs between toggle and dots, 6 px after the toggle and 4 to 5 px before the menu
    // box, inset 6 px top and bottom. Example, left to right with r x 0..199: toggle 6..25, menu
    // 175..194, text from x 31 with width 175 - 25 - 10 = 140.
    const QRect text = rtl ? QRect(menuRect.right() + 4, r.top() + 6, toggleRect.left() - menuRect.right() - 10, r.height() - 12)
                           : QRect(toggleRect.right() + 6, r.top() + 6, menuRect.left() - toggleRect.right() - 10, r.height() - 12);
    QFont name = p->font();
    name.setBold(true);
    p->setFont(name);
    p->setPen(theme::grey900());
    const int align = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const QFontMetrics nm(name);
    // Without a subject line the name takes the whole text height and is centred vertically. With
    // one, the name sits 2 px below the top and is one line high, leaving room under it.
    const QRect nameRect(text.left(), head.subjectLine.isEmpty() ? text.top() : text.top() + 2, text.width(),
                         head.subjectLine.isEmpty() ? text.height() : nm.height());
    p->drawText(nameRect, align | (head.subjectLine.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop),
                nm.elidedText(textdir::isolated(head.name), Qt::ElideRight, text.width()));
    if (!head.subjectLine.isEmpty()) {
        QFont small = p->font();
        small.setBold(false);
        // The subject font is 80% of the name font's point size, with a floor of 6.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
        p->setFont(small);
        p->setPen(theme::blue600());
        // The subject line starts 2 px under the name's bottom and is elided to the same width.
        p->drawText(QRect(text.left(), nameRect.bottom() + 2, text.width(), QFontMetrics(small).height()), align,
                    QFontMetrics(small).elidedText(textdir::isolated(head.subjectLine), Qt::ElideRight, text.width()));
    }
    p->setPen(QPen(theme::grey400(), kGreyLine));
    p->drawLine(r.bottomLeft(), r.bottomRight());
}

void TimetableCellDelegate::paintQuota(QPainter* p, const QRect& r, const QModelIndex& index) const {
    // The quota cell takes the row tint when its row is highlighted, otherwise a fixed light fill.
    p->fillRect(r, index.data(TimetableRowTintRole).toBool() ? rowTint() : QColor(0xFA, 0xFA, 0xFA));
    const QColor color = index.data(Qt::ForegroundRole).value<QColor>();
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    // The model's ForegroundRole colour when it gives a valid one, otherwise black.
    p->setPen(color.isValid() ? color : Qt::black);
    // The value goes through toInt, so a valid but non-numeric quota draws 0.
    p->drawText(r, Qt::AlignCenter, QString::number(index.data(TimetableQuotaRole).toInt()));
    p->setPen(QPen(theme::grey400(), kGreyLine));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    // Besides the bottom separator, a line on the cell's left edge, whatever the text direction.
    p->drawLine(r.topLeft(), r.bottomLeft());
}

TimetableCellDelegate::ClassNames TimetableCellDelegate::fitClassNames(const QStringList& names, QSize area) const {
    // The key joins the names with the ASCII unit separator and appends the area. For example,
    // ["9.A", "9.B"] in 80x30 keys as 9.A␟9.B|80x30, so the same names in a resized column make a
    // new entry.
    const QString key = names.join(QChar(0x1F)) + QLatin1Char('|') + QString::number(area.width()) + QLatin1Char('x') +
                        QString::number(area.height());
    if (const auto it = m_fitCache.constFind(key); it != m_fitCache.constEnd())
        return *it;
    // Each name isolated, so that "9.A" or "Grade 11 (Sci.)" reads as typed on its line.
    QStringList shown;
    for (const QString& n : names)
        shown << textdir::isolated(n);
    ClassNames fit;
    fit.text = shown.join(QLatin1Char('\n'));
    const QRect room(0, 0, area.width(), area.height());
    // boundingRect lays out the multi-line text centred in the room; it fits only when both width
    // and height stay within the area.
    const auto fits = [&](const QFontMetrics& fm, const QString& text) {
        const QRect need = fm.boundingRect(room, Qt::AlignCenter, text);
        return need.width() <= area.width() && need.height() <= area.height();
    };
    // The names broken onto more lines at their blanks only (never inside "10-B"), each line as full as the
    // width allows; empty when a word alone is wider than the room.
    const auto wrappedAtBlanks = [&](const QFontMetrics& fm) {
        QStringList lines;
        for (const QString& name : names) {
            QString current;
            // Split on single blanks with empty parts skipped, so repeated blanks produce no empty
            // words.
            for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString longer = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
                if (fm.horizontalAdvance(longer) <= area.width()) {
                    current = longer;
                    continue;
                }
                // Failure returns an empty string from the whole lambda. That happens when a word
                // is too wide to be added to an empty line, or too wide to start a new line of its
                // own.
                if (current.isEmpty() || fm.horizontalAdvance(word) > area.width())
                    return QString();
                // Otherwise the current line is closed and the word starts the next one. The lines
                // are greedy: each takes as many words as fit.
                lines << textdir::isolated(current);
                current = word;
            }
            // A name's last line is always pushed, so each name starts on a fresh line.
            lines << textdir::isolated(current);
        }
        return lines.join(QLatin1Char('\n'));
    };
    // Each name on its one line at the largest size that holds it; only when none does, broken at blanks.
    bool found = false;
    // The first pass counts down from kClassMaxPixels and stops at the first size where the
    // one-line-per-name text fits, leaving pixelSize there. If nothing fits, pixelSize ends at
    // kClassMinPixels. Example: names that first fit at 11 px are tried at 14, 13, 12 and 11.
    for (int px = kClassMaxPixels; px >= kClassMinPixels && !found; --px) {
        fit.pixelSize = px;
        found = fits(QFontMetrics(classFont(px)), fit.text);
    }
    // Runs only when the first pass failed. It tries the blank-wrapped text at each size from the
    // largest down and keeps the first that both wraps and fits.
    for (int px = kClassMaxPixels; px >= kClassMinPixels && !found; --px) {
        const QFontMetrics fm(classFont(px));
        if (const QString wrapped = wrappedAtBlanks(fm); !wrapped.isEmpty() && fits(fm, wrapped)) {
            fit.pixelSize = px;
            fit.text = wrapped;
            found = true;
        }
    }
    if (!found) {
        fit.pixelSize = kClassMinPixels;
        fit.shortened = true;
        const QFontMetrics fm(classFont(kClassMinPixels));
        // The names that get a line: their count, limited by how many line spacings fit the
        // height, and never fewer than 1. Example: 5 names, height 30, line spacing 10 gives 3
        // lines.
        const int lines = std::max(1, std::min(int(names.size()), area.height() / std::max(1, fm.lineSpacing())));
        QStringList drawn;
        for (int i = 0; i < lines; ++i) {
            // The last line that has room says that names follow when some are left out.
            const QString name = i == lines - 1 && lines < names.size() ? names.at(i) + QStringLiteral(" …") : names.at(i);
            drawn << textdir::isolated(fm.elidedText(name, Qt::ElideRight, area.width()));
        }
        fit.text = drawn.join(QLatin1Char('\n'));
    }
    // The whole cache is cleared once it exceeds 8192 entries, and the new result is inserted
    // afterwards.
    if (m_fitCache.size() > 8192)  // column widths change with the window: keep the cache bounded
        m_fitCache.clear();
    m_fitCache.insert(key, fit);
    return fit;
}

QRect TimetableCellDelegate::classArea(const QRect& r, const QString& title, int lines, bool topBadges) {
    // Net inset of 3 px on each side: 1 px for the block's frame, then 2 px of padding.
    QRect area = QRectF(r).adjusted(1, 1, -1, -1).toRect().adjusted(2, 2, -2, -2);
    // The badges' circles reach 15.5 px down from the cell's top.
    if (topBadges)
        area.setTop(std::max(area.top(), r.top() + 16));
    // The title's height plus 16 px per name line is centred in the area, and the names start
    // under the title. Example, assuming a 16 px title height: a 100x60 cell at (0,0) gives an
    // area 3..56, 54 px high. With 2 lines, (54 - 16 - 32) / 2 = 3, the title starts at 6, and the
    // names' area is y 22..56 (35 px), below the 36 px cap.
    if (!title.isEmpty()) {
        const QFontMetrics tm(titleFont());
        const int namesHeight = lines * 16;
        const int top = area.top() + std::max(0, (area.height() - tm.height() - namesHeight) / 2);
        area.setTop(top + tm.height());
        if (lines > 0)
            area.setHeight(std::min(area.height(), namesHeight + 4));
    }
    return area;
}

bool TimetableCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    // A cell's hint holds stored texts (class names, a lock's reason): shown as plain text, never taken
    // for markup.
    if (event && event->type() == QEvent::ToolTip) {
        QStringList lines;
        const auto cell = index.data(TimetableCellRole).value<TimetableCell>();
        // The names are added only when the fit that paintCell would use for this same area
        // reports shortened. Because fitClassNames caches its results, this normally costs a
        // lookup.
        if (index.data(TimetableCellRole).canConvert<TimetableCell>() && cell.content == TimetableCell::Content::Block &&
            !cell.classNames.isEmpty() &&
            fitClassNames(cell.classNames, classArea(option.rect, cell.title, int(cell.classNames.size()), cell.partnerView || cell.slotLocked).size()).shortened)
            lines << textdir::isolatedList(cell.classNames, QStringLiteral("\n"));
        // The model's own ToolTipRole text follows the names. Both are joined by newlines and
        // passed through textdir::plainToolTip.
        if (const QString own = index.data(Qt::ToolTipRole).toString(); !own.isEmpty())
            lines << own;
        if (!lines.isEmpty()) {
            QToolTip::showText(event->globalPos(), textdir::plainToolTip(lines.join(QLatin1Char('\n'))), view, option.rect);
            return true;
        }
    }
    // Events that are not tooltips, or tooltips with nothing to show, go to the base delegate.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TimetableCellDelegate::paintCell(QPainter* p, const QRect& r, const QModelIndex& index, bool rtl) const {
    const auto cell = index.data(TimetableCellRole).value<TimetableCell>();
    // The highlighted teacher's row lies pale yellow under every other colour.
    if (index.data(TimetableRowTintRole).toBool())
        p->fillRect(r, rowTint());
    if (cell.background.isValid())
        p->fillRect(r, cell.background);
    switch (cell.content) {
    case TimetableCell::Content::Block: {
        const QRectF block = QRectF(r).adjusted(1, 1, -1, -1);
        p->save();
        // setOpacity replaces the value rather than multiplying it, so the last flag that applies
        // wins: dragSource 0.3, then keptAside 0.75, then partnerView 0.7.
        if (cell.partnerView)
            p->setOpacity(0.7);
        if (cell.keptAside)
            p->setOpacity(0.75);
        if (cell.dragSource)
            p->setOpacity(0.3);
        QPainterPath path;
        path.addRoundedRect(block, 2, 2);
        // A fixed fallback colour is used when the block has no valid colour.
        p->fillPath(path, cell.blockColor.isValid() ? cell.blockColor : QColor(0x99, 0x99, 0x99));
        if (cell.slotLocked || cell.justPlaced) {
            // When both flags are set, the slot-lock colour takes precedence over the just-placed
            // one.
            p->setPen(QPen(cell.slotLocked ? theme::orange600() : QColor(0x8E, 0x24, 0xAA), 2));
            p->drawPath(path);
        }
        if (cell.keptAside) {
            // Kept aside: a dashed orange frame, like the warning the load gave.
            p->setPen(QPen(theme::orange800(), 2, Qt::DashLine));
            p->drawPath(path);
        }
        // Class names one per line, scaled down until they fit; shortened at their end, never cut at both ends.
        const int lines = int(cell.classNames.size());
        // Only the partner and lock badges sit in the top corners; the kept-aside badge is at the
        // bottom, so it does not push the names down.
        const QRect area = classArea(r, cell.title, lines, cell.partnerView || cell.slotLocked);
        if (!cell.title.isEmpty()) {
            // The title on one line above the names, elided.
            const QFont tf = titleFont();
            const QFontMetrics tm(tf);
            p->setFont(tf);
            p->setPen(Qt::white);
            // Isolated, so that a Latin subject that starts with a digit ("1. nyelv") keeps its order.
            p->drawText(QRect(area.left(), area.top() - tm.height(), area.width(), tm.height()), Qt::AlignCenter,
                        tm.elidedText(textdir::isolated(cell.title), Qt::ElideRight, area.width()));
        }
        if (lines > 0) {
            const ClassNames fit = fitClassNames(cell.classNames, area.size());
            p->setFont(classFont(fit.pixelSize));
            p->setPen(Qt::white);
            p->drawText(area, Qt::AlignCenter, fit.text);
        }
        // The restore comes before the badges, so they are drawn at full opacity even on a faded
        // block.
        p->restore();
        // Lock at the start-top corner (the centre slotLockBadgeRect tests), partner at the
        // end-top, kept-aside at the end-bottom.
        if (cell.slotLocked)
            drawBadge(p, rtl ? QPointF(r.right() - 8, r.top() + 8) : QPointF(r.left() + 8, r.top() + 8),
                      theme::orange600(), QStringLiteral("lock"));
        if (cell.partnerView)
            drawBadge(p, rtl ? QPointF(r.left() + 8, r.top() + 8) : QPointF(r.right() - 8, r.top() + 8),
                      theme::blue600(), QStringLiteral("group"));
        if (cell.keptAside)
            drawBadge(p, rtl ? QPointF(r.left() + 8, r.bottom() - 8) : QPointF(r.right() - 8, r.bottom() - 8),
                      theme::orange800(), QStringLiteral("warning"));
        break;
    }
    case TimetableCell::Content::Locked: {
        const QColor grey(0x75, 0x75, 0x75);
        // The reason is drawn only when it is present, non-empty and knownTeacher is set. The icon
        // then moves 6 px up to make room. Example: centre y 29 puts the icon's top at 15 instead
        // of 21.
        const bool withReason = cell.lockReason && !cell.lockReason->isEmpty() && cell.knownTeacher;
        const QRect iconRect(r.center().x() - 8, withReason ? r.center().y() - 14 : r.center().y() - 8, 16, 16);
        theme::icon(QStringLiteral("block"), grey, 16).paint(p, iconRect);
        if (withReason) {
            QFont f = p->font();
            f.setPixelSize(8);
            p->setFont(f);
            p->setPen(grey);
            const QRect text(r.left() + 2, iconRect.bottom() + 2, r.width() - 4, QFontMetrics(f).height());
            p->drawText(text, Qt::AlignCenter,
                        QFontMetrics(f).elidedText(textdir::isolated(*cell.lockReason), Qt::ElideRight, text.width()));
        }
        break;
    }
    case TimetableCell::Content::Empty:
        // A free slot shows its period number in bold 10 px in the start-top corner, with the day
        // name at 7 px in the same 38 px box 12 px lower.
        if (cell.markedFree) {
            QFont f = p->font();
            f.setBold(true);
            f.setPixelSize(10);
            p->setFont(f);
            p->setPen(theme::green800());
            const QRect corner = rtl ? QRect(r.right() - 40, r.top() + 2, 38, 12) : QRect(r.left() + 2, r.top() + 2, 38, 12);
            p->drawText(corner, Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, QString::number(cell.periodNumber));
            f.setBold(false);
            f.setPixelSize(7);
            p->setFont(f);
            p->drawText(corner.translated(0, 12), Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, cell.dayName);
        }
        break;
    }
    // Drawn over any content type: a 2 px frame inset 1 px and an 18 px swap icon at the centre.
    if (cell.carryFrame) {
        p->setPen(QPen(theme::colors::carryFrame(), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        theme::icon(QStringLiteral("swap_horiz"), theme::colors::carryFrame(), 18)
            .paint(p, QRect(r.center().x() - 9, r.center().y() - 9, 18, 18));
    }
    // Grid lines: a thin grey line on the day's end side, the heavier day-start line on its start side.
    p->setPen(QPen(theme::grey500(), 0.2));
    const int endX = rtl ? r.left() : r.right();
    // The half-pixel offset centres the 0.2 px line on the end pixel column.
    p->drawLine(QPointF(endX + 0.5, r.top()), QPointF(endX + 0.5, r.bottom()));
    p->setPen(QPen(theme::grey400(), kGreyLine));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    // The 1.5 px day-start line runs one pixel past the cell's bottom. It sits at left + 0.75 left
    // to right and right + 0.25 right to left.
    if (cell.dayStart) {
        p->setPen(QPen(Qt::black, 1.5));
        const qreal startX = rtl ? r.right() + 0.25 : r.left() + 0.75;
        p->drawLine(QPointF(startX, r.top()), QPointF(startX, r.bottom() + 1));
    }
}
