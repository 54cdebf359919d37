#pragma once

#include "data/models/classroom_model.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/record_cards_model.h"

#include <QCoroTask>

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <optional>

class BackendClient;
class CardGridView;
class ClassroomsProvider;
class QLineEdit;
class QPushButton;

struct ClassroomsScreenServices {
    BackendClient* client = nullptr;           // null: the application's
    ClassroomsProvider* classrooms = nullptr;  // null: the application's

    ClassroomsScreenServices resolved() const;
};

using ClassroomCardsModel = RecordCardsModel<ClassroomModel>;

// The school's rooms as a grid of cards marked by room type: add, rename, set the maximum of concurrent
// lessons, delete (with the references to the room cleared first) and reorder by dragging.
class ClassroomsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ClassroomsScreen(QString schoolId, ClassroomsScreenServices services = {}, QWidget* parent = nullptr);

    const QString schoolId;

    // The grid's measures: at most 10 columns, tiles 200 high, margin 20.
    static CardGridView::Numbers gridNumbers();

    CardGridView* view() const { return m_view; }
    ClassroomCardsModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QColor accentColor() const { return m_accent; }

    void _onReorder(int from, int to);
    QCoro::Task<> _renameRoom(ClassroomModel room);
    QCoro::Task<> _editConstraints(ClassroomModel room);
    QCoro::Task<> _deleteRoom(QString roomId);
    void _addRoom();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyAccent();
    QCoro::Task<> saveOrder();
    QCoro::Task<> load();

    ClassroomsScreenServices m_services;
    QColor m_accent;
    ClassroomCardsModel* m_model = nullptr;
    CardGridView* m_view = nullptr;
    QPushButton* m_addButton = nullptr;
};

// "قيود القاعة: " + the room's name: the maximum of concurrent lessons, empty for no limit.
class ClassroomConstraintsDialog : public QDialog {
    Q_OBJECT
public:
    ClassroomConstraintsDialog(QWidget* parent, const ClassroomModel& room);

    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    // The maximum chosen on "حفظ" (999: no limit).
    std::optional<int> maximum() const { return m_result; }

    static QCoro::Task<std::optional<int>> ask(QWidget* parent, ClassroomModel room);

private:
    void save();

    QLineEdit* m_field = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<int> m_result;
};
