#include "ui/access/school_app_access_screen.h"

#include "ui/widgets/divider_line.h"
#include "ui/widgets/focus_order.h"
#include "data/school_app_admin_repository.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/theme/theme.h"
#include "ui/access/school_app_admins_section.h"
#include "ui/access/teacher_access_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

SchoolAppAccessScreen::SchoolAppAccessScreen(const QString& schoolId, const Inputs& services, QWidget* parent)
    : QWidget(parent), m_schoolId(schoolId) {
    setObjectName(QStringLiteral("schoolAppAccessScreen"));
    const QString domain = services.loginEmailDomain;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* badge = new QLabel;
    badge->setPixmap(theme::icon(QStringLiteral("badge"), theme::primary(), 30).pixmap(30, 30));
    auto* title = new QLabel(QStringLiteral("صلاحيات الدخول — تطبيق المعلم فقط"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 4);
    title->setFont(titleFont);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("accessRefresh"));
    m_refresh->setIcon(theme::icon(QStringLiteral("refresh"), theme::primary(), 24));
    m_refresh->setToolTip(QStringLiteral("تحديث"));
    m_refresh->setAutoRaise(true);
    header->addWidget(badge);
    header->addWidget(title, 1);
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_admins = new SchoolAppAdminsSection(schoolId, services.admins, domain);
    column->addWidget(m_admins);
    m_refresh->setEnabled(false);
    connect(m_admins, &SchoolAppAdminsSection::loadingChanged, m_refresh,
            [this](bool loading) { m_refresh->setEnabled(!loading); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { _refreshAll(); });

    column->addWidget(dividerLine(nullptr, QColor(0xE0, 0xE3, 0xEA)));
    m_teacherArea = new QVBoxLayout;
    column->addLayout(m_teacherArea);
    m_teachers = new TeacherAccessSection(schoolId, *services.teachers, *services.subjects, *services.school,
                                          *services.clipboard, *services.fileDialogs, *services.printDialogs);
    m_teacherArea->addWidget(m_teachers);
    column->addStretch();

    // The admin cards are made when their list arrives, after the teachers' tool bar below them: Tab
    // follows the page again each time.
    connect(m_admins, &SchoolAppAdminsSection::loadingChanged, this, [this](bool loading) {
        if (!loading)
            orderTabsByLayout(this);
    });
    m_admins->load();
    // The teachers and subjects after the first frame, without waiting for them.
    QTimer::singleShot(0, this, [this] { m_teachers->startLoading(); });
}

SchoolAppAccessScreen::~SchoolAppAccessScreen() = default;

QCoro::Task<> SchoolAppAccessScreen::_refreshAll() {
    QPointer<SchoolAppAccessScreen> self = this;
    const QString schoolId = m_schoolId;
    co_await m_admins->load();
    if (!self)
        co_return;
    co_await m_teachers->reload();
}
