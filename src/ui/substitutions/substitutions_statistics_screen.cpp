/*
 * Shows, per teacher, how many substitute assignments they covered and how many lesson swaps
 * touched their lessons, as a searchable list of expandable cards. `_loadStatistics` reads
 * assignments, swaps, teachers and the records' slots, then `computeStatistics` counts them into
 * `m_stats`. `_rebuildList` turns `m_stats` into one card per teacher, and `_applySearch` hides
 * the cards whose names miss the search. Opening a card calls `expand`, which builds its items
 * once through `_buildDetails`; the absences' dates are read a single time and kept in
 * `m_absences` for all cards. `m_body` switches between a spinner (0), the cards (1) and the empty
 * text (2).
 */
#include "ui/substitutions/substitutions_statistics_screen.h"

#include "data/models/names_by_id.h"
#include "logic/providers/classes_provider.h"
#include "logic/substitutions/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "data/services/school_repository.h"
#include "logic/substitutions/record_card_texts.h"
#include "ui/substitutions/load_failure_bar.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/text_direction.h"
#include "ui/theme/theme.h"
#include "utils/log_categories.h"
#include "utils/substitution_labels.h"
#include "utils/week_days.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lower-case, trimmed form of an id, so that " AbC " and "abc" find the same slot or absence in
// the hashes keyed this way.
QString key(const QString& id) {
    return id.trimmed().toLower();
}

// Runs `onClick` when the watched widget is released under the mouse.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}
    // Any mouse button's release on the watched widget runs the callback and is consumed (true),
    // so the widget never sees it; every other event goes on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

// A rounded, coloured pill label; `fg` and `bg` are CSS colour texts put straight into the style
// sheet.
QLabel* chip(const QString& text, const QString& fg, const QString& bg, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 10px;").arg(fg, bg));
    return label;
}

// A word-wrapped, bordered label for one item's lines; the mark added before each line makes
// "A\nB" read as RLM+"A", "\n", RLM+"B".
QLabel* box(const QString& text, const QString& border, const QString& bg, QWidget* parent) {
    // Each line starts right to left, also when it begins with a Latin subject or class name.
    const QChar rlm(0x200F);
    // Plain text: the lines hold subject and class names.
    QLabel* label = textdir::plainLabel(rlm + QString(text).replace(QLatin1Char('\n'), QStringLiteral("\n") + rlm), parent);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px;").arg(bg, border));
    return label;
}

// The four display strings of one slot, as built by the `texts` helper in `_buildDetails`.
struct SlotTexts {
    QString subject, day, period, classes;
};

}  // namespace

// Only ids found in `classNames` are named; ids with no known name are left out, so a slot whose
// classes are all unknown gives an empty string rather than "غير محدد".
QString SubstitutionsStatisticsScreen::classText(const Json& slot, const QHash<QString, QString>& classNames) {
    const QStringList ids = substitutionlabels::slotClassIds(slot);
    if (ids.isEmpty())
        return QStringLiteral("غير محدد");
    QStringList names;
    for (const QString& id : ids) {
        const QString name = classNames.value(id);
        if (!name.isEmpty())
            names << name;
    }
    return textdir::isolatedList(names, QStringLiteral(", "));
}

// Counts in three passes: one entry per teacher, then assignments by substitute, then each swap's
// two slots by the lesson's teacher.
QList<TeacherStats> SubstitutionsStatisticsScreen::computeStatistics(const QList<Teacher>& teachers,
                                                                     const QList<SubstituteAssignment>& assignments,
                                                                     const QList<LessonSwap>& swaps,
                                                                     const QHash<QString, Json>& slotRows) {
    QList<TeacherStats> stats;
    QHash<QString, int> place;
    // `place` maps a teacher id to its index in `stats`; a repeated id keeps only its first
    // teacher, so the result follows the teachers' order without duplicates.
    for (const Teacher& t : teachers) {
        if (place.contains(t.id))
            continue;
        place.insert(t.id, static_cast<int>(stats.size()));
        stats.append(TeacherStats{t.id, t.name, 0, 0, {}, {}});
    }
    // Assignments are matched by exact substitute id; one whose substitute has no entry is
    // dropped.
    for (const SubstituteAssignment& a : assignments) {
        const auto at = place.constFind(a.substituteTeacherId);
        if (at == place.constEnd())
            continue;
        TeacherStats& st = stats[*at];
        ++st.substituteCount;
        st.assignments.append(a);
    }
    for (const LessonSwap& swap : swaps) {
        // Both slots of a swap are checked separately: if one teacher teaches both, swapCount
        // rises by 2 and the swap is appended twice, keeping one list entry per count.
        for (const QString& slotId : {swap.firstSlotId, swap.secondSlotId}) {
            // A missing slot yields a null Json, whose "lesson"/"teacher_id" members give no text,
            // so that side counts for nobody.
            const Json slot = slotRows.value(key(slotId), Json(nullptr));
            const std::optional<QString> teacher = json::textOf(json::member(json::member(slot, "lesson"), "teacher_id"));
            const auto at = teacher ? place.constFind(*teacher) : place.constEnd();
            if (at == place.constEnd())
                continue;
            TeacherStats& st = stats[*at];
            ++st.swapCount;
            st.swaps.append(swap);
        }
    }
    return stats;
}

