#pragma once

#include "ui/resources/subject_cards_screen.h"
#include "ui/theme/palette.h"

#include <QColor>
#include <QCoroTask>

class BackendClient;
class FileDialogs;
class NetworkImageCache;
class QPushButton;
class QStackedWidget;
class SubjectsFixedProvider;

// The operator's catalogue of fixed subjects, common to every school: the subjects screen's cards, edit
// dialog and ordering over SubjectsFixedProvider, with its own loading and empty states and add dialog.
// `schoolId` (the operator's own school) gives only the accent colour and the folder of the pictures.
class SubjectsScreenFixed : public SubjectCardsScreen {
    Q_OBJECT
public:
    SubjectsScreenFixed(QString schoolId, BackendClient& client, SubjectsFixedProvider& catalogue,
                        FileDialogs& fileDialogs, NetworkImageCache& images, QWidget* parent = nullptr);

    enum class Body { Loading, Cards, Empty };
    Body body() const;

    QPushButton* refreshButton() const { return m_refresh; }

    class AddFixedSubjectDialog* _showAddSubjectDialog();

protected:
    QList<SubjectModel>& records() override;
    QCoro::Task<> fetchRecords() override;
    QCoro::Task<> writeOrder() override;
    QCoro::Task<> removeSubject(QString id) override;
    SubjectWrites subjectWrites() override;
    void rebuild() override;

private:
    SubjectsFixedProvider* m_catalogue;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_refresh = nullptr;
};

// "إضافة مادة جديدة" of the catalogue: a name, a colour and a picture that can be uploaded before the
// subject exists (the picture stays in storage whatever happens to the dialog).
class AddFixedSubjectDialog : public SubjectFormDialog {
    Q_OBJECT
public:
    static inline const QColor kDefaultColor = theme::primary();

    AddFixedSubjectDialog(QWidget* parent, QString schoolId, BackendClient& client, SubjectsFixedProvider& catalogue,
                          FileDialogs& fileDialogs, NetworkImageCache& images);

    const QString schoolId;

    QPushButton* addButton() const { return actionButton(); }

    QCoro::Task<> _uploadPicture();
    QCoro::Task<> _add();

private:
    BackendClient* m_client;
    SubjectsFixedProvider* m_catalogue;
    FileDialogs* m_fileDialogs;
};
