#pragma once

#include "data/models/subject_model.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/resources/list_cards_model.h"

#include <QColor>

class NetworkImageCache;

using SubjectCardsModel = ListCardsModel<SubjectModel>;

// The colour a subject is drawn in: its stored colour, the grey of an unknown colour when the text does not
// read as one.
QColor subjectColor(const SubjectModel& subject);

// A subject's card, centred in one column: its picture (when it has one), a book in its colour, its
// name in at most two lines and the edit and delete buttons ("edit", "delete"). Used by the school's
// subjects and by the operator's catalogue; the pictures come through `images`.
class SubjectCardDelegate : public CardDelegate {
    Q_OBJECT
public:
    static constexpr int kPictureSide = 44;
    static constexpr int kBookSize = 40;
    static constexpr int kButtonSide = 36;
    static constexpr int kCornerRadius = 10;

    SubjectCardDelegate(const SubjectCardsModel* model, CardGridView* view, NetworkImageCache& images);

    void paintCard(QPainter* painter, const QRect& rect, const QModelIndex& index,
                   const CardPaintState& state) const override;
    QList<CardButton> buttons(const QRect& rect, const QModelIndex& index, bool rowMode) const override;

    // Where the card's parts stand for a subject (with or without a picture), for painting and hits.
    struct Layout {
        QRect picture, book, name, edit, remove;
    };
    static Layout layout(const QRect& card, bool hasPicture, int nameHeight);

private:
    QFont viewFont() const;

    const SubjectCardsModel* m_model;
    NetworkImageCache& m_images;
};

// The grid numbers of the subject screens: at most 10 columns, tiles 240 high and at least 268 wide,
// 20 around the grid and 15 between tiles.
CardGridView::Numbers subjectGridNumbers();