// Filters first, then sorts; with an empty or blank search every teacher is kept.
QList<TeacherStats> SubstitutionsStatisticsScreen::listed(const QList<TeacherStats>& stats, const QString& search) {
    QList<TeacherStats> list;
    const QString query = search.trimmed().toLower();
    for (const TeacherStats& st : stats)
        if (query.isEmpty() || st.teacherName.toLower().contains(query))
            list.append(st);
    // stable_sort with total descending, then name ascending: totals 3 ("Sami"), 0 ("Ali"), 3
    // ("Huda") give Huda, Sami, Ali.
    std::stable_sort(list.begin(), list.end(), [](const TeacherStats& a, const TeacherStats& b) {
        if (a.total() != b.total())
            return a.total() > b.total();
        return a.teacherName < b.teacherName;
    });
    return list;
}

SubstitutionsStatisticsScreen::SubstitutionsStatisticsScreen(QString schoolId, SubstitutionInputs context,
                                                             QWidget* parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_ctx(std::move(context)), m_workDays(School::defaultWorkDays()) {
    auto* layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("بحث باسم المعلم…"));
    m_search->setLayoutDirection(Qt::RightToLeft);
    m_search->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("🔍"), this));
    searchRow->addWidget(m_search, 1);
    layout->addLayout(searchRow);
    m_failure = new LoadFailureBar(QStringLiteral("الإحصائيات"), this);
    layout->addWidget(m_failure);
    connect(m_failure, &LoadFailureBar::retryRequested, this, [this] { _loadStatistics(); });

    // Page order matters: 0 is the spinner, 1 the scrolling cards and 2 the empty text;
    // `_applySearch` and `shownTeacherIds` pick pages by these indexes.
    m_body = new QStackedWidget(this);
    auto* spinner = new QProgressBar(m_body);
    // Range 0..0 makes the bar an endless busy indicator.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(240);
    m_body->addWidget(spinner);
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsHost = new QWidget(scroll);
    m_cardsHost->setObjectName(QStringLiteral("statisticsCards"));
    m_cardsHost->setStyleSheet(QStringLiteral("#statisticsCards { background: %1; }")
                                   .arg(theme::css(theme::colors::pageGround())));
    m_cardsLayout = new QVBoxLayout(m_cardsHost);
    // The stretch stays last so cards pack at the top; `_rebuildList` inserts each card just
    // before it.
    m_cardsLayout->addStretch();
    scroll->setWidget(m_cardsHost);
    m_body->addWidget(scroll);
    m_emptyText = new QLabel(m_body);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_emptyText);
    layout->addWidget(m_body, 1);

    // Each keystroke only hides or shows existing cards; nothing is re-read or rebuilt.
    connect(m_search, &QLineEdit::textChanged, this, &SubstitutionsStatisticsScreen::_applySearch);
    m_body->setCurrentIndex(0);
    // The loads are deferred to the event loop, so the constructor returns with the spinner page
    // shown before any read starts.
    QTimer::singleShot(0, this, [this] {
        _loadWorkDays();
        _loadStatistics();
    });
}

// Replaces the work days with the school's normalized list; they name the days in the item texts
// built later.
QCoro::Task<> SubstitutionsStatisticsScreen::_loadWorkDays() {
    QPointer<SubstitutionsStatisticsScreen> self(this);
    try {
        // The repository is copied out of the context before the await, so the read does not
        // depend on `m_ctx` staying unchanged meanwhile.
        const SchoolRepository schools = *m_ctx.school;
        const School school = co_await schools.fetchSchoolData(m_schoolId);
        // `self` goes null if the screen was destroyed during the read; then nothing of it is
        // touched.
        if (self)
            m_workDays = normalizeWorkDays(school.workDays);
    } catch (const std::exception&) {
        // The work days stay as they were.
    }
}

