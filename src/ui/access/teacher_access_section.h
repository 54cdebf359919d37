#pragma once

#include "data/models/subject_model.h"
#include "data/models/teacher.h"
#include "ui/widgets/focus_return.h"

#include <QCoroTask>

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <optional>

class BusyButton;
class Clipboard;
class FileDialogs;
class PrintDialogs;
class QStackedWidget;
class SchoolRepository;
class SubjectsProvider;
class TeachersProvider;

// The rows of the teachers' access table, in reading order: specialisation, name, login number (a tap
// edits it) and the PIN reset. The PIN itself is never shown.
class TeacherAccessModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SpecialisationColumn, NameColumn, PhoneColumn, PasswordColumn, ColumnCount };
    enum Roles { TeacherIdRole = Qt::UserRole + 1 };

    using QAbstractTableModel::QAbstractTableModel;

    void setTeachers(const QList<Teacher>& teachers, const QHash<QString, QString>& subjectNames);
    const Teacher* teacherAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Teacher> m_teachers;
    QHash<QString, QString> m_subjectNames;
};

// Paints the password column as a small "إعادة تعيين" button.
class TeacherAccessDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

// The teachers' access material for the teacher app on the access screen: bulk PINs and login
// numbers, the access spreadsheet, the login cards and the table of teachers with their number and
// PIN reset. The teachers and subjects come from the providers; it rebuilds whenever they notify.
class TeacherAccessSection : public QWidget {
    Q_OBJECT
public:
    // `school`: for the school's name on the cards; `clipboard` takes a copied PIN, `fileDialogs` asks
    // where the spreadsheet goes, `printDialogs` prints the cards.
    TeacherAccessSection(const QString& schoolId, TeachersProvider& teachers, SubjectsProvider& subjects,
                         const SchoolRepository& school, Clipboard& clipboard, FileDialogs& fileDialogs,
                         PrintDialogs& printDialogs, QWidget* parent = nullptr);

    // Starts the teachers' and subjects' loads without waiting for them.
    void startLoading();
    // Reloads the teachers, then the subjects, each awaited.
    QCoro::Task<> reload();

    bool isExporting() const { return m_exporting; }
    bool isPrinting() const { return m_printing; }
    QTableView* table() const { return m_table; }
    TeacherAccessModel* model() const { return m_model; }

    QCoro::Task<> _editTeacherPhone(QString teacherId);
    QCoro::Task<> _resetOneTeacherPin(QString teacherId);
    QCoro::Task<> _showBulkGeneratePinsDialog();
    QCoro::Task<> _showBulkPhonesDialog();
    QCoro::Task<> _exportTeachersExcel();
    QCoro::Task<> _printLoginCards();

signals:
    // A handler has ended (tests wait for it).
    void operationFinished();

private:
    void rebuild();
    void updateButtons();
    void onCellClicked(const QModelIndex& index);
    // The export or the printing (`flag`) starts or ends; its button follows.
    void _setRunning(bool& flag, bool running);
    // Awaits `step` under the busy dialog. Empty when the section is gone, or when the step failed: the
    // failure is then shown after `failurePrefix` and the operation is over.
    template <class T>
    QCoro::Task<std::optional<T>> _busyStep(QCoro::Task<T> step, QString failurePrefix);

    QString m_schoolId;
    TeachersProvider& m_teachers;
    SubjectsProvider& m_subjects;
    const SchoolRepository* m_school;
    Clipboard* m_clipboard;
    FileDialogs* m_fileDialogs;
    PrintDialogs* m_printDialogs;
    bool m_exporting = false;
    bool m_printing = false;

    BusyButton* m_bulkPins;
    BusyButton* m_bulkPhones;
    BusyButton* m_export;
    BusyButton* m_print;
    QStackedWidget* m_body;
    QTableView* m_table;
    TeacherAccessModel* m_model;
    std::optional<std::pair<QString, int>> m_currentCell;  // teacher id and column, across a new list
    FocusReturn m_tableFocus;
};
