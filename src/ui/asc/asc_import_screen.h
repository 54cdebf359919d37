#pragma once

#include "data/asc/asc_timetable_models.h"
#include "data/models/school.h"
#include "data/services/asc_import_service.h"
#include "ui/asc/asc_item_delegate.h"
#include "ui/asc/asc_items_model.h"

#include <QCoroTask>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

enum class MessageTone;
class BusyOverlay;
class ClassesProvider;
class ClassroomsProvider;
class FileDialogs;
class LessonsProvider;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class SchoolRepository;
class SubjectsProvider;
class TeachersProvider;

// "استيراد aSc": reads an aSc Timetables XML export and imports its items tab by tab.
class AscImportScreen : public QWidget {
    Q_OBJECT
public:
    enum Tab { ClassesTab, SubjectsTab, TeachersTab, ClassroomsTab, PlanTab, ScheduleTab, MoreTab };

    // What the screen reads; every member set.
    struct Inputs {
        const SchoolRepository* school = nullptr;  // the school's days, periods and active version
        TeachersProvider* teachers = nullptr;
        SubjectsProvider* subjects = nullptr;
        ClassesProvider* classes = nullptr;
        ClassroomsProvider* classrooms = nullptr;
        LessonsProvider* lessons = nullptr;
        AscImportService* ascImport = nullptr;
        FileDialogs* fileDialogs = nullptr;  // where the export is chosen
    };

    AscImportScreen(const QString& schoolId, Inputs inputs, QWidget* parent = nullptr);

    // The file chooser, then the reading of the chosen file.
    QCoro::Task<> _pickFile();
    // Reads an export's bytes as if chosen under `fileName`.
    QCoro::Task<> loadFile(QByteArray bytes, QString fileName);
    // Loads the school's subjects, classes, classrooms and teachers; imports are enabled after it.
    QCoro::Task<> _loadLookups();
    QCoro::Task<> importItem(Tab tab, int index);
    QCoro::Task<> importAll(Tab tab);
    QCoro::Task<> _importAllSlots();

    bool isBusy() const { return m_busy; }
    bool lookupsReady() const { return m_lookupsReady; }
    const std::optional<AscTimetableData>& data() const { return m_data; }
    const std::optional<QString>& error() const { return m_error; }
    const AscIdMaps& idMaps() const { return *m_idMaps; }
    AscItemsModel* model(Tab tab) const;
    QTabWidget* tabs() const { return m_tabs; }

    // What the last import of the tab left on it: its result, what stopped it, what was refused.
    QString resultText(Tab tab) const;

    // Row labels.
    static QString _lessonLabel(const AscLesson& lesson, const AscTimetableData& data);
    static QString _lessonTeacherNames(const AscLesson& lesson, const AscTimetableData& data);
    // A plan line in a message: its subject and classes.
    static QString _lessonShortLabel(const AscLesson& lesson, const AscTimetableData& data);

private:
    // Reads an export with `read` and shows it, or why it could not be read, as the file `fileName`.
    QCoro::Task<> showRead(QString fileName, std::function<AscTimetableData()> read);
    QCoro::Task<> _runBusy(std::function<QCoro::Task<>()> action);
    // _runBusy, and a failure shown in red on the tab with the providers refreshed.
    QCoro::Task<> _runImport(Tab tab, std::function<QCoro::Task<>()> action);
    QCoro::Task<> _refreshProviders();
    // Refills the lookup maps from the providers' lists, and notes what the file changed since.
    void _syncLookupMapsFromProviders();
    // What the file changed since its rows were imported, as the providers' lists hold them.
    void noteChanges();
    // The file's items whose rows the school holds from an earlier import of the same export, linked by
    // the import service; and the plan lines of an earlier import the file no longer has. A failure
    // is left to the first import, which links before it writes.
    QCoro::Task<> linkEarlierImport();
    // The plan tab's note on lines imported before that the file no longer has.
    void showLinesNotInFile(const QHash<QString, int>& periodsOf);
    // After a failure that may have come from a lost answer: whether the item's row is stored after all
    // (the providers read again); unknown when that read fails too.
    enum class Fate { Stored, NotStored, Unknown };
    QCoro::Task<Fate> storedAfterAll(Tab tab, int index);
    QCoro::Task<bool> _ensureSchoolReady();
    QCoro::Task<> _loadSchool();
    // Shows the message, in the window's bar and on the tab (where it stays until the tab's next import),
    // then refreshes the providers. A result that left items out is not shown as a success: in orange, and
    // for longer, so that its further lines (what was left out and why) can be read; one with a refusal in red.
    QCoro::Task<> _afterMutation(Tab tab, QString message, MessageTone tone);
    void showResult(Tab tab, const QString& text, MessageTone tone);
    QCoro::Task<bool> importOne(Tab tab, int index);
    // An item of a list tab as messages name it.
    QString itemLabel(Tab tab, int index) const;
    void rebuild();
    void fillModels();
    QWidget* listPage(Tab tab, const QString& title);
    QPushButton* importAllButton(const QString& objectName);
    QLabel* resultLabel(Tab tab);

    QString m_schoolId;
    Inputs m_s;
    std::shared_ptr<AscIdMaps> m_idMaps = std::make_shared<AscIdMaps>();
    std::shared_ptr<AscLookupMap> m_subjectIdByName = std::make_shared<AscLookupMap>();
    std::shared_ptr<AscLookupMap> m_classIdByName = std::make_shared<AscLookupMap>();
    std::shared_ptr<AscLookupMap> m_classroomIdByName = std::make_shared<AscLookupMap>();
    std::shared_ptr<AscLookupMap> m_teacherIdByPhone = std::make_shared<AscLookupMap>();
    std::optional<AscTimetableData> m_data;
    std::optional<QString> m_error;
    std::optional<QString> m_fileName;
    std::optional<School> m_school;
    bool m_busy = false;
    bool m_lookupsReady = false;
    std::optional<QString> m_lookupError;

    QPushButton* m_pickButton;
    QLabel* m_fileLabel;
    QWidget* m_errorBanner;
    QLabel* m_errorText;
    QLabel* m_readNotes;  // what the reader left out of the file, or read with invalid bytes
    QWidget* m_lookupBanner;
    QLabel* m_lookupText;
    QWidget* m_chips;
    QTabWidget* m_tabs;
    QLabel* m_emptyHint;
    BusyOverlay* m_busyLayer;
    QList<QPushButton*> m_importButtons;
    QList<AscItemsModel*> m_models;
    QList<AscItemDelegate*> m_delegates;
    QList<QLabel*> m_summaries;
    QList<QLabel*> m_results;  // by tab, the list tabs and the timetable's
    QLabel* m_scheduleLine = nullptr;
    QLabel* m_linesNotInFile = nullptr;  // on the plan tab
    QLabel* m_scheduleTip = nullptr;  // finish the earlier tabs first
    QWidget* m_metaCard = nullptr;
    QList<QWidget*> m_classroomOnly;
    QLabel* m_noClassrooms = nullptr;
};
