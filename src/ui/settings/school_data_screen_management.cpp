// The settings screen's timetable management: the copy between versions, the teacher-app switch, the
// announcement of a new timetable, and the two logos.
#include "ui/settings/school_data_screen.h"
#include "utils/arabic_count.h"
#include "ui/widgets/text_direction.h"

#include "data/services/school_repository.h"
#include "data/services/timetable_repository.h"
#include "logic/providers/teachers_provider.h"
#include "platform/auth_client.h"
#include "ui/widgets/busy_dialog.h"
#include "platform/dialog_closing.h"
#include "platform/transport_failure.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/upload_picked_image.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/network_image.h"
#include "ui/settings/schedule_management_dialogs.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

namespace {

const QString kBucket = QStringLiteral("school-assets");

QCoro::Task<> nothingToDo() {
    co_return;
}

}  // namespace

// --- Layout

QWidget* SchoolDataScreen::_copyBox() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("copyBox"));
    box->setStyleSheet(QStringLiteral("#copyBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
                           .arg(theme::css(theme::colors::pageGround()), theme::css(theme::colors::sectionBorder())));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 10, 14, 10);
    auto* mark = new QLabel(box);
    mark->setPixmap(theme::icon(QStringLiteral("content_copy"), theme::primary(), 22).pixmap(22, 22));
    row->addWidget(mark);
    auto* title = new QLabel(QStringLiteral("نسخ الجدول"), box);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    row->addWidget(title);
    row->addStretch(1);
    m_copyButton = new QPushButton(theme::icon(QStringLiteral("content_copy"), theme::primary(), 18),
                                   QStringLiteral("فتح نافذة النسخ"), box);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; color: %1; "
                                               "border-radius: 8px; padding: 6px 14px; } "
                                               "QPushButton:disabled { color: %2; border-color: %3; }")
                                    .arg(theme::primary().name(), theme::css(theme::colors::disabledText()), theme::css(theme::colors::fieldBorder())));
    connect(m_copyButton, &QPushButton::clicked, this, [this] { _showCopyScheduleDialog(); });
    row->addWidget(m_copyButton);
    return box;
}

void SchoolDataScreen::_buildManagementControls() {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);

    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("visibilityTile"));
    tile->setStyleSheet(QStringLiteral("#visibilityTile { border: 1px solid %1; border-radius: 10px; }")
                            .arg(theme::css(theme::colors::sectionBorder())));
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(12, 8, 12, 8);
    m_visibilityIcon = new QLabel(tile);
    m_visibilityIcon->setFixedSize(24, 24);
    m_visibilitySpinner = new BusySpinner(tile, 18);
    m_visibilitySpinner->setColor(theme::primary());
    m_visibilitySpinner->hide();
    tileRow->addWidget(m_visibilityIcon);
    tileRow->addWidget(m_visibilitySpinner);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("إظهار الجدول في تطبيق المعلم"), tile);
    QFont semi = title->font();
    semi.setWeight(QFont::DemiBold);
    title->setFont(semi);
    auto* subtitle = new QLabel(QStringLiteral("عطّل أثناء تعديل الجدول لإخفاء الحصص عن المعلمين مؤقتاً، ثم أعد التفعيل عند "
                                               "الانتهاء."),
                                tile);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    tileRow->addLayout(texts, 1);
    m_visibilitySwitch = new QCheckBox(tile);
    m_visibilitySwitch->setObjectName(QStringLiteral("visibilitySwitch"));
    connect(m_visibilitySwitch, &QCheckBox::clicked, this,
            [this](bool checked) { _setTeacherScheduleVisibilityInApp(checked); });
    tileRow->addWidget(m_visibilitySwitch);
    row->addWidget(tile, 1);

    m_announceButton = new BusyButton(QStringLiteral("إرسال إشعار بالجدول الجديد"));
    m_announceButton->setObjectName(QStringLiteral("announceButton"));
    m_announceButton->setBusyText(QStringLiteral("جاري الإرسال..."));
    m_announceButton->setIcon(theme::icon(QStringLiteral("campaign"), Qt::white, 20));
    m_announceButton->setFixedSize(250, 48);
    m_announceButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; "
                                                   "font-weight: bold; } QPushButton:disabled { background: %2; }")
                                        .arg(theme::css(theme::colors::success()), theme::css(theme::colors::successDisabled())));
    connect(m_announceButton, &QPushButton::clicked, this, [this] { _showSendScheduleNotificationDialog(); });
    row->addWidget(m_announceButton, 0, Qt::AlignVCenter);
    m_managementExtras->addLayout(row);

    m_overlay = new BusyOverlay(this, QStringLiteral("جاري نسخ الجدول…"));
    m_overlay->setObjectName(QStringLiteral("copyOverlay"));
}

