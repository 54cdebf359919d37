#include "ui/plan/lesson_card_delegate.h"

#include "ui/plan/lessons_plan_model.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {


// Where a card's controls are, in a right-to-left card: the checkbox, the book and the weekly periods
// at the start (right), edit and delete at the end (left).
struct CardLayout {
    QRect stripe, check, book, weekly, edit, remove, subject, classes, teacher;
};

// The grid card's classes and teacher texts have room for two whole lines of `font` each: a long list of
// classes wraps to its second line instead of ending in an ellipsis after a few names.
int textBlockHeight(const QFont& font) {
    return std::max(44, 2 * QFontMetrics(font).lineSpacing() + 2);
}

CardLayout layoutCard(const QRect& r, bool row, int textHeight = 44) {
    CardLayout l;
    l.stripe = QRect(r.right() - 4, r.top(), 5, r.height());
    const int right = r.right() - 12;
    if (!row) {
        const int y = r.top() + 12;
        l.check = QRect(right - 22, y + 3, 22, 22);
        l.book = QRect(l.check.left() - 38, y, 30, 30);
        l.weekly = QRect(l.book.left() - 40, y + 4, 32, 22);
        l.remove = QRect(r.left() + 10, y + 1, 28, 28);
        l.edit = QRect(l.remove.right() + 6, y + 1, 28, 28);
        const int textLeft = r.left() + 14;
        l.subject = QRect(textLeft, y + 42, right - textLeft, 48);
        l.classes = QRect(textLeft, l.subject.bottom() + 8, right - textLeft, textHeight);
        l.teacher = QRect(textLeft, l.classes.bottom() + 8, right - textLeft, textHeight);
        return l;
    }
    const int cy = r.center().y();
    l.check = QRect(right - 22, cy - 11, 22, 22);
    l.book = QRect(l.check.left() - 46, cy - 19, 38, 38);
    l.remove = QRect(r.left() + 10, cy - 14, 28, 28);
    l.edit = QRect(l.remove.right() + 6, cy - 14, 28, 28);
    l.weekly = QRect(l.edit.right() + 10, cy - 11, 32, 22);
    const int textRight = l.book.left() - 10;
    const int textLeft = l.weekly.right() + 12;
    const int third = std::max(0, (textRight - textLeft) / 3);
    l.subject = QRect(textRight - third, r.top(), third, r.height());
    l.classes = QRect(textRight - 2 * third, r.top(), third, r.height());
    l.teacher = QRect(textLeft, r.top(), third, r.height());
    return l;
}

// The text as it fits `lines` lines of `width` at `font`: the whole text, or its start with an ellipsis. Finding
// the cut measures the text again and again, so each answer is kept for the next frames (the cards' texts
// change rarely; the store is emptied when it grows large).
struct FitKey {
    QString font, text;
    int width, lines;
    bool operator==(const FitKey&) const = default;
    friend size_t qHash(const FitKey& k, size_t seed = 0) { return qHashMulti(seed, k.font, k.text, k.width, k.lines); }
};

QString fittedText(const QFont& font, const QString& text, int width, int lines) {
    static QHash<FitKey, QString> fitted;
    FitKey key{font.key(), text, width, lines};
    const auto found = fitted.constFind(key);
    if (found != fitted.constEnd())
        return *found;
    const QFontMetrics fm(font);
    QString shown = text;
    if (lines <= 1) {
        shown = fm.elidedText(text, Qt::ElideRight, width);
    } else {
        const QRect box(0, 0, width, fm.lineSpacing() * (lines + 1));
        const QRect bound = fm.boundingRect(box, Qt::AlignRight | Qt::TextWordWrap, text);
        if (bound.height() > fm.lineSpacing() * lines) {
            while (!shown.isEmpty() &&
                   fm.boundingRect(box, Qt::AlignRight | Qt::TextWordWrap, shown + QStringLiteral("…")).height() >
                       fm.lineSpacing() * lines)
                shown.chop(1);
            shown += QStringLiteral("…");
        }
    }
    if (fitted.size() > 4096)
        fitted.clear();
    fitted.insert(std::move(key), shown);
    return shown;
}

// The text ends beside its icon at the right edge. Absolute alignment: the painter is right to left and would
// mirror a plain right alignment to the left edge, away from the icon. One line is drawn in the middle of
// `rect`, which must be as tall as the font's line (LessonsPlanScreen::rowTextRects).
void drawIconText(QPainter* p, const QRect& rect, const QString& icon, const QString& text, int lines, bool bold) {
    QFont f = p->font();
    f.setBold(bold);
    p->setFont(f);
    const int iconTop = lines <= 1 ? rect.center().y() - 8 : rect.top() + 2;
    p->drawPixmap(QRect(rect.right() - 18, iconTop, 18, 18),
                  theme::iconPixmap(icon, theme::mutedGrey(), 18, p->device()->devicePixelRatioF()));
    const QRect textRect = rect.adjusted(0, 0, -24, 0);
    // No more lines than the rectangle holds whole at this font: a line cut in half reads as garbage, an
    // ellipsis says the rest is there.
    lines = std::max(1, std::min(lines, textRect.height() / QFontMetrics(f).lineSpacing()));
    const QString shown = fittedText(f, text, textRect.width(), lines);
    if (lines <= 1)
        p->drawText(textRect, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    else
        p->drawText(textRect, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop | Qt::TextWordWrap, shown);
}

}  // namespace

int LessonCardDelegate::gridCardHeight(const QFont& font) {
    const CardLayout l = layoutCard(QRect(0, 0, 300, 1000), false, textBlockHeight(font));
    return std::max(236, l.teacher.bottom() + 1 + 14);
}

