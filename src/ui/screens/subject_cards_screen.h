#pragma once

#include "data/models/subject_model.h"
#include "ui/widgets/subject_card.h"
#include "ui/widgets/subject_edit_dialog.h"

#include <QCoroTask>

#include <QColor>
#include <QList>
#include <QWidget>

class BackendClient;
class CardGridView;
class QPushButton;

// What the school's subjects screen and the operator's catalogue screen share: the card grid over a list
// of subjects, the floating "مادة جديدة" button in the school's accent colour, ordering by dropping one
// card on another (stored at once), the edit dialog, and deletion after the question.
class SubjectCardsScreen : public QWidget {
    Q_OBJECT
public:
    const QString schoolId;

    CardGridView* view() const { return m_view; }
    SubjectCardsModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QColor accentColor() const { return m_accent; }

    void _onReorder(int from, int to);
    void _editSubject(const SubjectModel& subject);
    QCoro::Task<> _deleteSubject(QString subjectId);

protected:
    // `viewName` names the card grid; `client` is the backend client (already resolved).
    SubjectCardsScreen(QString schoolId, BackendClient* client, const QString& viewName, QWidget* parent);

    // The list the cards show, in display order; reordered in place before storeOrder().
    virtual QList<SubjectModel>& subjectList() = 0;
    virtual QCoro::Task<> storeOrder() = 0;
    virtual QCoro::Task<> removeSubject(QString id) = 0;
    // Where the edit dialog writes.
    virtual SubjectWrites subjectWrites() = 0;
    // Redraws the cards from the list.
    virtual void rebuild();

    // Reads the school's branding colour and paints the add button and the drop frame in it.
    void loadAccent();
    void resizeEvent(QResizeEvent* event) override;

    BackendClient* const m_client;

private:
    void applyAccent();
    QCoro::Task<> saveOrder();

    QColor m_accent;
    SubjectCardsModel* m_model = nullptr;
    CardGridView* m_view = nullptr;
    QPushButton* m_addButton = nullptr;
};