void SchoolDataScreen::_buildLogoAreas() {
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    const auto area = [this, row](const QString& caption, const QString& name, bool state) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(caption);
        label->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
        column->addWidget(label);
        auto* line = new QHBoxLayout;
        auto* image = new NetworkImage(*m_services.images, 64);
        image->setObjectName(name + QStringLiteral("Image"));
        line->addWidget(image);
        auto* upload = new QPushButton(theme::icon(QStringLiteral("upload"), theme::primary(), 18),
                                       QStringLiteral("رفع من الجهاز"));
        upload->setObjectName(name + QStringLiteral("Upload"));
        upload->setFlat(true);
        upload->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; border: none; }")
                                  .arg(theme::primary().name()));
        connect(upload, &QPushButton::clicked, this, [this, state] { _uploadImage(state); });
        line->addWidget(upload);
        line->addStretch(1);
        column->addLayout(line);
        row->addLayout(column, 1);
        return image;
    };
    m_stateLogoImage = area(QStringLiteral("شعار الدولة"), QStringLiteral("stateLogo"), true);
    m_schoolLogoImage = area(QStringLiteral("شعار المدرسة"), QStringLiteral("schoolLogo"), false);
    m_logoArea->addLayout(row);
}

void SchoolDataScreen::refreshManagement() {
    if (!m_copyButton)
        return;
    m_copyButton->setEnabled(!m_loading && !m_copying);
    if (m_contactButton)
        m_contactButton->setEnabled(!m_loading);
    if (m_changeEmailButton) {
        m_changeEmailButton->setEnabled(!m_loading);
        m_changePasswordButton->setEnabled(!m_loading);
    }
    m_visibilitySwitch->setChecked(m_showInApp);
    m_visibilitySwitch->setEnabled(!m_loading && !m_savingVisibility);
    m_visibilityIcon->setVisible(!m_savingVisibility);
    m_visibilitySpinner->setVisible(m_savingVisibility);
    m_visibilityIcon->setPixmap(
        theme::icon(m_showInApp ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), theme::primary(), 24)
            .pixmap(24, 24));
    m_announceButton->setBusy(m_sending);
    m_announceButton->setEnabled(!m_loading && !m_sending);
}

// --- Copy

void SchoolDataScreen::setCopying(bool copying) {
    m_copying = copying;
    // The keyboard comes back to the button that started the copy.
    m_overlay->setCovering(copying, m_copyButton);
    refreshManagement();
}

