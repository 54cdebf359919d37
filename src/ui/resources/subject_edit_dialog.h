#pragma once

#include "data/models/subject_model.h"

#include <QCoroTask>

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class FileDialogs;
class MaterialColorPicker;
class NetworkImage;
class NetworkImageCache;
class QLineEdit;
class BusyButton;
class QPushButton;
class SchoolRepository;

// Where a subject's edits go: the school's subjects or the operator's catalogue.
struct SubjectWrites {
    // Writes what differs from `loaded` (the subject as the dialog opened on it) against it; throws
    // StaleRowError when another machine changed one of those since.
    std::function<QCoro::Task<>(SubjectModel loaded, QString color, QString name)> updateSubject;
    std::function<QCoro::Task<>(QString id, std::optional<QString> imageUrl)> updateSubjectImage;
    const SchoolRepository* school = nullptr;  // the picture upload; set by every screen
    FileDialogs* fileDialogs = nullptr;  // where the picture is chosen; set by every screen
    QString schoolId;                 // the folder of the pictures
};

// The object path of a subject picture, without its extension: "subjects/<school>/<folder>/subject_<ms>".
QString subjectPicturePath(const QString& schoolId, const QString& folder, qint64 millisSinceEpoch);

// The form the subject dialogs share: a bold title, the name with a book icon, the subject's colour in the
// timetable, the picture preview in its grey frame beside "رفع صورة", and "إلغاء" beside the dialog's own
// action. The dialog is as wide as eight colour swatches; its height follows the picker's rows. The preview's
// picture comes through `images`.
class SubjectFormDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogWidth = 400;

    QLineEdit* nameField() const { return m_name; }
    MaterialColorPicker* colorPicker() const { return m_picker; }
    NetworkImage* preview() const { return m_preview; }
    BusyButton* uploadButton() const { return m_upload; }
    QColor color() const { return m_color; }
    std::optional<QString> imageUrl() const { return m_imageUrl; }

protected:
    SubjectFormDialog(QWidget* parent, NetworkImageCache& images, const QString& title, const QString& name,
                      const QColor& color, std::optional<QString> imageUrl, const QString& actionText,
                      const QString& actionName);

    QPushButton* actionButton() const { return m_action; }
    // Asks for a picture, uploads it under `path` (extension added) to the subjects' bucket and, once
    // `store` (when given) has kept its address, shows it in the preview. Failures are shown; the dialog
    // keeps its previous picture then.
    QCoro::Task<> uploadPicture(const SchoolRepository* school, FileDialogs* fileDialogs, QString path,
                                std::function<QCoro::Task<>(QString address)> store);

    QColor m_color;
    std::optional<QString> m_imageUrl;

private:
    QLineEdit* m_name = nullptr;
    MaterialColorPicker* m_picker = nullptr;
    NetworkImage* m_preview = nullptr;
    BusyButton* m_upload = nullptr;
    QPushButton* m_action = nullptr;
};

// "تعديل المادة": the name, the colour in the timetable and the picture of one subject. "حفظ" writes the
// trimmed name and the colour; "رفع صورة" stores a picture at once, whatever happens to the dialog then.
class SubjectEditDialog : public SubjectFormDialog {
    Q_OBJECT
public:
    SubjectEditDialog(QWidget* parent, SubjectModel subject, SubjectWrites writes, NetworkImageCache& images);

    // Opens the dialog without waiting for it; it deletes itself when closed.
    static SubjectEditDialog* openDetached(QWidget* parent, SubjectModel subject, SubjectWrites writes,
                                           NetworkImageCache& images);

    QPushButton* saveButton() const { return actionButton(); }

    QCoro::Task<> _save();
    QCoro::Task<> _uploadPicture();

private:
    SubjectModel m_subject;  // as the dialog opened on it (as stored, after a save over another machine's change)
    SubjectWrites m_writes;
    bool m_saving = false;
};
