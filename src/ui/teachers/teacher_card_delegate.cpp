/*
 * Paints each teacher card in a card grid, looking up the teacher in TeachersProvider's list by
 * the model row. `buttons` and `paintCard` both place the buttons through `buttonRect`, so the hit
 * areas match what is drawn, and they share the names "delete", "edit" and "order". The subject
 * label comes from names handed in by `setSubjectNames`, and the quota is asked of the provider at
 * paint time. Drawing runs top-down from the right edge, with each block moving a running y.
 */
#include "ui/teachers/teacher_card_delegate.h"

#include "logic/providers/teachers_provider.h"
#include "ui/teachers/teacher_form.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

constexpr int kButtonSize = 28;
// The card is laid out in absolute coordinates (its start on the right): texts start at the right
// edge whatever their own direction, a Latin name included.
constexpr int kTextFlags = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

TeacherCardDelegate::TeacherCardDelegate(const QWidget* screen, TeachersProvider* teachers, QObject* parent)
    : CardDelegate(parent), m_screen(screen), m_teachers(teachers) {}

// Slot n starts 8 + n·30 pixels from the card's left, 10 from its top. Example: card left 100 puts
// slots 0, 1, 2 at x = 108, 138, 168.
QRect TeacherCardDelegate::buttonRect(const QRect& card, int slot) {
    return QRect(card.left() + 8 + slot * (kButtonSize + 2), card.top() + 10, kButtonSize, kButtonSize);
}

// The same three buttons are given for every index and mode. Their names must match the ones
// `paintCard` compares with `pressedButton`.
QList<CardButton> TeacherCardDelegate::buttons(const QRect& rect, const QModelIndex&, bool) const {
    // In reading order, from the right: the row ends on the left with delete.
    return {{QStringLiteral("order"), buttonRect(rect, 2)},
            {QStringLiteral("edit"), buttonRect(rect, 1)},
            {QStringLiteral("delete"), buttonRect(rect, 0)}};
}

QString TeacherCardDelegate::buttonToolTip(const QString& button) const {
    if (button == QLatin1String("delete"))
        return QStringLiteral("حذف");
    if (button == QLatin1String("edit"))
        return QStringLiteral("تعديل");
    if (button == QLatin1String("order"))
        return QStringLiteral("ترتيب");
    // A name it does not know gets no tool tip.
    return {};
}

