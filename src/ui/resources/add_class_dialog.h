#pragma once

#include "ui/resources/add_record_dialog.h"

#include <QCoroTask>

#include <QColor>

class ClassesProvider;
class SchoolRepository;

// "إضافة فصل دراسي": one name, stored exactly as typed; the save button in the school's branding colour.
class AddClassDialog : public AddRecordDialog {
    Q_OBJECT
public:
    AddClassDialog(QWidget* parent, QString schoolId, const SchoolRepository& school, ClassesProvider& classes);
    static AddClassDialog* openDetached(QWidget* parent, QString schoolId, const SchoolRepository& school,
                                        ClassesProvider& classes);

    QColor buttonColor() const { return m_color; }

protected:
    QCoro::Task<> addRecord(QString name) override;

private:
    void applyColor();

    const SchoolRepository* m_school;
    ClassesProvider* m_classes;
    QColor m_color;
};