QCoro::Task<> SubstitutionsStatisticsScreen::_loadStatistics() {
    QPointer<SubstitutionsStatisticsScreen> self(this);
    // While `m_loading` is set, `_applySearch` keeps the spinner page regardless of the cards.
    m_loading = true;
    m_body->setCurrentIndex(0);
    std::optional<QString> failure;
    try {
        const QString school = m_schoolId;
        // The three loads run together. The counts' reads are strict: a failed read is not "nothing to count".
        QCoro::Task<> assignments = m_ctx.substitutions->fetchSubstituteAssignmentsStrict(school);
        QCoro::Task<> swaps = m_ctx.substitutions->fetchLessonSwapsStrict(school);
        std::optional<QCoro::Task<>> teachers;
        // Teachers are fetched only when the provider holds none yet; an existing list is reused
        // as is.
        if (m_ctx.teachers->teachers().isEmpty())
            teachers.emplace(m_ctx.teachers->fetchTeachers(school));
        co_await assignments;
        co_await swaps;
        if (teachers)
            co_await *teachers;
        // Each await may outlive the screen, so `self` is checked after every one before touching
        // members.
        if (!self)
            co_return;
        // Every counted record's slots as the record named them (a saved timetable may have replaced them
        // since): the swaps' for the counts, the assignments' for their items.
        const QHash<QString, Json> swapped =
            co_await m_ctx.substitutions->fetchSwappedSlotsStrict(m_ctx.substitutions->lessonSwaps());
        if (!self)
            co_return;
        const QHash<QString, Json> covered =
            co_await m_ctx.substitutions->fetchCoveredSlotsStrict(m_ctx.substitutions->substituteAssignments());
        if (!self)
            co_return;
        m_slots = swapped;
        // A slot id in both reads keeps the covered read's row, since inserting a hash replaces
        // equal keys.
        m_slots.insert(covered);
        // The counts are taken from the provider's lists as they stand after the reads, not from
        // the tasks' results.
        m_stats = computeStatistics(m_ctx.teachers->teachers(), m_ctx.substitutions->substituteAssignments(),
                                   m_ctx.substitutions->lessonSwaps(), m_slots);
        m_loading = false;
        // Clearing the failure bar on success is needed because a retry may follow an earlier
        // failure.
        m_failure->setFailure(std::nullopt);
        _rebuildList();
        emit statisticsLoaded();
    } catch (const std::exception& e) {
        // Any step's exception ends up here, leaving `m_stats` and `m_slots` untouched.
        failure = errorText(e);
    }
    // Success already finished inside the try; a destroyed screen has nothing to update.
    if (!failure || !self)
        co_return;
    qCDebug(lcSubstitution).noquote() << "Error loading statistics: " + *failure;
    // The statistics stay as they were (none at first, rather than every teacher shown without any), and
    // the failure bar says why, with its retry.
    m_loading = false;
    m_failure->setFailure(*failure);
    // Rebuilding from the kept `m_stats` leaves the spinner for the previous cards or for the
    // empty page, whose text `_applySearch` blanks while the failure bar is set.
    _rebuildList();
    emit statisticsLoaded();
}

