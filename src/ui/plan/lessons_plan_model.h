#pragma once

#include "data/models/lesson.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// One card of the study plan: the lesson and the texts it shows.
struct PlanCard {
    Lesson lesson;
    QString subjectName;
    QColor subjectColor;
    QString classesText;
    QString classesShown;  // the same with each name isolated, as the card draws it
    QString teacherText;
    std::optional<QString> partnerText;

    bool operator==(const PlanCard&) const = default;
};

// The displayed lessons of the study plan. A new list is applied by id: rows that stay keep their
// persistent indexes (scroll position and hover survive a refresh), moved rows are moved, changed rows
// report dataChanged, and a list without change emits nothing.
class LessonsPlanModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setCards(const QList<PlanCard>& cards);
    const QList<PlanCard>& cards() const { return m_cards; }
    const PlanCard& card(int row) const { return m_cards.at(row); }
    QStringList ids() const;

    // The selection marks cards; it survives refreshes and may hold ids that are not shown.
    void setSelectedIds(const QStringList& ids);

private:
    QList<PlanCard> m_cards;
    QStringList m_selected;
};
