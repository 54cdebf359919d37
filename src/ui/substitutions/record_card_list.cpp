/*
 * RecordCardModel holds RecordCard values and a set of busy ids. RecordCardDelegate measures and
 * paints each card: the band, avatar, title, lines, boxes, trailing lines, note, status chip and
 * menu glyph. RecordCardList is a QListView with no selection. It keeps the current card across
 * model resets, first by id and then by row, and emits menuRequested from the menu key or a left
 * click on a card's menu spot, except for busy cards. sizeHint and paint must agree: both use a
 * line height of font height plus 4 and the same textArea.
 */
#include "ui/substitutions/record_card_list.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/stored_text.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// kMargin is the padding unit, kAvatar the avatar circle's diameter, and kMenu the side of the
// square menu spot.
constexpr int kMargin = 8;
constexpr int kAvatar = 40;
constexpr int kMenu = 28;
}  // namespace

int RecordCardModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_cards.size());
}

QVariant RecordCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const RecordCard& card = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return card.title;
    case Qt::AccessibleTextRole: {
        // The accessible text is the title, the lines, the trailing lines, the note when present
        // and the status, one per line.
        QStringList texts = QStringList{card.title} + card.lines + card.linesAfter;
        if (!card.note.isEmpty())
            texts << card.note;
        return (texts << card.statusText).join(QLatin1Char('\n'));
    }
    case BusyRole:
        // Busy state is keyed by id, so it survives setCards when the same id comes back.
        return m_busy.contains(card.id);
    default:
        return {};
    }
}

void RecordCardModel::setCards(QList<RecordCard> cards) {
    // A full reset is what triggers RecordCardList's remember and restore of the current card.
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
}

void RecordCardModel::setBusy(const QString& id, bool busy) {
    // A request that matches the current state is ignored, so no repaint follows.
    if (busy == m_busy.contains(id))
        return;
    if (busy)
        m_busy.insert(id);
    else
        m_busy.remove(id);
    // Each row carrying this id is signalled, including duplicates.
    for (int row = 0; row < m_cards.size(); ++row)
        if (m_cards.at(row).id == id)
            emit dataChanged(index(row), index(row), {BusyRole});
}

QRect RecordCardDelegate::menuRect(const QRect& rect, Qt::LayoutDirection direction) {
    // The spot is centred vertically and sits 2*kMargin inside the trailing edge. For a rect at x
    // 0 with width 300, left-to-right gives x = 299 - 16 - 28 = 255, and right-to-left gives x =
    // 16.
    const int y = rect.top() + (rect.height() - kMenu) / 2;
    const int x = direction == Qt::RightToLeft ? rect.left() + kMargin * 2 : rect.right() - kMargin * 2 - kMenu;
    return QRect(x, y, kMenu, kMenu);
}

namespace {

// Where a card drawn in `rect` writes its texts: between the avatar at the start and the menu at the end.
QRect textArea(const QRect& rect, Qt::LayoutDirection direction) {
    const bool rtl = direction == Qt::RightToLeft;
    const QRect box = rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
    const QRect menu = RecordCardDelegate::menuRect(rect, direction);
    QRect text = box.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (rtl) {
        // In right-to-left the avatar is on the right, so the text ends before it and starts past
        // the menu on the left.
        text.setRight(box.right() - kMargin - 4 - kAvatar - kMargin);
        text.setLeft(menu.right() + kMargin);
    } else {
        // For a rect 300 wide at x 0: box.left is 8, so the text starts at 8+8+4+40+8 = 68. The
        // menu's left is 255, so the text ends at 247, a width of 180.
        text.setLeft(box.left() + kMargin + 4 + kAvatar + kMargin);
        text.setRight(menu.left() - kMargin);
    }
    return text;
}

QString noteText(const RecordCard& card) {
    return card.note.isEmpty() ? QString() : QStringLiteral("📝 ") + card.note;
}

int boxesHeight(const RecordCard& card, int lineHeight) {
    qsizetype most = 0;
    for (const RecordCardBox& box : card.boxes)
        most = std::max(most, box.lines.size());
    // Boxes sit side by side, so their height follows the box with the most lines plus three
    // margins. With 2- and 3-line boxes at a line height of 20, that is 3*20 + 24 = 84; with no
    // lines it is 0.
    return most == 0 ? 0 : int(most) * lineHeight + 2 * kMargin + kMargin;
}

}  // namespace

