#pragma once

#include "ui/resources/add_record_dialog.h"

#include <QCoroTask>

#include <QColor>

class BackendClient;
class ClassesProvider;

struct AddClassServices {
    BackendClient* client = nullptr;     // null: the application's
    ClassesProvider* classes = nullptr;  // null: the application's

    AddClassServices resolved() const;
};

// "إضافة فصل دراسي": one name, stored exactly as typed; the save button in the school's branding colour.
class AddClassDialog : public AddRecordDialog {
    Q_OBJECT
public:
    AddClassDialog(QWidget* parent, QString schoolId, AddClassServices services = {});
    static AddClassDialog* openDetached(QWidget* parent, QString schoolId, AddClassServices services = {});

    QColor buttonColor() const { return m_color; }

protected:
    QCoro::Task<> addRecord(QString name) override;

private:
    void applyColor();

    AddClassServices m_services;
    QColor m_color;
};
