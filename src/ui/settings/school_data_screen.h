#pragma once

#include "logic/settings/schedule_announcement.h"
#include "logic/settings/school_settings_rules.h"
#include "ui/widgets/focus_return.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <deque>
#include <optional>
#include <functional>

class AuthClient;
class Browser;
class BusyButton;
class BusyOverlay;
class BusySpinner;
class ContactRepository;
class FileDialogs;
class NetworkImage;
class NetworkImageCache;
class QCheckBox;
class DayTimelineView;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SchoolRepository;
class TeachersProvider;
class TimetableRepository;

// The school's settings: basic data, the three schedule versions and the days, periods and breaks of
// the active one, and the sections that manage the timetable, the account and the contact with the
// operator. Reads the `schools` row itself so that a failed read shows instead of defaults.
class SchoolDataScreen : public QWidget {
    Q_OBJECT
public:
    // What the screen reads; every pointer set.
    struct Inputs {
        AuthClient* auth = nullptr;                      // the signed-in account: its address, password, e-mail
        const SchoolRepository* school = nullptr;        // the row, the announcement, the logos
        const TimetableRepository* timetable = nullptr;  // copies between the versions
        const ContactRepository* contact = nullptr;      // the messages to the operator
        TeachersProvider* teachers = nullptr;
        Browser* browser = nullptr;  // the help pages
        QString webAppHost;          // host of the help, privacy and terms pages
        FileDialogs* fileDialogs = nullptr;  // where the logos are chosen
        NetworkImageCache* images = nullptr;  // where the logos are fetched to be shown
    };

    SchoolDataScreen(QString schoolId, const Inputs& services, QWidget* parent = nullptr);
    ~SchoolDataScreen() override;

    const QString& schoolId() const { return m_schoolId; }

    // The load of the school row; started after the first frame. Never fails: shows the failure.
    QCoro::Task<> _fetchSchoolData();
    // The save button: checks, then writes the row and cleans the active version's timetable, asking first
    // when that takes placed periods off (counted by a dry run) and saying how many went.
    QCoro::Task<> _saveData();
    // A tap on a version tile: captures the form into the active version, shows `version` and stores
    // the switch at once.
    void _switchVersion(int version);
    // A dropped timeline row.
    void _moveTimelineRow(int from, int to);

    // --- Timetable management (school_data_screen_management.cpp)
    QCoro::Task<> _showCopyScheduleDialog();
    // Copies under the overlay; never fails: shows the outcome.
    QCoro::Task<> _copySchedule(int source, int target);
    // The teacher-app switch: shown at once, stored through the row's write queue, turned back on failure.
    void _setTeacherScheduleVisibilityInApp(bool visible);
    QCoro::Task<> _showSendScheduleNotificationDialog();
    QCoro::Task<> _sendScheduleAnnouncement(AnnouncementTexts texts);
    // Picks a picture and uploads it as the state logo or the school logo; only that field changes.
    QCoro::Task<> _uploadImage(bool stateLogo);
    // --- Help and contact (school_data_screen_help.cpp)
    // Opens a page of the web application's host in the browser; shows why when it cannot.
    void _openUrl(const QString& address);
    QCoro::Task<> _showContactDialog();
    QCoro::Task<> _sendContactMessage(QString message, QString subject);
    // "تواصل معنا": the sheet offering a new message or the owner's messages with their replies.
    QDialog* _showContactSheet();
    // Reads the signed-in owner's messages (newest first) and shows them; never fails: shows why.
    QCoro::Task<> _showMyMessages();
    // --- Account (school_data_screen_account.cpp)
    QDialog* _showChangePasswordDialog();
    QDialog* _showChangeEmailDialog();
    // Shows the signed-in address in the account row again.
    void refreshAccount();
    // The pages' host (the services' web_app_host; tests may change it).
    QString webAppHost;

    // The time an upload's object path is named with (tests may fix it).
    std::function<qint64()> nowMs;

