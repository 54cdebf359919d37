#pragma once

#include "data/school_app_admin_repository.h"

#include <QCoroTask>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The login name as the form keeps it: only a–z, A–Z, 0–9 and "_" (typed or pasted).
QString filterAdminLoginName(const QString& text);
// The sign-in address the teacher app will use: the trimmed name in lower case, reduced to a–z, 0–9
// and "_", then "@" and the domain.
QString adminLoginPreview(const QString& loginName, const QString& domain);

// The add / edit form of one admin account. It checks nothing itself, the function judges the fields; the
// display name field only stops at the length the names are stored with.
class SchoolAppAdminFormDialog : public QDialog {
    Q_OBJECT
public:
    // `existing` null: a new account.
    SchoolAppAdminFormDialog(QWidget* parent, const QString& domain, const SchoolAppAdminRow* existing);

    bool isNew() const { return m_isNew; }
    QString displayName() const;
    QString loginName() const;  // as typed (filtered)
    QString password() const;   // exactly as typed
    QString role() const;       // "manager" or "assistant"

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* loginField() const { return m_login; }
    QLineEdit* passwordField() const { return m_password; }
    QComboBox* roleChoice() const { return m_role; }
    QLabel* previewLabel() const { return m_preview; }

private:
    void updatePreview();

    bool m_isNew;
    QString m_domain;
    QLineEdit* m_name;
    QLineEdit* m_login;
    QLineEdit* m_password;
    QComboBox* m_role;
    QLabel* m_preview = nullptr;
    QLabel* m_previewNote = nullptr;
};

// The school app admin accounts of the access screen: a note, "إضافة حساب", and the list of accounts
// with their states (loading, failed, empty, cards).
class SchoolAppAdminsSection : public QWidget {
    Q_OBJECT
public:
    // The form: a dialog the section opens and awaits; tests replace it to answer without a window.
    struct FormAnswer {
        bool saved = false;
        QString displayName, loginName, password, role;
    };
    using FormOpener = std::function<QCoro::Task<FormAnswer>(QWidget* parent, const SchoolAppAdminRow* existing)>;
    using DeleteQuestion = std::function<QCoro::Task<bool>(QWidget* parent, const SchoolAppAdminRow& row)>;

    SchoolAppAdminsSection(const QString& schoolId, const SchoolAppAdminRepository* repository, const QString& domain,
                           QWidget* parent = nullptr);

    void setFormOpener(FormOpener opener) { m_openForm = std::move(opener); }
    void setDeleteQuestion(DeleteQuestion question) { m_askDelete = std::move(question); }

    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_error; }
    const QList<SchoolAppAdminRow>& rows() const { return m_rows; }

    QCoro::Task<> load();
    QCoro::Task<> openForm(std::optional<SchoolAppAdminRow> existing);
    QCoro::Task<> confirmDelete(SchoolAppAdminRow row);

signals:
    void loadingChanged(bool loading);

private:
    void rebuild();
    QWidget* makeCard(const SchoolAppAdminRow& row);

    QString m_schoolId;
    const SchoolAppAdminRepository* m_repository;
    QString m_domain;
    QList<SchoolAppAdminRow> m_rows;
    bool m_loading = true;
    QString m_error;
    int m_loadSerial = 0;
    FormOpener m_openForm;
    DeleteQuestion m_askDelete;
    QStackedWidget* m_states;
    QLabel* m_errorLabel;
    QWidget* m_cardsHost;
    QVBoxLayout* m_cards;
};