QSize RecordCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const RecordCardModel*>(index.model());
    // This must match paint's line height, or the drawn card overflows its row.
    const int lineHeight = option.fontMetrics.height() + 4;
    if (!model || index.row() >= model->cards().size())
        return QSize(300, std::max(kAvatar + 2 * kMargin, 3 * lineHeight + 3 * kMargin));
    const RecordCard& card = model->cards().at(index.row());
    // One line for the title, the card's lines, the trailing lines, and one more for the status
    // chip.
    const int lines = 1 + int(card.lines.size()) + int(card.linesAfter.size()) + 1;
    int note = 0;
    if (!card.note.isEmpty()) {
        // As wide as the card stands in its view.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view ? view->viewport()->width() : 300;
        // The note is wrapped, not elided, so its height is measured at the text width that paint
        // will use for this viewport. The +4 matches the gap paint adds after the note.
        note = storedtext::height(noteText(card), option.font, textArea(QRect(0, 0, width, 0), option.direction).width()) + 4;
    }
    // The row is at least tall enough for the avatar (56). For example, title, two lines and chip
    // at a line height of 20 give 4*20 + 24 = 104 without note or boxes.
    return QSize(300, std::max(kAvatar + 2 * kMargin, lines * lineHeight + note + boxesHeight(card, lineHeight) + 3 * kMargin));
}

void RecordCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const RecordCardModel*>(index.model());
    if (!model)
        return;
    const RecordCard& card = model->cards().at(index.row());
    const bool busy = index.data(RecordCardModel::BusyRole).toBool();
    const bool rtl = option.direction == Qt::RightToLeft;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    painter->fillPath(path, QColor(0xFF, 0xFF, 0xFF));
    painter->setPen(QPen(theme::grey300()));
    painter->drawPath(path);
    // The status band along the card's edge.
    const bool bandRight = rtl && !card.bandAtLeft;
    const QRect band = bandRight ? QRect(box.right() - 3, box.top() + 6, 4, box.height() - 12)
                                 : QRect(box.left(), box.top() + 6, 4, box.height() - 12);
    painter->fillRect(band, card.statusColor);

    const QRect avatar = rtl ? QRect(box.right() - kMargin - 4 - kAvatar, box.top() + kMargin, kAvatar, kAvatar)
                             : QRect(box.left() + kMargin + 4, box.top() + kMargin, kAvatar, kAvatar);
    painter->setPen(Qt::NoPen);
    painter->setBrush(card.statusColor);
    painter->drawEllipse(avatar);
    painter->setPen(Qt::white);
    painter->drawText(avatar, Qt::AlignCenter, card.avatarGlyph);

    const QRect menu = menuRect(option.rect, option.direction);
    const QRect text = textArea(option.rect, option.direction);
    const int lineHeight = option.fontMetrics.height() + 4;
    // Absolute: the painter would otherwise mirror a leading alignment once more in right-to-left.
    const Qt::Alignment align = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(theme::grey900());
    // This one-line rect moves down by the line height for each line drawn. Each line is elided to
    // the text width.
    QRect line(text.left(), text.top(), text.width(), lineHeight);
    painter->drawText(line, align, option.fontMetrics.elidedText(card.title, Qt::ElideRight, line.width()));
    painter->setFont(option.font);
    painter->setPen(QColor(0x55, 0x55, 0x55));
    for (const QString& l : card.lines) {
        line.translate(0, lineHeight);
        painter->drawText(line, align, option.fontMetrics.elidedText(l, Qt::ElideRight, line.width()));
    }
    // The boxes side by side, the first at the reading start, the joiner between them.
    if (const int height = boxesHeight(card, lineHeight); height > 0) {
        const int n = int(card.boxes.size());
        // Boxes share the text width after the joiner gaps, with at least 40 each. With a width of
        // 180, two boxes and a 28 joiner, each box is (180-28)/2 = 76.
        const int joiner = card.boxJoiner.isEmpty() ? kMargin : 28;
        const int width = std::max(40, (text.width() - joiner * (n - 1)) / n);
        const int top = line.bottom() + 1 + kMargin / 2;
        const QFontMetrics boldMetrics(bold);
        for (int i = 0; i < n; ++i) {
            const RecordCardBox& b = card.boxes.at(i);
            // In right-to-left the first box ends at the text's right edge and each later box sits
            // width plus joiner further left.
            const int left = rtl ? text.right() + 1 - (i + 1) * width - i * joiner : text.left() + i * (width + joiner);
            // The frame leaves out the trailing kMargin of boxesHeight, which keeps a gap below
            // the boxes.
            const QRect frame(left, top, width, height - kMargin);
            painter->setPen(Qt::NoPen);
            painter->setBrush(b.ground);
            painter->drawRoundedRect(frame, 8, 8);
            QRect row(frame.left() + kMargin, frame.top() + kMargin, frame.width() - 2 * kMargin, lineHeight);
            for (int k = 0; k < b.lines.size(); ++k) {
                // A box's first line is bold in the box's ink; the rest are grey.
                painter->setFont(k == 0 ? bold : option.font);
                painter->setPen(k == 0 ? b.ink : QColor(0x55, 0x55, 0x55));
                const QFontMetrics& fm = k == 0 ? boldMetrics : option.fontMetrics;
                painter->drawText(row, align, fm.elidedText(b.lines.at(k), Qt::ElideRight, row.width()));
                row.translate(0, lineHeight);
            }
            // The joiner fills the gap after each box but the last; in right-to-left that gap lies
            // to the frame's left.
            if (i + 1 < n && !card.boxJoiner.isEmpty()) {
                const QRect sign(rtl ? frame.left() - joiner : frame.right() + 1, frame.top(), joiner, frame.height());
                painter->setFont(bold);
                painter->setPen(theme::grey600());
                painter->drawText(sign, Qt::AlignCenter, card.boxJoiner);
            }
        }
        painter->setFont(option.font);
        painter->setPen(QColor(0x55, 0x55, 0x55));
        // The line moves past the whole box block, and the trailing lines then continue one line
        // height each.
        line.translate(0, height);
    }
    for (const QString& l : card.linesAfter) {
        line.translate(0, lineHeight);
        painter->drawText(line, align, option.fontMetrics.elidedText(l, Qt::ElideRight, line.width()));
    }
    // The stored text whole, line under line, under the last line drawn.
    if (const QString note = noteText(card); !note.isEmpty()) {
        // Unlike the other lines, the note is painted whole; the returned height moves the line
        // below it.
        const int height = storedtext::paint(painter, QPoint(text.left(), line.bottom() + 1 + 2), text.width(), note,
                                             option.font, QColor(0x55, 0x55, 0x55), option.direction);
        line.translate(0, height + 4);
    }
    // The status chip.
    line.translate(0, lineHeight);
    const QString chipText = QStringLiteral("الحالة: ") + card.statusText;
    // The chip is as wide as its text plus 16, anchored at the reading start.
    const int chipWidth = option.fontMetrics.horizontalAdvance(chipText) + 16;
    const QRect chip = rtl ? QRect(line.right() - chipWidth, line.top(), chipWidth, lineHeight)
                           : QRect(line.left(), line.top(), chipWidth, lineHeight);
    QColor chipFill = card.statusColor;
    // The chip's fill is the status colour made translucent, and its text is the same colour
    // darkened.
    chipFill.setAlpha(40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(chipFill);
    painter->drawRoundedRect(chip, 8, 8);
    painter->setPen(card.statusColor.darker(120));
    painter->drawText(chip, Qt::AlignCenter, chipText);

    painter->setPen(theme::grey700());
    // A busy card shows an hourglass in the menu spot, and both the key and the click handlers
    // ignore it.
    painter->drawText(menu, Qt::AlignCenter, busy ? QStringLiteral("⏳") : QStringLiteral("⋮"));
    // The keyboard's current card, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(theme::colors::focus(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(-1, -1, 1, 1), 11, 11);
    }
    painter->restore();
}

