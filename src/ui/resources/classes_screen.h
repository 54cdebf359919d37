#pragma once

#include "data/models/class_model.h"
#include "ui/resources/add_class_dialog.h"
#include "ui/resources/cards_screen_frame.h"
#include "ui/resources/list_cards_model.h"
#include "ui/widgets/card_grid_view.h"

#include <QCoroTask>

class SchoolRepository;
class ClassesProvider;

using ClassCardsModel = ListCardsModel<ClassModel>;

// The school's classes as a grid of cards in display order: add, rename, delete, and reorder by dragging
// a card onto another. The list is ClassesProvider's; the screen redraws whenever it notifies.
class ClassesScreen : public RecordCardsScreen<ClassModel> {
    Q_OBJECT
public:
    explicit ClassesScreen(QString schoolId, const SchoolRepository& school, ClassesProvider& classes,
                           QWidget* parent = nullptr);

    // The grid's measures: at most 10 columns, tiles 200 high, margin 20.
    static CardGridView::Numbers gridNumbers();

    QCoro::Task<> _renameClass(ClassModel classModel);
    QCoro::Task<> _deleteClass(QString classId);
    void _addClass();

protected:
    QList<ClassModel>& records() override;
    QCoro::Task<> fetchRecords() override;
    QCoro::Task<> writeOrder() override;

private:
    const SchoolRepository* m_school;
    ClassesProvider* m_classes;
};
