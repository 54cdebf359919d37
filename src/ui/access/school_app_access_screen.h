#pragma once

#include "logic/providers/app_services.h"

#include <QCoroTask>

#include <QString>
#include <QWidget>

#include <memory>

class QToolButton;
class QVBoxLayout;
class SchoolAppAdminRepository;
class SchoolAppAdminsSection;
class TeacherAccessSection;

// "صلاحيات الدخول": the school's app admin accounts above the teachers' access material, in one
// vertically scrolling column.
class SchoolAppAccessScreen : public QWidget {
    Q_OBJECT
public:
    // `repository` null: one over the services' backend client.
    SchoolAppAccessScreen(const QString& schoolId, const AppServices& services,
                          SchoolAppAdminRepository* repository = nullptr, QWidget* parent = nullptr);
    ~SchoolAppAccessScreen() override;

    SchoolAppAdminsSection* adminSection() const { return m_admins; }
    QToolButton* refreshButton() const { return m_refresh; }
    // Where the teachers' section stands, under the divider.
    QVBoxLayout* teacherSectionLayout() const { return m_teacherArea; }
    TeacherAccessSection* teacherSection() const { return m_teachers; }

    // Reloads the admin list, then the teachers and the subjects.
    QCoro::Task<> _refreshAll();

private:
    QString m_schoolId;
    std::unique_ptr<SchoolAppAdminRepository> m_ownRepository;
    SchoolAppAdminsSection* m_admins;
    QToolButton* m_refresh;
    QVBoxLayout* m_teacherArea;
    TeacherAccessSection* m_teachers;
};
