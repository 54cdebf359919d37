#pragma once

#include "data/models/subject_model.h"
#include "ui/widgets/subject_card.h"

#include <QCoroTask>

#include <QColor>
#include <QWidget>

class BackendClient;
class CardGridView;
class QPushButton;
class SubjectsProvider;

struct SubjectsScreenServices {
    BackendClient* client = nullptr;       // null: the application's
    SubjectsProvider* subjects = nullptr;  // null: the application's

    SubjectsScreenServices resolved() const;
};

// The school's subjects as a grid of cards in display order: add (typed or from the catalogue), edit
// name, colour and picture, delete with the subject's lessons, and reorder by dragging a card onto
// another. The list is SubjectsProvider's; the screen redraws whenever it notifies.
class SubjectsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SubjectsScreen(QString schoolId, SubjectsScreenServices services = {}, QWidget* parent = nullptr);

    const QString schoolId;

    CardGridView* view() const { return m_view; }
    SubjectCardsModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QColor accentColor() const { return m_accent; }

    void _onReorder(int from, int to);
    void _editSubject(const SubjectModel& subject);
    QCoro::Task<> _deleteSubject(QString subjectId);
    void _addSubject();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyAccent();
    QCoro::Task<> saveOrder();

    SubjectsScreenServices m_services;
    QColor m_accent;
    SubjectCardsModel* m_model = nullptr;
    CardGridView* m_view = nullptr;
    QPushButton* m_addButton = nullptr;
};
