#pragma once

#include "data/models/class_model.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/record_cards_model.h"

#include <QCoroTask>

#include <QColor>
#include <QWidget>

class BackendClient;
class CardGridView;
class ClassesProvider;
class QPushButton;

struct ClassesScreenServices {
    BackendClient* client = nullptr;     // null: the application's
    ClassesProvider* classes = nullptr;  // null: the application's

    ClassesScreenServices resolved() const;
};

using ClassCardsModel = RecordCardsModel<ClassModel>;

// The school's classes as a grid of cards in display order: add, rename, delete, and reorder by dragging
// a card onto another. The list is ClassesProvider's; the screen redraws whenever it notifies.
class ClassesScreen : public QWidget {
    Q_OBJECT
public:
    explicit ClassesScreen(QString schoolId, ClassesScreenServices services = {}, QWidget* parent = nullptr);

    const QString schoolId;

    // The grid's measures: at most 10 columns, tiles 200 high, margin 20.
    static CardGridView::Numbers gridNumbers();

    CardGridView* view() const { return m_view; }
    ClassCardsModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QColor accentColor() const { return m_accent; }

    void _onReorder(int from, int to);
    QCoro::Task<> _renameClass(ClassModel classModel);
    QCoro::Task<> _deleteClass(QString classId);
    void _addClass();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyAccent();
    QCoro::Task<> saveOrder();
    QCoro::Task<> load();

    ClassesScreenServices m_services;
    QColor m_accent;
    ClassCardsModel* m_model = nullptr;
    CardGridView* m_view = nullptr;
    QPushButton* m_addButton = nullptr;
};
