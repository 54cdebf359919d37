#pragma once

#include "data/models/subject_model.h"

#include <QCoroTask>

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class BackendClient;
class MaterialColorPicker;
class NetworkImage;
class QLineEdit;
class BusyButton;
class QPushButton;

// Where a subject's edits go: the school's subjects or the operator's catalogue.
struct SubjectWrites {
    std::function<QCoro::Task<>(QString id, QString color, QString name)> updateSubject;
    std::function<QCoro::Task<>(QString id, std::optional<QString> imageUrl)> updateSubjectImage;
    BackendClient* client = nullptr;  // for the picture upload; null: the application's
    QString schoolId;                 // the folder of the pictures
};

// The object path of a subject picture, without its extension: "subjects/<school>/<folder>/subject_<ms>".
QString subjectPicturePath(const QString& schoolId, const QString& folder, qint64 millisSinceEpoch);

// "تعديل المادة": the name, the colour in the timetable and the picture of one subject. "حفظ" writes the
// trimmed name and the colour; "رفع صورة" stores a picture at once, whatever happens to the dialog then.
class SubjectEditDialog : public QDialog {
    Q_OBJECT
public:
    // The subject dialogs' width: eight colour swatches a row.
    static constexpr int kDialogWidth = 400;
    SubjectEditDialog(QWidget* parent, SubjectModel subject, SubjectWrites writes);

    // Opens the dialog without waiting for it; it deletes itself when closed.
    static SubjectEditDialog* openDetached(QWidget* parent, SubjectModel subject, SubjectWrites writes);

    QLineEdit* nameField() const { return m_name; }
    MaterialColorPicker* colorPicker() const { return m_picker; }
    NetworkImage* preview() const { return m_preview; }
    QPushButton* saveButton() const { return m_save; }
    BusyButton* uploadButton() const { return m_upload; }
    QColor color() const { return m_color; }
    std::optional<QString> imageUrl() const { return m_imageUrl; }

    QCoro::Task<> _save();
    QCoro::Task<> _uploadPicture();

private:
    SubjectModel m_subject;
    SubjectWrites m_writes;
    QColor m_color;
    std::optional<QString> m_imageUrl;

    QLineEdit* m_name = nullptr;
    MaterialColorPicker* m_picker = nullptr;
    NetworkImage* m_preview = nullptr;
    BusyButton* m_upload = nullptr;
    QPushButton* m_save = nullptr;
};
