#include "ui/resources/subject_card_delegate.h"

#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/resources/card_painting.h"
#include "ui/widgets/network_image.h"
#include "ui/resources/cards_screen_frame.h"

#include <QPainter>
#include <algorithm>
#include <QPainterPath>

namespace {

constexpr int kGap = 8;

bool hasPicture(const SubjectModel& s) {
    return s.imageUrl && !s.imageUrl->trimmed().isEmpty();
}

QFont nameFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    return f;
}

// The name as the model shows it (isolated: a Latin name keeps its order).
QString shownName(const QModelIndex& index) {
    return index.data(Qt::DisplayRole).toString();
}

}  // namespace

QColor subjectColor(const SubjectModel& subject) {
    return colorFromStored(subject.defaultColor).value_or(QColor(0xCC, 0xCC, 0xCC));
}

CardGridView::Numbers subjectGridNumbers() {
    return listScreenGridNumbers(240, 268, 15);
}

SubjectCardDelegate::SubjectCardDelegate(const SubjectCardsModel* model, CardGridView* view,
                                         NetworkImageCache& images)
    : CardDelegate(view), m_model(model), m_images(images) {
    // A picture that arrives redraws the cards.
    connect(&m_images, &NetworkImageCache::finished, view->viewport(),
            [vp = view->viewport()] { vp->update(); });
}

QFont SubjectCardDelegate::viewFont() const {
    const auto* view = qobject_cast<const QWidget*>(parent());
    return view ? view->font() : QFont();
}

SubjectCardDelegate::Layout SubjectCardDelegate::layout(const QRect& card, bool picture, int nameHeight) {
    Layout l;
    const int contentHeight = (picture ? kPictureSide + kGap : 0) + kBookSize + kGap + nameHeight + kGap + kButtonSide;
    int y = card.top() + std::max(8, (card.height() - contentHeight) / 2);
    const int cx = card.center().x();
    if (picture) {
        l.picture = QRect(cx - kPictureSide / 2, y, kPictureSide, kPictureSide);
        y += kPictureSide + kGap;
    }
    l.book = QRect(cx - kBookSize / 2, y, kBookSize, kBookSize);
    y += kBookSize + kGap;
    l.name = QRect(card.left() + 14, y, card.width() - 28, nameHeight);
    y += nameHeight + kGap;
    // Right to left: edit first (right), then delete.
    l.edit = QRect(cx + 2, y, kButtonSide, kButtonSide);
    l.remove = QRect(cx - 2 - kButtonSide, y, kButtonSide, kButtonSide);
    return l;
}

void SubjectCardDelegate::paintCard(QPainter* p, const QRect& rect, const QModelIndex& index,
                                    const CardPaintState& state) const {
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const SubjectModel& subject = m_model->record(index.row());
    p->save();
    cardpaint::drawCard(p, rect, kCornerRadius, state.ghost);
    const QFont font = nameFont(viewFont());
    p->setFont(font);
    const bool picture = hasPicture(subject);
    const int nameHeight = cardpaint::linesHeight(font, rect.width() - 28, shownName(index), 2);
    const Layout l = layout(rect, picture, nameHeight);
    p->setRenderHint(QPainter::Antialiasing);
    if (picture) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(l.picture), 8, 8);
        p->fillPath(frame, theme::grey100());
        NetworkImageCache& cache = m_images;
        const NetworkImageCache::State st = cache.request(*subject.imageUrl);
        if (st == NetworkImageCache::State::Loaded) {
            p->save();
            p->setClipPath(frame);
            p->drawPixmap(l.picture, NetworkImageCache::cover(cache.image(*subject.imageUrl), kPictureSide,
                                                              p->device()->devicePixelRatioF()));
            p->restore();
        } else if (st == NetworkImageCache::State::Failed) {
            const QRect icon(l.picture.center() - QPoint(12, 12), QSize(24, 24));
            p->drawPixmap(icon, theme::iconPixmap(QStringLiteral("broken_image"), theme::grey500(), 24, p->device()->devicePixelRatioF()));
        }
        p->setPen(QPen(theme::grey300(), 1));
        p->drawPath(frame);
    }
    p->drawPixmap(l.book, theme::iconPixmap(QStringLiteral("book"), subjectColor(subject), kBookSize, p->device()->devicePixelRatioF()));
    p->setPen(theme::colors::text());
    cardpaint::drawLines(p, l.name, shownName(index), 2, Qt::AlignHCenter | Qt::AlignTop);
    const bool enabled = !state.ghost;
    cardpaint::drawIconButton(p, l.edit, QStringLiteral("edit"), cardpaint::kBlueGrey, enabled,
                              state.pressedButton == QLatin1String("edit"));
    cardpaint::drawIconButton(p, l.remove, QStringLiteral("delete"), cardpaint::kRed, enabled,
                              state.pressedButton == QLatin1String("delete"));
    p->restore();
}

QList<CardButton> SubjectCardDelegate::buttons(const QRect& rect, const QModelIndex& index, bool) const {
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return {};
    const SubjectModel& subject = m_model->record(index.row());
    const int nameHeight = cardpaint::linesHeight(nameFont(viewFont()), rect.width() - 28, shownName(index), 2);
    const Layout l = layout(rect, hasPicture(subject), nameHeight);
    return {{QStringLiteral("edit"), l.edit}, {QStringLiteral("delete"), l.remove}};
}
