#pragma once

#include "ui/widgets/card_grid_view.h"

#include <QHash>
#include <QString>

class TeachersProvider;
class QWidget;

// One teacher's card, drawn from the provider's list by row; its texts take the font of `screen`.
class TeacherCardDelegate : public CardDelegate {
public:
    TeacherCardDelegate(const QWidget* screen, TeachersProvider* teachers, QObject* parent);

    // The card's buttons from the left edge: delete, edit, then the ordering menu (right to left, the
    // row ends on the left).
    static QRect buttonRect(const QRect& card, int slot);

    QList<CardButton> buttons(const QRect& rect, const QModelIndex& index, bool rowMode) const override;
    QString buttonToolTip(const QString& button) const override;
    void paintCard(QPainter* p, const QRect& rect, const QModelIndex& index,
                   const CardPaintState& state) const override;

    void setSubjectNames(QHash<QString, QString> names) { m_subjectNames = std::move(names); }

private:
    const QWidget* m_screen;
    TeachersProvider* m_teachers;
    QHash<QString, QString> m_subjectNames;
};
