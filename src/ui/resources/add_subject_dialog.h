#pragma once

#include "data/models/subject_model.h"

#include <QCoroTask>

#include <QColor>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class ResourcesRepository;
class MaterialColorPicker;
class NetworkImage;
class NetworkImageCache;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class SubjectsProvider;

// "إضافة مادة دراسية": a subject typed in, or taken from the operator's catalogue of fixed subjects
// (read anew at each opening) with its name, colour and picture address; the pictures come through `images`.
class AddSubjectDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QColor kDefaultColor = QColor::fromRgb(0xFF, 0x98, 0x00);

    AddSubjectDialog(QWidget* parent, QString schoolId, const ResourcesRepository& resources,
                     SubjectsProvider& subjects, NetworkImageCache& images);
    static AddSubjectDialog* openDetached(QWidget* parent, QString schoolId, const ResourcesRepository& resources,
                                          SubjectsProvider& subjects, NetworkImageCache& images);

    const QString schoolId;

    QCoro::Task<> _loadFixedSubjects();
    void _onFixedSubjectSelected(std::optional<SubjectModel> subject);
    QCoro::Task<> _save();

    // The subject "حفظ" would add, as it stands.
    SubjectModel subjectToAdd() const;

    const QList<SubjectModel>& fixedSubjects() const { return m_fixed; }
    bool isLoading() const { return m_loading; }
    bool isNameEditable() const { return m_nameEditable; }
    QColor color() const { return m_color; }
    std::optional<QString> imageUrl() const { return m_imageUrl; }
    QComboBox* catalogueBox() const { return m_catalogue; }
    QLineEdit* nameField() const { return m_name; }
    MaterialColorPicker* colorPicker() const { return m_picker; }
    QPushButton* saveButton() const { return m_save; }

signals:
    void fixedSubjectsLoaded();

private:
    void refresh();

    const ResourcesRepository* m_resources;
    NetworkImageCache* m_images;
    SubjectsProvider* m_subjects;
    QList<SubjectModel> m_fixed;
    std::optional<SubjectModel> m_chosen;
    QColor m_color = kDefaultColor;
    std::optional<QString> m_imageUrl;
    bool m_loading = false;
    bool m_nameEditable = true;

    QProgressBar* m_spinner = nullptr;
    QComboBox* m_catalogue = nullptr;
    QLineEdit* m_name = nullptr;
    MaterialColorPicker* m_picker = nullptr;
    QWidget* m_pictureBlock = nullptr;
    NetworkImage* m_picture = nullptr;
    QPushButton* m_save = nullptr;
};