QList<QRect> LessonCardDelegate::rowTextRects(const QRect& card, const QFont& font) {
    const CardLayout l = layoutCard(card, true);
    // A line as tall as the font's (bold is no taller), so that nothing below the baseline is cut.
    const int height = std::min(card.height(), QFontMetrics(font).height() + 2);
    const auto line = [&](const QRect& column) {
        return QRect(column.left(), card.top() + (card.height() - height) / 2, column.width(), height);
    };
    return {line(l.subject.adjusted(0, 0, 24, 0)), line(l.classes), line(l.teacher)};
}

void LessonCardDelegate::paintCard(QPainter* p, const QRect& rect, const QModelIndex& index,
                                   const CardPaintState& state) const {
    const PlanCard& card = m_model->card(index.row());
    const bool selected = index.data(LessonsPlanModel::SelectedRole).toBool();
    const bool row = state.rowMode;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Shadow, ground, stripe, outline.
    p->fillPath(shape.translated(0, selected || state.ghost ? 3 : 1.5), QColor(0, 0, 0, selected ? 40 : 24));
    p->fillPath(shape, selected ? theme::colors::infoGround() : Qt::white);
    p->save();
    p->setClipPath(shape);
    QFont textFont = p->font();
    textFont.setBold(false);
    const CardLayout l = layoutCard(rect, row, textBlockHeight(textFont));
    p->fillRect(l.stripe, card.subjectColor);
    p->restore();
    p->setPen(selected ? QPen(theme::colors::info(), 2) : QPen(theme::grey300(), 1));
    p->drawPath(shape);

    const bool enabled = !state.ghost;
    // Checkbox.
    p->drawPixmap(l.check, theme::iconPixmap(selected ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                                       enabled ? (selected ? accent : theme::mutedGrey()) : theme::grey400(), 22, p->device()->devicePixelRatioF()));
    if (selected && theme::iconPath(QStringLiteral("check_box")).isEmpty()) {
        p->setPen(QPen(accent, 2));
        p->drawRect(l.check.adjusted(3, 3, -3, -3));
    }
    // Book badge on a 20 % tint of the subject colour.
    QColor tint = card.subjectColor;
    tint.setAlphaF(0.2);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(l.book, 8, 8);
    const int bookIcon = row ? 24 : 20;
    p->drawPixmap(QRect(l.book.center() - QPoint(bookIcon / 2, bookIcon / 2), QSize(bookIcon, bookIcon)),
                  theme::iconPixmap(QStringLiteral("menu_book"), card.subjectColor, bookIcon, p->device()->devicePixelRatioF()));
    // Weekly periods.
    p->setBrush(QColor(0x37, 0x47, 0x4F));
    p->drawRoundedRect(l.weekly, 8, 8);
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(Qt::white);
    p->drawText(l.weekly, Qt::AlignCenter, QString::number(card.lesson.weeklyLessons));
    // Edit and delete.
    const QColor editColor = enabled ? accent : theme::grey400();
    const QColor deleteColor = enabled ? theme::red700() : theme::grey400();
    p->drawPixmap(l.edit.adjusted(3, 3, -3, -3), theme::iconPixmap(QStringLiteral("edit"), editColor, 22, p->device()->devicePixelRatioF()));
    p->drawPixmap(l.remove.adjusted(3, 3, -3, -3),
                  theme::iconPixmap(QStringLiteral("delete"), deleteColor, 22, p->device()->devicePixelRatioF()));
    if (state.pressedButton == QLatin1String("edit") || state.pressedButton == QLatin1String("delete")) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 24));
        p->drawEllipse(state.pressedButton == QLatin1String("edit") ? l.edit : l.remove);
    }

    // Texts.
    p->setPen(theme::colors::text());
    QString teacher = textdir::isolated(card.teacherText);
    if (card.partnerText)
        teacher += QStringLiteral(" + ") + textdir::isolated(*card.partnerText);
    QFont base = p->font();
    base.setBold(false);
    p->setFont(base);
    if (!row) {
        QFont subjectFont = base;
        subjectFont.setPointSizeF(base.pointSizeF() + 2);
        p->setFont(subjectFont);
        drawIconText(p, l.subject.adjusted(0, 0, 24, 0), QString(), textdir::isolated(card.subjectName), 2, true);
        p->setFont(base);
        p->setPen(theme::mutedGrey());
        drawIconText(p, l.classes, QStringLiteral("groups"), card.classesShown, 2, false);
        drawIconText(p, l.teacher, QStringLiteral("person"), teacher, 2, false);
    } else {
        const QList<QRect> lines = rowTextRects(rect, base);
        drawIconText(p, lines.at(0), QString(), textdir::isolated(card.subjectName), 1, true);
        p->setPen(theme::mutedGrey());
        drawIconText(p, lines.at(1), QStringLiteral("groups"), card.classesShown, 1, false);
        drawIconText(p, lines.at(2), QStringLiteral("person"), teacher, 1, false);
    }
    p->restore();
}

QList<CardButton> LessonCardDelegate::buttons(const QRect& rect, const QModelIndex&, bool rowMode) const {
    const CardLayout l = layoutCard(rect, rowMode);
    return {{QStringLiteral("select"), l.check}, {QStringLiteral("edit"), l.edit}, {QStringLiteral("delete"), l.remove}};
}

QString LessonCardDelegate::buttonAt(const QRect& rect, const QModelIndex&, const QPoint& pos, bool rowMode) const {
    const CardLayout l = layoutCard(rect, rowMode);
    if (l.check.adjusted(-4, -4, 4, 4).contains(pos))
        return QStringLiteral("select");
    if (l.edit.contains(pos))
        return QStringLiteral("edit");
    if (l.remove.contains(pos))
        return QStringLiteral("delete");
    return {};
}
