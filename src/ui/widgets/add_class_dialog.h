#pragma once

#include <QCoroTask>

#include <QColor>
#include <QDialog>

class BackendClient;
class ClassesProvider;
class QLineEdit;
class QPushButton;

struct AddClassServices {
    BackendClient* client = nullptr;     // null: the application's
    ClassesProvider* classes = nullptr;  // null: the application's

    AddClassServices resolved() const;
};

// "إضافة فصل دراسي": one name, stored exactly as typed; the save button in the school's branding colour.
class AddClassDialog : public QDialog {
    Q_OBJECT
public:
    AddClassDialog(QWidget* parent, QString schoolId, AddClassServices services = {});
    static AddClassDialog* openDetached(QWidget* parent, QString schoolId, AddClassServices services = {});

    const QString schoolId;

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QColor buttonColor() const { return m_color; }

    QCoro::Task<> _save();

private:
    void applyColor();

    AddClassServices m_services;
    QColor m_color;
    bool m_saving = false;
    QLineEdit* m_name = nullptr;
    QPushButton* m_save = nullptr;
};