namespace {

// Its arguments are the coroutine's own: a capturing lambda's captures would be read from the lambda.
QCoro::Task<std::optional<CopyScheduleCount>> countCopy(TimetableRepository db, QString schoolId, int source, int target) {
    try {
        const CopyScheduleCount counted = co_await db.countScheduleCopy(schoolId, source, target);
        co_return counted;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error counting a copy of a schedule: ") + errorText(e));
    }
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<> SchoolDataScreen::_showCopyScheduleDialog() {
    if (m_loading || m_copying)
        co_return;
    QPointer<SchoolDataScreen> self(this);
    // Deleted only after its choice is read: a dialog deleted on close is gone before this resumes.
    const TimetableRepository db = *m_services.timetable;
    const QString schoolId = m_schoolId;
    // What the copy would replace, counted by the database for the versions chosen.
    CopyScheduleDialog::Count count = [db, schoolId](int source, int target) {
        return countCopy(db, schoolId, source, target);
    };
    QPointer<CopyScheduleDialog> dialog = new CopyScheduleDialog(this, std::move(count));
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    const int result = closed.value_or(QDialog::Rejected);
    if (!self || !dialog)
        co_return;
    const auto choice = dialog->choice();
    dialog->deleteLater();
    if (result != QDialog::Accepted || !choice)
        co_return;
    co_await _copySchedule(choice->first, choice->second);
}

QCoro::Task<> SchoolDataScreen::_copySchedule(int source, int target) {
    QPointer<SchoolDataScreen> self(this);
    const TimetableRepository db = *m_services.timetable;
    const QString schoolId = m_schoolId;
    setCopying(true);
    try {
        const CopyScheduleResult copied = co_await db.copySchedule(schoolId, source, target);
        if (!self)
            co_return;
        QStringList leftOut;
        if (copied.slotsLeftOut > 0)
            leftOut << arabiccount::count(copied.slotsLeftOut, arabiccount::lesson(), arabiccount::Case::Object) +
                           QStringLiteral(" لأن أيامها أو حصصها ليست في أسبوع جدول %1").arg(target);
        if (copied.slotsOverCount > 0)
            leftOut << arabiccount::count(copied.slotsOverCount, arabiccount::lesson(), arabiccount::Case::Object) +
                           QStringLiteral(" لأنها تزيد على عدد حصص دروسها في الخطة");
        if (leftOut.isEmpty())
            MessageBar::success(this, QStringLiteral("تم نسخ جدول %1 إلى جدول %2 بنجاح").arg(source).arg(target));
        else
            MessageBar::missingInput(this, QStringLiteral("تم نسخ جدول %1 إلى جدول %2 دون ").arg(source).arg(target) +
                                               leftOut.join(QStringLiteral("، ودون ")),
                                     6000);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Sent again under its id already: still unanswered, whether it ran is not known.
        if (transportfailure::isUnanswered(e))
            MessageBar::missingInput(this, QStringLiteral("⚠️ لا يُعرف إن نُسخ الجدول، فلم يصل رد الخادم: ") +
                                               textdir::isolated(errorText(e)) +
                                               QStringLiteral(" أعد تحميل الصفحة لترى ما حُفظ."),
                                     8000);
        else
            MessageBar::failure(this, QStringLiteral("فشل نسخ الجدول: ") + textdir::isolated(errorText(e)));
    }
    setCopying(false);
}

// --- Teacher-app visibility

void SchoolDataScreen::_setTeacherScheduleVisibilityInApp(bool visible) {
    if (m_loading || m_savingVisibility)
        return;
    const bool previous = m_showInApp;
    m_showInApp = visible;
    m_savingVisibility = true;
    refreshManagement();
    QPointer<SchoolDataScreen> self(this);
    enqueueWrite([self, visible, previous]() -> QCoro::Task<> {
        return self ? self->_writeVisibility(visible, previous) : nothingToDo();
    });
}

QCoro::Task<> SchoolDataScreen::_writeVisibility(bool visible, bool previous) {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    try {
        const Json values = rowOf("show_teacher_schedule_in_app", visible);
        // A write the row-level rules filtered out changes nothing and answers no row.
        if (!co_await db.updateSchoolRow(schoolId, values))
            throw std::runtime_error(QStringLiteral("لم يُحدَّث أي صف").toStdString());
        if (!self)
            co_return;
        noteWritten(values);
        MessageBar::success(this, visible ? QStringLiteral("تم إظهار الجدول للمعلمين في التطبيق")
                                          : QStringLiteral("تم إخفاء الجدول عن المعلمين في التطبيق مؤقتاً"));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_showInApp = previous;
        MessageBar::failure(this, QStringLiteral("فشل حفظ الإعداد: ") + textdir::isolated(errorText(e)));
    }
    m_savingVisibility = false;
    refreshManagement();
}

// --- Announcement

QCoro::Task<> SchoolDataScreen::_showSendScheduleNotificationDialog() {
    if (m_loading || m_sending)
        co_return;
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    AnnouncementTexts texts;
    try {
        const QString name = co_await db.fetchSchoolName(schoolId);
        texts = announcementTexts(QDate::currentDate(), name);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("فشل إرسال الإشعار: ") + textdir::isolated(errorText(e)));
        co_return;
    }
    if (!self)
        co_return;

    // The class preview names a class that has an active account, when there is one; failures keep "—".
    QString previewClass;
    try {
        previewClass = co_await db.fetchClassNameWithActiveAccount(schoolId);
    } catch (const std::exception&) {
        previewClass.clear();
    }
    if (!self)
        co_return;

    QPointer<ScheduleAnnouncementDialog> dialog =
        new ScheduleAnnouncementDialog(kAnnouncementTitle, announcementPreview(texts, previewClass), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    const int result = closed.value_or(QDialog::Rejected);
    if (!self || result != QDialog::Accepted || m_sending)
        co_return;
    co_await _sendScheduleAnnouncement(texts);
}

QCoro::Task<> SchoolDataScreen::_sendScheduleAnnouncement(AnnouncementTexts texts) {
    if (m_sending)
        co_return;
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const QString schoolId = m_schoolId;
    const Json user = m_services.auth->currentUser();
    const std::optional<QString> createdBy =
        user.is_object() && !json::textOr(user, "id").isEmpty() ? std::optional<QString>(json::textOr(user, "id"))
                                                                : std::nullopt;
    m_sending = true;
    refreshManagement();
    try {
        const QList<Json> teacherRows = co_await db.fetchTeacherIdRows(schoolId);
        const QList<Json> accounts = co_await db.fetchActiveStudentAccounts(schoolId);
        const QStringList teacherIds = announcementTeacherIds(teacherRows);
        const bool anyAccount = std::any_of(accounts.begin(), accounts.end(),
                                            [](const Json& a) { return !json::textOr(a, "id").isEmpty(); });
        if (teacherIds.isEmpty() && !anyAccount) {
            if (self) {
                MessageBar::missingInput(this, QStringLiteral("لا يوجد معلمون أو طلاب لإرسال الإشعار لهم"));
                m_sending = false;
                refreshManagement();
            }
            co_return;
        }
        const StudentAudience audience = groupStudentAccounts(accounts);
        QHash<QString, QString> classNames;
        if (!audience.classes.isEmpty()) {
            QStringList ids;
            for (const auto& group : audience.classes)
                ids << group.first;
            const QList<Json> rows = co_await db.fetchIdNameRows(QStringLiteral("classes"), schoolId, ids);
            for (const Json& r : rows)
                classNames.insert(json::textOr(r, "id"), json::textOr(r, "name"));
        }

        struct Call {
            QString scope;
            std::optional<QString> classId;
            QString body;
            QStringList teachers;
            QStringList students;
        };
        QList<Call> calls;
        if (!teacherIds.isEmpty())
            calls.append({QStringLiteral("teacher"), std::nullopt, texts.teacherBody, teacherIds, {}});
        if (!audience.general.isEmpty())
            calls.append({QStringLiteral("all"), std::nullopt, texts.generalStudentBody, {}, audience.general});
        for (const auto& group : audience.classes)
            calls.append({QStringLiteral("class"), group.first,
                          classAnnouncementBody(texts.classTemplate, classNames.value(group.first)), {}, group.second});

        // The version announced is the one active when it is sent, read now: another machine may have made
        // another version active since this screen was loaded.
        const int version = co_await db.fetchActiveScheduleVersion(schoolId);
        AnnouncementDelivery total;
        for (const Call& call : calls) {
            const Json request = announcementRequest(schoolId, call.body, call.teachers, call.students);
            const Json answer = co_await db.notifySubstitutionFcm(request);
            const AnnouncementDelivery delivery = readDelivery(answer);
            total.sent += delivery.sent;
            total.sentTeachers += delivery.sentTeachers;
            total.sentStudents += delivery.sentStudents;
            const Json log = announcementLogRow(schoolId, version, call.body, call.scope, call.classId, delivery,
                                                static_cast<int>(call.teachers.size()),
                                                static_cast<int>(call.students.size()), createdBy);
            co_await db.insertScheduleNotificationLog(log);
        }
        if (!self)
            co_return;
        MessageBar::success(this, announcementResultMessage(total, version));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // A notice whose answer was lost may have gone out: it is not sent again, and not said failed.
        if (transportfailure::isUnanswered(e))
            MessageBar::missingInput(this, QStringLiteral("⚠️ لا يُعرف إن أُرسل الإشعار، فلم يصل رد الخادم: ") +
                                               textdir::isolated(errorText(e)) +
                                               QStringLiteral(" قد يكون وصل إلى المستلمين؛ تحقق قبل إرساله مرة أخرى."),
                                     10000);
        else
            MessageBar::failure(this, QStringLiteral("فشل إرسال الإشعار: ") + textdir::isolated(errorText(e)));
    }
    m_sending = false;
    refreshManagement();
}

// --- Logos

QCoro::Task<> SchoolDataScreen::_uploadImage(bool stateLogo) {
    QPointer<SchoolDataScreen> self(this);
    const SchoolRepository db = *m_services.school;
    const qint64 now = nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch();
    const QString path = QStringLiteral("schools/%1/%2_%3")
                             .arg(m_schoolId, stateLogo ? QStringLiteral("state_logo") : QStringLiteral("school_logo"))
                             .arg(now);
    try {
        const std::optional<QString> url = co_await uploadPickedImage(*m_services.fileDialogs, this, db, kBucket, path);
        if (!self || !url)
            co_return;
        if (stateLogo) {
            m_stateLogoUrl = *url;
            m_stateLogoImage->setUrl(*url);
        } else {
            m_logoUrl = *url;
            m_schoolLogoImage->setUrl(*url);
        }
        MessageBar::success(this, QStringLiteral("تم رفع الشعار وتحديث الرابط"));
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("فشل الرفع: ") + textdir::isolated(errorText(e)));
    }
}
