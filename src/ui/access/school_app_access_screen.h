#pragma once

#include <QCoroTask>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Clipboard;
class FileDialogs;
class PrintDialogs;
class QToolButton;
class QVBoxLayout;
class SchoolAppAdminRepository;
class SchoolAppAdminsSection;
class SchoolRepository;
class SubjectsProvider;
class TeacherAccessSection;
class TeachersProvider;

// "صلاحيات الدخول": the school's app admin accounts above the teachers' access material, in one
// vertically scrolling column.
class SchoolAppAccessScreen : public QWidget {
    Q_OBJECT
public:
    // What the screen reads; every pointer set.
    struct Inputs {
        const SchoolRepository* school = nullptr;          // the school's name on the login cards
        const SchoolAppAdminRepository* admins = nullptr;  // the school's admin accounts
        TeachersProvider* teachers = nullptr;
        SubjectsProvider* subjects = nullptr;
        QString loginEmailDomain;  // added to a bare admin user name
        Clipboard* clipboard = nullptr;        // a teacher's copied PIN
        FileDialogs* fileDialogs = nullptr;    // where the teachers' spreadsheet is saved
        PrintDialogs* printDialogs = nullptr;  // the teachers' login cards
    };

    SchoolAppAccessScreen(const QString& schoolId, const Inputs& services, QWidget* parent = nullptr);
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
    SchoolAppAdminsSection* m_admins;
    QToolButton* m_refresh;
    QVBoxLayout* m_teacherArea;
    TeacherAccessSection* m_teachers;
};
