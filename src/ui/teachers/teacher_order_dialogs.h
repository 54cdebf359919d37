#pragma once

#include <QCoroTask>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class BusyButton;
class QLabel;
class QLineEdit;
class SubjectsProvider;
class TeachersProvider;

// Asks for a teacher's new place, 1 to the number of teachers; a number outside them is refused with
// a message and the dialog stays open. Accepted with `target()` (from 0).
class MoveToPositionDialog : public QDialog {
    Q_OBJECT
public:
    MoveToPositionDialog(QWidget* parent, int position, int count);

    int target() const { return m_target; }
    QLineEdit* field() const { return m_field; }
    void submit();

private:
    int m_count;
    int m_target = -1;
    QLineEdit* m_field = nullptr;
};

// The whole order as numbers: one row per teacher sorted by main subject then own order, a digits-only
// field per row. Set up once when opened; the fields keep what was typed while the providers change.
class AdvancedOrderDialog : public QDialog {
    Q_OBJECT
public:
    AdvancedOrderDialog(QWidget* parent, QString schoolId, TeachersProvider* teachers, SubjectsProvider* subjects);

    // The teacher ids in row order and their fields.
    const QStringList& rowIds() const { return m_ids; }
    QList<QLineEdit*> fields() const { return m_fields; }
    QString errorText() const;
    bool isSaving() const { return m_saving; }

    // Writes 1, 2, 3 … into the fields in row order; nothing is saved.
    void autoNumber();
    QCoro::Task<> _save();

signals:
    // The orders are stored and the list read again.
    void saved();

private:
    void setError(const QString& text);

    QString m_schoolId;
    TeachersProvider* m_teachers;
    QStringList m_ids;
    QList<QLineEdit*> m_fields;
    QLabel* m_error = nullptr;
    BusyButton* m_saveButton = nullptr;
    bool m_saving = false;
};
