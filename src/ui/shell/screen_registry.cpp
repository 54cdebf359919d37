#include "ui/shell/screen_registry.h"

void ScreenRegistry::add(ScreenId id, ScreenFactory factory)
{
    m_factories[id] = std::move(factory);
}

bool ScreenRegistry::has(ScreenId id) const
{
    return m_factories.count(id) != 0;
}

QWidget* ScreenRegistry::create(ScreenId id, const QString& schoolId, const AppServices& services) const
{
    const auto it = m_factories.find(id);
    return it == m_factories.end() ? nullptr : it->second(schoolId, services);
}

QList<ScreenEntry> ScreenRegistry::sidebar(bool isOperator)
{
    QList<ScreenEntry> list = {
        {QStringLiteral("لوحة التحكم"), QStringLiteral("settings"), ScreenId::SchoolData},
        {QStringLiteral("الفصول"), QStringLiteral("book_ribbon"), ScreenId::Classes},
        {QStringLiteral("المواد"), QStringLiteral("book"), ScreenId::Subjects},
        {QStringLiteral("المعلمون"), QStringLiteral("group"), ScreenId::Teachers},
        {QStringLiteral("القاعات"), QStringLiteral("location_on"), ScreenId::Classrooms},
        {QStringLiteral("الخطة الدراسية"), QStringLiteral("calendar_view_month"), ScreenId::LessonsPlan},
        {QStringLiteral("مصفوفة التوزيع"), QStringLiteral("grid_on"), ScreenId::PlanMatrix},
        {QStringLiteral("توليد الجدول"), QStringLiteral("wand_stars"), ScreenId::GenerationDashboard},
        {QStringLiteral("الجدول العام"), QStringLiteral("dashboard"), ScreenId::MasterTimetable},
        {QStringLiteral("جدول المعلمين"), QStringLiteral("person"), ScreenId::TeachersTimetable},
        {QStringLiteral("جدول الفصول"), QStringLiteral("groups"), ScreenId::ClassesTimetable},
        {QStringLiteral("طباعة"), QStringLiteral("print"), ScreenId::PrintTimetable},
        {QStringLiteral("الإحصائيات والنسخ"), QStringLiteral("analytics"), ScreenId::Statistics},
        {QStringLiteral("الاحتياط والغياب"), QStringLiteral("swap_horiz"), ScreenId::Substitutions},
        {QStringLiteral("صلاحيات الدخول"), QStringLiteral("badge"), ScreenId::SchoolAppAccess},
    };
    if (isOperator) {
        list.append({QStringLiteral("المواد الثابتة"), QStringLiteral("label"), ScreenId::SubjectsFixed});
        list.append({QStringLiteral("تواصل معنا"), QStringLiteral("support_agent"), ScreenId::AdminContactMessages});
    }
    list.append({QStringLiteral("استيراد aSc"), QStringLiteral("upload_file"), ScreenId::AscImport});
    return list;
}

const ScreenRegistry& ScreenRegistry::app()
{
    static const ScreenRegistry registry = [] {
        ScreenRegistry r;
        registerAppScreens(r);
        return r;
    }();
    return registry;
}