void SubstitutionsStatisticsScreen::_rebuildList() {
    // Deleting each frame also deletes its header, details, filter and labels, its children; the
    // Card entries are then reset, so every card starts unbuilt and closed.
    for (const Card& card : std::as_const(m_cards))
        delete card.frame;
    m_cards.clear();
    m_order.clear();
    // Cards are built for all teachers in the listed order; the search only hides them afterwards.
    const QList<TeacherStats> all = listed(m_stats, QString());
    for (const TeacherStats& st : all) {
        Card card;
        auto* frame = new QFrame(m_cardsHost);
        frame->setObjectName(QStringLiteral("teacherCard"));
        frame->setStyleSheet(QStringLiteral("#teacherCard { background: white; border: 1px solid %1; border-radius: 10px; }").arg(theme::css(theme::colors::divider())));
        auto* frameLayout = new QVBoxLayout(frame);
        auto* header = new QWidget(frame);
        header->setCursor(Qt::PointingHandCursor);
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(4, 4, 4, 4);
        auto* avatar = new QLabel(header);
        avatar->setFixedSize(36, 36);
        avatar->setAlignment(Qt::AlignCenter);
        // A teacher with no cover and no swap gets the grey outlined avatar and the "no
        // statistics" text instead of count chips.
        const bool active = st.total() > 0;
        avatar->setText(active ? QStringLiteral("👤") : QStringLiteral("👤"));
        avatar->setStyleSheet(active ? QStringLiteral("background: %1; color: white; border-radius: 18px;")
                                           .arg(theme::css(theme::colors::focus()))
                                     : QStringLiteral("border: 2px solid %1; color: %1; border-radius: 18px;")
                                           .arg(theme::css(theme::colors::disabledText())));
        headerLayout->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        QLabel* name = textdir::plainLabel(textdir::isolated(st.teacherName), header);
        name->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        texts->addWidget(name);
        auto* chips = new QHBoxLayout;
        if (st.substituteCount > 0)
            chips->addWidget(chip(QStringLiteral("⇄ ") + QString::number(st.substituteCount) + QStringLiteral(" احتياط"),
                                  theme::css(theme::colors::accentText()), theme::css(theme::colors::infoGround()), header));
        if (st.swapCount > 0)
            chips->addWidget(chip(QStringLiteral("⇅ ") + QString::number(st.swapCount) + QStringLiteral(" تبديل"),
                                  theme::css(theme::colors::success()), theme::css(theme::colors::successGround()), header));
        if (!active) {
            auto* none = new QLabel(QStringLiteral("لا توجد إحصائيات"), header);
            none->setStyleSheet(theme::styles::textIn(theme::colors::disabledText()));
            chips->addWidget(none);
        }
        chips->addStretch();
        texts->addLayout(chips);
        headerLayout->addLayout(texts, 1);
        auto* arrow = new QLabel(QStringLiteral("▾"), header);
        headerLayout->addWidget(arrow);
        frameLayout->addWidget(header);
        card.details = new QWidget(frame);
        card.detailsLayout = new QVBoxLayout(card.details);
        card.detailsLayout->setContentsMargins(8, 0, 8, 4);
        card.details->hide();
        frameLayout->addWidget(card.details);
        card.frame = frame;
        const QString id = st.teacherId;
        // The filter captures the id, not the Card, and looks it up again on each click, because
        // `m_cards` is rebuilt and a stored Card copy would go stale.
        header->installEventFilter(new ClickFilter(header, [this, id, arrow] {
            auto found = m_cards.find(id);
            if (found == m_cards.end())
                return;
            // The arrow flips between ▾ (closed) and ▴ (open); opening goes through `expand`,
            // which builds the items on first use.
            if (found->details->isVisible()) {
                found->details->hide();
                arrow->setText(QStringLiteral("▾"));
            } else {
                arrow->setText(QStringLiteral("▴"));
                expand(id);
            }
        }));
        m_cardsLayout->insertWidget(m_cardsLayout->count() - 1, frame);
        m_cards.insert(id, card);
        m_order << id;
    }
    // Applies the current search to the new cards and picks the page to show.
    _applySearch();
}

void SubstitutionsStatisticsScreen::_applySearch() {
    // Page choice in order: spinner while loading, empty text without any statistics, else the
    // search result.
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (m_stats.isEmpty()) {
        // Not "none" when they could not be counted: the failure bar says so.
        m_emptyText->setText(m_failure->hasFailure() ? QString() : QStringLiteral("📊\nلا توجد إحصائيات متاحة"));
        m_body->setCurrentIndex(2);
        return;
    }
    QSet<QString> kept;
    // The same filter as the sort's, so the search matches the trimmed, lower-cased text inside
    // the lower-cased teacher name.
    for (const TeacherStats& st : listed(m_stats, m_search->text()))
        kept.insert(st.teacherId);
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it)
        it->frame->setVisible(kept.contains(it.key()));
    // Cards exist but none matches the search: the empty page says there are no results.
    if (kept.isEmpty()) {
        m_emptyText->setText(QStringLiteral("🔍\nلا توجد نتائج للبحث"));
        m_body->setCurrentIndex(2);
    } else {
        m_body->setCurrentIndex(1);
    }
}

QStringList SubstitutionsStatisticsScreen::shownTeacherIds() const {
    QStringList ids;
    // Outside the cards page (loading, empty, no match) no card counts as shown.
    if (m_body->currentIndex() != 1)
        return ids;
    // `m_order` keeps the sorted card order, which `m_cards` as a hash does not.
    for (const QString& id : m_order)
        if (!m_cards.value(id).frame->isHidden())
            ids << id;
    return ids;
}

QStringList SubstitutionsStatisticsScreen::itemTexts(const QString& teacherId) const {
    // Empty for an unknown teacher or a card not yet built.
    return m_cards.value(teacherId).texts;
}

