#pragma once

#include "data/models/class_model.h"
#include "data/models/subject_model.h"
#include "data/models/substitution_records.h"
#include "data/models/teacher.h"
#include "ui/substitutions/record_tab.h"
#include "logic/providers/app_services.h"
#include "ui/substitutions/report_sender.h"
#include "ui/substitutions/add_substitute_dialog.h"

#include <QCoroTask>

#include <QColor>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class DateFilterBar;
class QLabel;
class QPushButton;
class QStackedWidget;
class RecordCardList;
class RecordCardModel;

// The second tab of the substitutions screen: the school's substitute assignments of one date (or all)
// as cards, their confirmation, cancellation and deletion, the add-substitute flow and the day's cover
// report. Display dates and slot details come from a cache filled by two batched reads whenever the
// provider's list changes, not read again at every paint.
class SubstitutesScreen : public QWidget {
    Q_OBJECT
public:
    SubstitutesScreen(QString schoolId, AppServices context, PrintRequest onPrintRequest,
                      QWidget* parent = nullptr);

    // The absence's date when the assignment names one that exists (`absences` keyed by lower-case id),
    // else the local day of created_at.
    static QDate displayDate(const SubstituteAssignment& assignment, const QHash<QString, TeacherAbsence>& absences);
    // One row of the cover report (slot null when it no longer exists).
    static Json reportRow(const SubstituteAssignment& assignment, const Json& slot, const QList<Teacher>& teachers,
                          const QList<SubjectModel>& subjects, const QList<ClassModel>& classes,
                          const QStringList& workDays, const QDate& displayDate);

    DateFilterBar* filterBar() const { return _tab.filter; }
    RecordCardModel* cards() const { return _tab.model; }
    QPushButton* addButton() const { return _tab.addButton; }
    QPushButton* printButton() const { return _tab.printButton; }
    QLabel* emptyText() const { return _tab.emptyText; }
    const QStringList& workDays() const { return _workDays; }
    bool cacheReady() const { return _cacheReady; }

    QCoro::Task<> cardAction(QString assignmentId, QString action);
    QCoro::Task<> preparePrintData();
    // Reads display dates and slot details of the held assignments again (when their ids changed), then redraws.
    QCoro::Task<> refreshCache();

    // The add-substitute flow: preparation, date, batched look-ups under a busy dialog, dialog, save.
    QCoro::Task<> _showAddSubstituteDialog();
    // The look-ups of one date, in a fixed number of requests: the slots needing cover with their
    // absences, every cell's slots (one read for the day's periods) and the busy substitutes by cell.
    // Throws when one of them fails.
    QCoro::Task<SubstituteFlowData> prepareSubstituteFlow(QDate date);
    // Stores the assignment of a chosen slot, linked to the absence that frees it, and reports the outcome.
    QCoro::Task<> saveSubstitute(DatabaseService::SlotNeedingSubstitute chosen, QString teacherId, QString notes);

signals:
    void cacheRefreshed();

private:
    void _firstLoad();
    void _rebuild();
    void _showMenu(const QString& id, const QPoint& pos);

    QString _schoolId;
    AppServices _ctx;
    PrintRequest _onPrintRequest;
    QColor _accent;
    QStringList _workDays;
    QHash<QString, TeacherAbsence> _absences;  // by lower-case id
    QHash<QString, Json> _slots;               // by lower-case id
    QSet<QString> _cachedAbsenceIds;
    QSet<QString> _cachedSlotIds;
    int _cacheGeneration = 0;
    bool _cacheReady = false;

    RecordTabFrame _tab;
};
