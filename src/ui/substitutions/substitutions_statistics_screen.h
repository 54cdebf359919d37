#pragma once

#include "data/models/class_model.h"
#include "data/models/substitution_records.h"
#include "data/models/teacher.h"
#include "ui/substitutions/substitution_inputs.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LoadFailureBar;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

// One teacher's cover and swap counts, with the records counted (one entry per count).
struct TeacherStats {
    QString teacherId;
    QString teacherName;
    int substituteCount = 0;
    int swapCount = 0;
    QList<SubstituteAssignment> assignments;
    QList<LessonSwap> swaps;

    int total() const { return substituteCount + swapCount; }
};

// The fourth tab of the substitutions screen: for every teacher, the assignments in which the teacher
// is the substitute and the swaps that touch one of the teacher's lessons, most active first, with a
// name search and the counted records under each expandable card. It only reads.
class SubstitutionsStatisticsScreen : public QWidget {
    Q_OBJECT
public:
    SubstitutionsStatisticsScreen(QString schoolId, SubstitutionInputs context, QWidget* parent = nullptr);

    // The counts, one per teacher in the teachers' order, whatever the records' status and date. A swap
    // counts for the teacher of each of its two slots (`slots` by lower-case id; twice for one teacher
    // teaching both); a vanished slot, a partner, or a substitute who is no longer a teacher counts for nobody.
    static QList<TeacherStats> computeStatistics(const QList<Teacher>& teachers,
                                                 const QList<SubstituteAssignment>& assignments,
                                                 const QList<LessonSwap>& swaps, const QHash<QString, Json>& slotRows);
    // Largest total first, equal totals by name (character codes); only names containing the trimmed,
    // lower-cased search.
    static QList<TeacherStats> listed(const QList<TeacherStats>& stats, const QString& search);
    // The classes of a slot's lesson: "غير محدد" without any; else the known names joined (possibly empty).
    static QString classText(const Json& slot, const QHash<QString, QString>& classNames);

    bool isLoading() const { return m_loading; }
    const QList<TeacherStats>& statistics() const { return m_stats; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* emptyText() const { return m_emptyText; }
    LoadFailureBar* failureBar() const { return m_failure; }
    // Teacher ids of the cards shown, in order.
    QStringList shownTeacherIds() const;
    // Expands a teacher's card (building its items the first time); its item texts once built.
    void expand(const QString& teacherId);
    QStringList itemTexts(const QString& teacherId) const;

    QCoro::Task<> _loadStatistics();

signals:
    void statisticsLoaded();
    void detailsBuilt(const QString& teacherId);

private:
    QCoro::Task<> _loadWorkDays();
    QCoro::Task<> _buildDetails(QString teacherId);
    // A card whose items could not be worked out: the failure and its retry in place of the items.
    void _showDetailsFailure(const QString& teacherId, const QString& reason);
    void _rebuildList();
    void _applySearch();

    QString m_schoolId;
    SubstitutionInputs m_ctx;
    bool m_loading = true;
    QList<TeacherStats> m_stats;
    QStringList m_workDays;
    QHash<QString, Json> m_slots;  // the counted records' slots, by lower-case id
    std::optional<QHash<QString, TeacherAbsence>> m_absences;  // read once, at the first expansion that succeeds

    QLineEdit* m_search = nullptr;
    LoadFailureBar* m_failure = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_cardsHost = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QLabel* m_emptyText = nullptr;
    struct Card {
        QWidget* frame = nullptr;
        QWidget* details = nullptr;
        QVBoxLayout* detailsLayout = nullptr;
        bool built = false;
        bool building = false;
        LoadFailureBar* failure = nullptr;  // the item dates' read failed: why, and its retry
        QStringList texts;
    };
    QHash<QString, Card> m_cards;
    // The teacher's card with its loading text gone; null when it has no card.
    Card* _cardWithoutSpinner(const QString& teacherId);
    QStringList m_order;
};
