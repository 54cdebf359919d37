#pragma once

#include "logic/providers/app_services.h"
#include "ui/resources/add_record_dialog.h"

#include <QCoroTask>

#include <QColor>

class BackendClient;
class ClassesProvider;

// "إضافة فصل دراسي": one name, stored exactly as typed; the save button in the school's branding colour.
class AddClassDialog : public AddRecordDialog {
    Q_OBJECT
public:
    AddClassDialog(QWidget* parent, QString schoolId, const AppServices& services);
    static AddClassDialog* openDetached(QWidget* parent, QString schoolId, const AppServices& services);

    QColor buttonColor() const { return m_color; }

protected:
    QCoro::Task<> addRecord(QString name) override;

private:
    void applyColor();

    AppServices m_services;
    QColor m_color;
};
