#pragma once

#include "data/models/subject_model.h"
#include "ui/widgets/subject_card.h"

#include <QCoroTask>

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <optional>

class BackendClient;
class CardGridView;
class MaterialColorPicker;
class NetworkImage;
class QLineEdit;
class BusyButton;
class QPushButton;
class QStackedWidget;
class SubjectsFixedProvider;

struct SubjectsScreenFixedServices {
    BackendClient* client = nullptr;              // null: the application's
    SubjectsFixedProvider* catalogue = nullptr;  // null: the application's

    SubjectsScreenFixedServices resolved() const;
};

// The operator's catalogue of fixed subjects, common to every school: the subjects screen's cards, edit
// dialog and ordering over SubjectsFixedProvider, with its own loading and empty states and add dialog.
// `schoolId` (the operator's own school) gives only the accent colour and the folder of the pictures.
class SubjectsScreenFixed : public QWidget {
    Q_OBJECT
public:
    explicit SubjectsScreenFixed(QString schoolId, SubjectsScreenFixedServices services = {},
                                 QWidget* parent = nullptr);

    const QString schoolId;

    enum class Body { Loading, Cards, Empty };
    Body body() const;

    CardGridView* view() const { return m_view; }
    SubjectCardsModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* refreshButton() const { return m_refresh; }
    QColor accentColor() const { return m_accent; }

    void _onReorder(int from, int to);
    void _editSubject(const SubjectModel& subject);
    QCoro::Task<> _deleteSubject(QString subjectId);
    class AddFixedSubjectDialog* _showAddSubjectDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyAccent();
    QCoro::Task<> saveOrder();

    SubjectsScreenFixedServices m_services;
    QColor m_accent;
    SubjectCardsModel* m_model = nullptr;
    QStackedWidget* m_pages = nullptr;
    CardGridView* m_view = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_addButton = nullptr;
};

// "إضافة مادة جديدة" of the catalogue: a name, a colour and a picture that can be uploaded before the
// subject exists (the picture stays in storage whatever happens to the dialog).
class AddFixedSubjectDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QColor kDefaultColor = QColor::fromRgba(0xFF2E3B55);

    AddFixedSubjectDialog(QWidget* parent, QString schoolId, SubjectsScreenFixedServices services);

    const QString schoolId;

    QLineEdit* nameField() const { return m_name; }
    MaterialColorPicker* colorPicker() const { return m_picker; }
    NetworkImage* preview() const { return m_preview; }
    BusyButton* uploadButton() const { return m_upload; }
    QPushButton* addButton() const { return m_add; }
    QColor color() const { return m_color; }
    std::optional<QString> imageUrl() const { return m_imageUrl; }

    QCoro::Task<> _uploadPicture();
    QCoro::Task<> _add();

private:
    SubjectsScreenFixedServices m_services;
    QColor m_color = kDefaultColor;
    std::optional<QString> m_imageUrl;

    QLineEdit* m_name = nullptr;
    MaterialColorPicker* m_picker = nullptr;
    NetworkImage* m_preview = nullptr;
    BusyButton* m_upload = nullptr;
    QPushButton* m_add = nullptr;
};
