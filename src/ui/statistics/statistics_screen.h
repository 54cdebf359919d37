#pragma once

#include <functional>

#include <QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class BusyButton;
class ClassesProvider;
class ClassroomsProvider;
class QComboBox;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SchoolRepository;
class StatisticsProvider;
class SubjectsProvider;
class TeachersProvider;
class VersionsProvider;
struct ScheduleSnapshot;
struct ScheduleStatistics;

// The stored statistics of one schedule version with a calculate action, and the saved copies of the
// school's timetables (save, restore, delete) at its top.
// Where the keyboard stands on the statistics page: the focused control, known by its kind, its name, the
// saved copy whose line holds it and its place among the controls alike, so that its counterpart on a
// rebuilt page takes the focus back.
struct StatisticsFocusSpot {
    QString kind;
    QString name;
    QString snapshotId;
    qsizetype place = 0;
};

class StatisticsScreen : public QWidget {
    Q_OBJECT
public:
    // What the screen reads; every member set.
    struct Inputs {
        const SchoolRepository* school = nullptr;  // the school's active version and periods
        TeachersProvider* teachers = nullptr;
        SubjectsProvider* subjects = nullptr;
        ClassesProvider* classes = nullptr;
        ClassroomsProvider* classrooms = nullptr;
        VersionsProvider* versions = nullptr;
        StatisticsProvider* statistics = nullptr;
    };

    StatisticsScreen(QString schoolId, Inputs inputs, QWidget* parent = nullptr);

    int selectedVersion() const { return m_selectedVersion; }
    bool isCalculating() const { return m_isCalculating; }
    int periodsCount() const { return m_periodsCount; }

    QCoro::Task<> _loadData();
    QCoro::Task<> _calculateStatistics();
    // Picks a version as the picker does: reads its statistics without waiting.
    void selectVersion(int version);
    QCoro::Task<> _saveSnapshot();
    QCoro::Task<> _restoreSnapshot(QString snapshotId);
    QCoro::Task<> _deleteSnapshot(QString snapshotId);
    void _showAllTeachersDialog();

    // "yyyy-MM-dd HH:mm" in local time.
    static QString _formatDate(const QDateTime& stored);

signals:
    // After the opening sequence ended (for tests).
    void loaded();

private:
    void buildUi();
    void scheduleRebuild();
    void rebuild();
    // Puts the keyboard back on the control noted before the page was made anew, once it can take it.
    void restoreFocusSpot();
    QWidget* _buildSnapshotsSection();
    QWidget* _buildEmptyCard();
    // A read that failed, said with its reason and a retry, in place of "none" (nothing is known to be none).
    QWidget* _buildReadFailure(const QString& what, const QString& reason, const QString& retryName,
                               std::function<void()> retry);
    QWidget* _buildGeneralStatisticsCard(const ScheduleStatistics& s);
    QWidget* _buildStatItem(const QString& icon, const QString& value, const QString& label, const QColor& color);
    QWidget* _buildTeachersStatisticsCard(const ScheduleStatistics& s);
    QWidget* _buildClassesStatisticsCard(const ScheduleStatistics& s);
    QWidget* _buildClassStatisticsCard(const QString& name, long long assigned, long long total);
    QWidget* _buildRoomsStatisticsCard(const ScheduleStatistics& s);
    QWidget* _buildDistributionCard(const ScheduleStatistics& s);
    BusyButton* calculateButton(const QString& text);
    void setCalculating(bool on);

    QString m_schoolId;
    Inputs m_s;
    int m_selectedVersion = 1;
    bool m_isCalculating = false;
    int m_periodsCount = 7;
    bool m_rebuildPending = false;

    QComboBox* m_versionPicker = nullptr;
    BusyButton* m_titleCalculate = nullptr;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
    // The control the keyboard stood on when the page went (rebuilt or loading), until the page is back.
    std::optional<StatisticsFocusSpot> m_focusSpot;
    QList<QPointer<BusyButton>> m_calculateButtons;
};