// Removes the "loadingItems" label that `expand` added, if still there, and hands back a pointer
// into `m_cards`; it stays valid only until `m_cards` changes.
SubstitutionsStatisticsScreen::Card* SubstitutionsStatisticsScreen::_cardWithoutSpinner(const QString& teacherId) {
    auto found = m_cards.find(teacherId);
    if (found == m_cards.end())
        return nullptr;
    if (QWidget* spinner = found->details->findChild<QWidget*>(QStringLiteral("loadingItems")))
        delete spinner;
    return &*found;
}

void SubstitutionsStatisticsScreen::_showDetailsFailure(const QString& teacherId, const QString& reason) {
    Card* found = _cardWithoutSpinner(teacherId);
    if (!found)
        return;
    Card& card = *found;
    // Clearing `building` lets a later `expand` start the build again.
    card.building = false;
    // The bar is made once per card and reused on further failures, so repeated retries do not
    // stack bars.
    if (!card.failure) {
        card.failure = new LoadFailureBar(QStringLiteral("تواريخ الاحتياط"), card.details);
        card.detailsLayout->addWidget(card.failure);
        // Queued: the bar is deleted by the build it starts, never inside its own signal.
        connect(card.failure, &LoadFailureBar::retryRequested, this, [this, teacherId] { expand(teacherId); },
                Qt::QueuedConnection);
    }
    card.failure->setFailure(reason);
}

// Always shows the details; a build starts only if none finished or is under way, so quick
// repeated clicks start one build.
void SubstitutionsStatisticsScreen::expand(const QString& teacherId) {
    auto found = m_cards.find(teacherId);
    if (found == m_cards.end())
        return;
    found->details->show();
    if (!found->built && !found->building) {
        found->building = true;
        auto* spinner = new QLabel(QStringLiteral("⏳ جاري التحميل..."), found->details);
        spinner->setObjectName(QStringLiteral("loadingItems"));
        found->detailsLayout->addWidget(spinner);
        // The coroutine runs until its first await; its task is not kept, and the card's flags and
        // spinner track its progress.
        _buildDetails(teacherId);
    }
}

