#pragma once

#include "data/models/teacher.h"
#include "ui/teachers/teacher_inputs.h"
#include "ui/access/teacher_login_cards_pdf.h"
#include "ui/theme/palette.h"

#include <QCoroTask>

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QDialog;

class BackendClient;
class CardGridView;
class IconSpinner;
class QLabel;
class QMenu;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;
class SubjectsProvider;
class TeachersProvider;

// The school's teachers as a grid of cards in display order: adding, editing, deleting and ordering
// them, exporting the list as a workbook, printing the teacher app's login cards and importing names
// from the clipboard.
class TeachersScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumns = 10;
    static constexpr int kTileHeight = 186;
    static constexpr int kMinTileWidth = 268;
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 8;

    explicit TeachersScreen(QString schoolId, const TeacherInputs& services, QWidget* parent = nullptr);

    // The workbook of the export: an empty first sheet, then "المعلمين" with a bold centred header
    // (name, subject) and one row of text cells per teacher.
    static QByteArray buildTeachersWorkbook(const QList<Teacher>& teachers,
                                            const QHash<QString, QString>& subjectNames);

    QHash<QString, QString> subjectNames() const;
    QColor brandingColor() const { return m_brandingColor; }
    bool isExporting() const { return m_exporting; }
    bool isPrinting() const { return m_printing; }
    // One login card per teacher in list order; "—" for a subject, number or PIN that is missing.
    static QList<TeacherLoginCardRow> loginCardRows(const QList<Teacher>& teachers,
                                                    const QHash<QString, QString>& subjectNames);
    CardGridView* grid() const { return m_grid; }

    QCoro::Task<> _exportTeachersExcel();
    QCoro::Task<> _confirmDelete(QString teacherId);
    QCoro::Task<> _printTeacherLoginCards();
    void _openTeacherDialog(const QString& teacherId);

    // Ordering: one teacher moved from one position to another, then the whole order stored.
    void _onReorder(int from, int to);
    void _moveToPosition(int from, int to);
    // The card's ordering menu for the teacher, shown at `globalPos`; it deletes itself when closed.
    QMenu* _openOrderMenu(const QString& teacherId, const QPoint& globalPos);
    // The dialogs; each deletes itself when closed.
    QDialog* _showMoveToPositionDialog(int position);
    QDialog* _showAdvancedOrderDialog();
    QDialog* _showImportDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAddButton();
    void rebuild();
    void refreshBusyButtons();
    int positionOf(const QString& teacherId) const;
    QCoro::Task<> _storeOrder();

    QString m_schoolId;
    TeacherInputs m_services;
    QColor m_brandingColor = theme::primary();
    bool m_exporting = false;
    bool m_printing = false;

    QStackedWidget* m_stack = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_exportButton = nullptr;
    QToolButton* m_printButton = nullptr;
    IconSpinner* m_exportSpinner = nullptr;
    IconSpinner* m_printSpinner = nullptr;
    QToolButton* m_importButton = nullptr;
    QToolButton* m_orderButton = nullptr;
    QToolButton* m_addButton = nullptr;
    CardGridView* m_grid = nullptr;
    QStandardItemModel* m_model = nullptr;
};