    // --- The state, as the sections show it.
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    int activeVersion() const { return m_activeVersion; }
    const SchoolSettingsForm& form() const { return m_form; }
    const VersionConfigs& versions() const { return m_versions; }
    const QString& educationalStage() const { return m_stage; }
    bool isCopying() const { return m_copying; }
    bool isSendingAnnouncement() const { return m_sending; }
    bool showTeacherScheduleInApp() const { return m_showInApp; }
    const QString& logoUrl() const { return m_logoUrl; }
    const QString& stateLogoUrl() const { return m_stateLogoUrl; }
    // Completes when every write of the row queued so far has ended (tests, closing).
    QCoro::Task<> _writesSettled();

signals:
    // After each write of the row ended, whichever way (tests).
    void writeFinished();
    void loaded();

private:
    void buildUi();
    void _buildManagementControls();
    QWidget* _copyBox();
    void _buildLogoAreas();
    void _buildHelpSection();
    void _buildAccountSection();
    void refreshManagement();
    void setCopying(bool copying);
    QCoro::Task<> _writeVisibility(bool visible, bool previous);
    QWidget* _buildSectionCard(QWidget* contents, const QString& icon, const QString& title);
    QLineEdit* _buildTextField(const QString& label, const QString& icon, const QString& name, QVBoxLayout* into);
    QWidget* _basicDataSection();
    QWidget* _schedulesSection();
    QWidget* _daysAndPeriodsSection();
    void _applyVersionToForm(int version);
    void _saveCurrentFormToVersionConfig(int version);
    // Redraws the parts of the page that follow the state.
    void refreshVersionTiles();
    void refreshDaysAndPeriods();
    void refreshTimeline();
    void setLoading(bool loading);
    bool validateBasicData();
    void showFirstMissingField();
    SchoolBasicData basicData() const;

    // The screen's writes of the row run one after another, in the order the user made them, so the
    // last action is the one stored.
    void enqueueWrite(std::function<QCoro::Task<>()> write);
    QCoro::Task<> _writeVersionSwitch(Json row, int version, int previous);
    QCoro::Task<> _writeSave(Json row);
    // The columns of `row` as this screen loaded or last wrote them: what its writes expect to be stored.
    Json expectedFor(const Json& row) const;
    // After a write of this screen: `row` is what is stored, and no longer an edit.
    void noteWritten(const Json& row);
    // The save's row built from the screen as it stands, without touching the versions held.
    Json currentSaveRow() const;
    // A save refused because another machine wrote the settings since the screen loaded them: with no
    // edits here the screen reloads; with edits, the question (what the save would remove counted), whose
    // "حفظ فوقه" writes only what was changed here onto what is stored, then shows the row as stored.
    QCoro::Task<> _resolveSaveConflict(Json row);
    // The same for a version switch: with no edits of the days and periods here the screen reloads and
    // switches again; with edits, the question, written over likewise.
    QCoro::Task<> _resolveSwitchConflict(Json row, int version, int previous);
    // A switch that was not stored: the screen shows the previous version again.
    void _revertSwitch(int version, int previous);
    // A switch refused or failed: why, and the previous version shown again.
    void _showSwitchFailure(const std::exception& e, int version, int previous);
    QCoro::Task<> drainWrites();

    QString m_schoolId;
    Inputs m_services;

    bool m_loading = true;
    bool m_saving = false;
    QString m_stage = QStringLiteral("ثانوي");
    QString m_logoUrl;
    QString m_stateLogoUrl;
    bool m_showInApp = true;
    int m_activeVersion = 1;
    VersionConfigs m_versions;
    SchoolSettingsForm m_form;

    bool m_copying = false;
    bool m_savingVisibility = false;
    bool m_sending = false;

    // The row as loaded, its columns updated by this screen's own writes, and the save's row as the screen
    // stood then (what tells an edit).
    Json m_storedRow;
    Json m_baselineRow;

    std::deque<std::function<QCoro::Task<>()>> m_writes;
    bool m_draining = false;

    // Widgets
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_district = nullptr;
    QLineEdit* m_principal = nullptr;
    QLineEdit* m_vice = nullptr;
    QHash<QLineEdit*, QLabel*> m_requiredLabels;
    QComboBox* m_stageChoice = nullptr;
    QLabel* m_activeChip = nullptr;
    QList<QPushButton*> m_versionTiles;
    QLabel* m_versionLine = nullptr;
    QList<QPushButton*> m_dayChips;
    QLabel* m_periodsCount = nullptr;
    QLabel* m_breaksCount = nullptr;
    DayTimelineView* m_timeline = nullptr;
    BusyButton* m_saveButton = nullptr;
    // Where the sections of the timetable management, the logos, the account and the help go.
    QVBoxLayout* m_managementExtras = nullptr;
    QVBoxLayout* m_logoArea = nullptr;
    QVBoxLayout* m_afterSave = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_contactButton = nullptr;
    QLabel* m_accountEmail = nullptr;
    QPushButton* m_changeEmailButton = nullptr;
    QPushButton* m_changePasswordButton = nullptr;
    BusyOverlay* m_overlay = nullptr;
    FocusReturn m_loadingFocus;
    QCheckBox* m_visibilitySwitch = nullptr;
    QLabel* m_visibilityIcon = nullptr;
    BusySpinner* m_visibilitySpinner = nullptr;
    BusyButton* m_announceButton = nullptr;
    NetworkImage* m_stateLogoImage = nullptr;
    NetworkImage* m_schoolLogoImage = nullptr;
};
