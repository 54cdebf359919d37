#pragma once

#include "data/models/classroom_model.h"
#include "ui/resources/cards_screen_frame.h"
#include "ui/resources/list_cards_model.h"
#include "ui/widgets/card_grid_view.h"

#include <QCoroTask>

#include <QDialog>

#include <functional>
#include <optional>

class SchoolRepository;
class ClassroomsProvider;
class QLabel;
class QLineEdit;
class QPushButton;

using ClassroomCardsModel = ListCardsModel<ClassroomModel>;

// The school's rooms as a grid of cards marked by room type: add, rename, set the maximum of concurrent
// lessons, delete (with the references to the room cleared first) and reorder by dragging.
class ClassroomsScreen : public RecordCardsScreen<ClassroomModel> {
    Q_OBJECT
public:
    explicit ClassroomsScreen(QString schoolId, const SchoolRepository& school, ClassroomsProvider& classrooms,
                              QWidget* parent = nullptr);

    // The grid's measures: at most 10 columns, tiles 200 high, margin 20.
    static CardGridView::Numbers gridNumbers();

    QCoro::Task<> _renameRoom(ClassroomModel room);
    QCoro::Task<> _editConstraints(ClassroomModel room);
    QCoro::Task<> _deleteRoom(QString roomId);
    void _addRoom();

    // The line shown over an empty grid once the school's rooms are known to be none.
    QLabel* emptyLine() const { return m_empty; }

protected:
    QList<ClassroomModel>& records() override;
    QCoro::Task<> fetchRecords() override;
    QCoro::Task<> writeOrder() override;
    void rebuild() override;

private:
    const SchoolRepository* m_school;
    ClassroomsProvider* m_classrooms;
    QLabel* m_empty = nullptr;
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