RecordCardList::RecordCardList(QWidget* parent) : QListView(parent) {
    setItemDelegate(new RecordCardDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Nothing is ever selected; the current index only marks the keyboard's card.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(theme::css(theme::colors::pageGround())));
}

void RecordCardList::setModel(QAbstractItemModel* model) {
    // The hooks come off the old model, so its resets stop moving this view's current card.
    if (QAbstractItemModel* old = this->model()) {
        disconnect(old, &QAbstractItemModel::modelAboutToBeReset, this, &RecordCardList::_rememberCurrent);
        disconnect(old, &QAbstractItemModel::modelReset, this, &RecordCardList::_restoreCurrent);
    }
    QListView::setModel(model);
    if (!model)
        return;
    // After the view's own handling of the reset, which forgets the current index.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &RecordCardList::_rememberCurrent);
    connect(model, &QAbstractItemModel::modelReset, this, &RecordCardList::_restoreCurrent);
}

void RecordCardList::_rememberCurrent() {
    const QModelIndex current = currentIndex();
    const auto* cards = qobject_cast<const RecordCardModel*>(model());
    // Both the row and the id are kept: the id is preferred on restore, and the row is the
    // fallback.
    m_currentRow = current.isValid() ? current.row() : -1;
    m_currentId = cards && current.isValid() && current.row() < cards->cards().size() ? cards->cards().at(current.row()).id
                                                                                      : QString();
}

void RecordCardList::_restoreCurrent() {
    const auto* cards = qobject_cast<const RecordCardModel*>(model());
    // An empty list has nothing to restore. A list with no current card is only given one while it
    // has focus; then the row -1 clamps to the first card.
    if (!cards || cards->cards().isEmpty() || (m_currentRow < 0 && !hasFocus()))
        return;
    int row = -1;
    // The first card with the remembered id wins. An empty id never matches.
    for (int i = 0; i < cards->cards().size() && row < 0; ++i)
        if (!m_currentId.isEmpty() && cards->cards().at(i).id == m_currentId)
            row = i;
    if (row < 0)
        row = std::clamp(m_currentRow, 0, int(cards->cards().size()) - 1);
    const QModelIndex index = cards->index(row);
    // NoUpdate moves the current card without selecting it.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

void RecordCardList::keyPressEvent(QKeyEvent* event) {
    // A list on the desktop: the arrows move the current card (QListView), and the menu key or Shift+F10
    // opens that card's menu at its menu button, as a click there does.
    if (isMenuKey(event)) {
        const QModelIndex index = currentIndex();
        const auto* cards = qobject_cast<const RecordCardModel*>(model());
        // Busy cards open no menu, but the key is still accepted so the view does not act on it.
        if (index.isValid() && cards && !index.data(RecordCardModel::BusyRole).toBool()) {
            const QRect button = RecordCardDelegate::menuRect(visualRect(index), layoutDirection());
            // A copy: the menu's own event loop may rebuild the cards, and with them the one the id lived in.
            const QString id = cards->cards().at(index.row()).id;
            // The menu is placed at the centre of the card's menu spot, in global coordinates, as
            // if it had been clicked.
            emit menuRequested(id, viewport()->mapToGlobal(button.center()));
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void RecordCardList::mouseReleaseEvent(QMouseEvent* event) {
    // The menu opens only on a left-button release inside the menu spot of a card that is not
    // busy; any other release gets the default handling.
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto* cards = qobject_cast<const RecordCardModel*>(model());
    if (index.isValid() && cards && event->button() == Qt::LeftButton &&
        RecordCardDelegate::menuRect(visualRect(index), layoutDirection()).contains(event->position().toPoint()) &&
        !index.data(RecordCardModel::BusyRole).toBool()) {
        const QString id = cards->cards().at(index.row()).id;
        emit menuRequested(id, event->globalPosition().toPoint());
        // The base handler is skipped, so the release does nothing more than open the menu.
        return;
    }
    QListView::mouseReleaseEvent(event);
}