QCoro::Task<> SubstitutionsStatisticsScreen::_buildDetails(QString teacherId) {
    QPointer<SubstitutionsStatisticsScreen> self(this);
    // A teacher missing from `m_stats` ends the build with `building` left set.
    const auto stat = std::find_if(m_stats.cbegin(), m_stats.cend(), [&](const TeacherStats& s) { return s.teacherId == teacherId; });
    if (stat == m_stats.cend())
        co_return;
    // Copied, since `m_stats` may be replaced by a reload while the absences are read.
    const TeacherStats st = *stat;
    // The absences' dates: read once for every counted assignment, at the first card opened. Strict: a
    // failed read is said in the card, with its retry, rather than every cover dated by its creation.
    if (!m_absences && !st.assignments.isEmpty()) {
        // Ids are gathered from every teacher's assignments, not only this card's, so one read
        // serves all later cards.
        QStringList absenceIds;
        for (const TeacherStats& other : std::as_const(m_stats))
            for (const SubstituteAssignment& a : other.assignments)
                if (a.absenceId)
                    absenceIds << *a.absenceId;
        absenceIds.removeDuplicates();
        std::optional<QString> failure;
        QHash<QString, TeacherAbsence> absences;
        try {
            absences = co_await m_ctx.substitutions->fetchAbsencesByIdsStrict(absenceIds);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // Checked before `failure`: a destroyed screen must not reach `_showDetailsFailure`.
        if (!self)
            co_return;
        if (failure) {
            _showDetailsFailure(teacherId, *failure);
            co_return;
        }
        m_absences = absences;
    }
    // Looked up again after the await: a rebuild meanwhile may have replaced the card.
    Card* found = _cardWithoutSpinner(teacherId);
    if (!found)
        co_return;
    Card& card = *found;
    // A successful retry removes the earlier failure bar before the items are added.
    if (card.failure) {
        delete card.failure;
        card.failure = nullptr;
    }
    const QHash<QString, QString> classNames = namesById(m_ctx.classes->classes());
    // A slot id missing from `m_slots` gives a null Json, shown as "غير محدد" for the subject; the
    // period shown is the index plus one, so index 0 reads "1".
    const auto texts = [&](const QString& slotId) {
        using namespace substitutionlabels;
        const Json slot = m_slots.value(key(slotId), Json(nullptr));
        const std::optional<QString> subject =
            json::textOf(json::member(json::member(json::member(slot, "lesson"), "subject"), "name"));
        // The subject isolated, so that a Latin name starting with a digit keeps its order in the Arabic line.
        return SlotTexts{textdir::isolated(subject.value_or(QStringLiteral("غير محدد"))), dayLabel(slotDayIndex(slot), m_workDays),
                         QString::number(slotPeriodIndex(slot) + 1), classText(slot, classNames)};
    };
    const auto heading = [&](const QString& text) {
        auto* label = new QLabel(text, card.details);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        card.detailsLayout->addWidget(label);
    };
    if (!st.assignments.isEmpty()) {
        heading(QStringLiteral("حصص الاحتياط (") + QString::number(st.assignments.size()) + QStringLiteral(")"));
        for (const SubstituteAssignment& a : st.assignments) {
            const SlotTexts t = texts(a.slotId);
            // An assignment is dated by its creation day in local time unless its absence is
            // known, in which case the absence's date wins.
            QDate date = a.createdAt.toLocalTime().date();
            if (a.absenceId && m_absences) {
                const auto absence = m_absences->constFind(key(*a.absenceId));
                if (absence != m_absences->constEnd())
                    date = absence->absenceDate.date();
            }
            QString text = QStringLiteral("📘 ") + t.subject + QStringLiteral("\n📅 ") + textdir::isolated(date.toString(Qt::ISODate)) +
                           QStringLiteral("\n🕒 ") + t.day + QStringLiteral(" - الحصة ") + t.period;
            // A slot without classes gets no class line; a slot whose classes are all unknown gets
            // an empty one.
            if (t.classes != QLatin1String("غير محدد"))
                text += QStringLiteral("\n🏫 ") + t.classes;
            card.detailsLayout->addWidget(box(text, theme::css(theme::colors::infoBorder()), theme::css(theme::colors::infoGround()), card.details));
            // The texts kept for `itemTexts` are the ones before `box` adds its direction marks.
            card.texts << text;
        }
    }
    if (!st.swaps.isEmpty()) {
        heading(QStringLiteral("حصص التبديل (") + QString::number(st.swaps.size()) + QStringLiteral(")"));
        for (const LessonSwap& swap : st.swaps) {
            const auto side = [](const SlotTexts& t) {
                QString text = QStringLiteral("📘 ") + t.subject + QStringLiteral("\n🕒 ") + t.day +
                               QStringLiteral(" - الحصة ") + t.period;
                if (t.classes != QLatin1String("غير محدد"))
                    text += QStringLiteral("\n🏫 ") + t.classes;
                return text;
            };
            // A swap item shows the date above the two slots side by side, first in info tones,
            // second in warning tones.
            auto* item = new QFrame(card.details);
            item->setObjectName(QStringLiteral("swapItem"));
            item->setStyleSheet(QStringLiteral("#swapItem { background: %1; border: 1px solid %2; border-radius: 8px; }").arg(theme::css(theme::colors::successGround()), theme::css(theme::colors::successBorder())));
            auto* itemLayout = new QVBoxLayout(item);
            const QString date = QStringLiteral("📅 ") + textdir::isolated(recorddates::dayText(swap.swapDate));
            auto* dateLabel = new QLabel(date, item);
            dateLabel->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
            itemLayout->addWidget(dateLabel);
            auto* row = new QHBoxLayout;
            const QString first = side(texts(swap.firstSlotId));
            const QString second = side(texts(swap.secondSlotId));
            row->addWidget(box(first, theme::css(theme::colors::infoBorder()), theme::css(theme::colors::infoGround()), item), 1);
            row->addWidget(new QLabel(QStringLiteral("⇄"), item));
            row->addWidget(box(second, theme::css(theme::colors::warningBorder()), theme::css(theme::colors::warningGround()), item), 1);
            itemLayout->addLayout(row);
            card.detailsLayout->addWidget(item);
            // The kept text joins date, first side, ⇄ and second side line by line.
            card.texts << date + QLatin1Char('\n') + first + QStringLiteral("\n⇄\n") + second;
        }
    }
    // A teacher with no counted record gets a hint in place of items.
    if (st.total() == 0) {
        auto* none = new QLabel(QStringLiteral("لا توجد حصص احتياط أو تبديل لهذا المعلم"), card.details);
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
        card.detailsLayout->addWidget(none);
    }
    // Marking the card built makes later `expand` calls only show it.
    card.built = true;
    card.building = false;
    emit detailsBuilt(teacherId);
}