void TeacherCardDelegate::paintCard(QPainter* p, const QRect& rect, const QModelIndex& index,
                                     const CardPaintState& state) const {
    const QList<Teacher>& list = m_teachers->teachers();
    // The view may ask for a row the provider's list no longer has; such a card is left blank.
    if (index.row() < 0 || index.row() >= list.size())
        return;
    const Teacher& t = list.at(index.row());
    const QColor colour = teacherColorFromStored(t.color);
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);

    // The right and bottom insets leave room for the shadow, which is drawn 2 pixels lower.
    const QRectF card = QRectF(rect).adjusted(1, 1, -2, -3);
    // Elevation 2: a soft shadow under the card.
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 28));
    p->drawRoundedRect(card.translated(0, 2), 12, 12);
    p->setBrush(Qt::white);
    p->drawRoundedRect(card, 12, 12);
    // The colour bar along the right edge, rounded with the card.
    {
        QPainterPath clip;
        clip.addRoundedRect(card, 12, 12);
        p->save();
        // The clip rounds the bar's corners to the card's 12-pixel radius.
        p->setClipPath(clip);
        p->fillRect(QRectF(card.right() - 6, card.top(), 6, card.height()), colour);
        p->restore();
    }

    // The extra 16 on the right keeps content clear of the 6-pixel colour bar.
    const QRectF inner = card.adjusted(10, 10, -16, -8);
    double y = inner.top();

    // Avatar with the first letter.
    const QRectF avatar(inner.right() - 30, y, 30, 30);
    QColor tint = colour;
    tint.setAlphaF(0.1);
    p->setBrush(tint);
    p->setPen(Qt::NoPen);
    p->drawEllipse(avatar);
    QFont bold = m_screen->font();
    bold.setBold(true);
    p->setFont(bold);
    // The letter in the teacher's colour unless that colour would not read on the tinted circle.
    const QColor circle = QColor::fromRgbF(1 - 0.1 * (1 - colour.redF()), 1 - 0.1 * (1 - colour.greenF()),
                                           1 - 0.1 * (1 - colour.blueF()));
    p->setPen(theme::inkOn(colour, circle));
    // An empty name shows "?"; otherwise the first UTF-16 unit of the name.
    p->drawText(avatar, Qt::AlignCenter, t.name.isEmpty() ? QStringLiteral("?") : t.name.left(1));

    // Buttons.
    const struct {
        int slot;
        const char* icon;
        QColor colour;
    } buttons[] = {{0, "delete", theme::red700()}, {1, "edit", theme::blue700()},
                   {2, "swap_vert", theme::grey700()}};
    for (const auto& b : buttons) {
        // A ghost card (`state.ghost`) leaves out the order button and greys the other two.
        if (state.ghost && b.slot == 2)
            continue;
        const QRect r = buttonRect(rect, b.slot);
        QColor c = b.colour;
        if (state.ghost)
            c = theme::grey400();
        // Maps the slot back to its button name, to draw the pressed circle behind the matching
        // icon.
        if (state.pressedButton == QLatin1String(b.slot == 0 ? "delete" : b.slot == 1 ? "edit" : "order")) {
            p->setBrush(QColor(0, 0, 0, 20));
            p->setPen(Qt::NoPen);
            p->drawEllipse(r);
        }
        theme::icon(QString::fromLatin1(b.icon), c, 20).paint(p, r.adjusted(4, 4, -4, -4));
    }
    // 30 for the avatar plus a 4-pixel gap.
    y += 34;

    QFont small = m_screen->font();
    // Notes, chips and the subject label use 85% of the screen font.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetricsF smallFm(small);

    // The subject chip, right aligned, elided.
    {
        const QString label = teacherSubjectLabel(t, m_subjectNames);
        const double maxW = inner.width();
        // The text is elided to the width left after 16 pixels of padding, so the chip never grows
        // wider than the inner area.
        const QString shown = textdir::isolated(smallFm.elidedText(label, Qt::ElideRight, maxW - 16));
        const double w = std::min(maxW, smallFm.horizontalAdvance(shown) + 16);
        const QRectF chip(inner.right() - w, y, w, 20);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0xF1, 0xF3, 0xF6));
        p->drawRoundedRect(chip, 10, 10);
        p->setFont(small);
        p->setPen(QColor(0x37, 0x47, 0x4F));
        p->drawText(chip, Qt::AlignCenter, shown);
        y += 24;
    }
    if (t.isDepartmentHead) {
        const QString badge = QStringLiteral("رئيس قسم");
        const double w = smallFm.horizontalAdvance(badge) + 14;
        const QRectF r(inner.right() - w, y, w, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(theme::orange50());
        p->drawRoundedRect(r, 9, 9);
        p->setPen(QColor(0xE6, 0x51, 0x00));
        p->drawText(r, Qt::AlignCenter, badge);
        y += 22;
    }
    // The quota chip.
    {
        QFont quotaFont = m_screen->font();
        quotaFont.setFamilies({theme::classNameFamily(), m_screen->font().family()});
        quotaFont.setBold(true);
        quotaFont.setPointSizeF(small.pointSizeF());
        // The quota is read from the provider by id on every paint, not stored on the card.
        const QString text = QStringLiteral("النصاب : %1 حصة").arg(m_teachers->getTeacherQuota(t.id));
        const QFontMetricsF fm(quotaFont);
        // 6 pixels of left padding and 22 on the right for the 16-pixel icon leave 8 pixels of
        // slack around the text.
        const double w = fm.horizontalAdvance(text) + 36;
        const QRectF r(inner.right() - w, y, w, 22);
        QColor fill = colour;
        fill.setAlphaF(0.12);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(r, 11, 11);
        theme::icon(QStringLiteral("bar_chart"), colour.darker(130), 16)
            .paint(p, QRect(int(r.right()) - 20, int(r.top()) + 3, 16, 16));
        p->setFont(quotaFont);
        p->setPen(QColor(0x26, 0x32, 0x38));
        p->drawText(r.adjusted(6, 0, -22, 0), Qt::AlignVCenter | Qt::AlignRight | Qt::AlignAbsolute, text);
        y += 26;
    }
    // Name (two lines at most), then the notes in grey (two lines at most), both cut to the card.
    p->setFont(bold);
    p->setPen(theme::grey900());
    const QFontMetricsF boldFm(bold);
    // At most two lines, fewer if little height is left. When no height remains, the name is
    // skipped.
    const double nameH = std::min(inner.bottom() - y, boldFm.lineSpacing() * 2);
    if (nameH > 0) {
        const QRectF nameRect(inner.left(), y, inner.width(), nameH);
        // The model's text is isolated: a Latin name ending in a dot ("J. Smith.") keeps the dot at its end.
        const QString name = index.data(Qt::DisplayRole).toString();
        p->drawText(nameRect, kTextFlags, name);
        // Measures the height the name really took, so a one-line name moves the notes up by one
        // line only.
        const QRectF used = p->boundingRect(nameRect, kTextFlags, name);
        y += std::min(nameH, used.height()) + 2;
    }
    if (t.notes && !t.notes->isEmpty()) {
        // The notes take what height is left, up to two lines, and are skipped when none remains.
        const double notesH = std::min(inner.bottom() - y, smallFm.lineSpacing() * 2);
        if (notesH > 0) {
            p->setFont(small);
            p->setPen(theme::grey600());
            p->drawText(QRectF(inner.left(), y, inner.width(), notesH), kTextFlags, textdir::isolated(*t.notes));
        }
    }
}
