/*
 * Runs the study-plan screen. It reads the school's active schedule version, then starts a
 * LessonsStream that re-reads that version's lessons on a timer, and turns each read into a banner
 * summary plus a list of PlanCard rows for LessonsPlanModel. New lessons, a failed read, search
 * text, selection changes and provider changes each end in rebuild. rebuild picks one body page
 * (error, loading, empty or content) by checking m_error, then m_lessons. User actions write
 * through LessonsRepository as coroutines guarded by a QPointer, since the screen may be destroyed
 * while they wait. Writes do not patch m_lessons, so a later stream read shows their result; a
 * single deletion also hides its card at once through m_removed.
 */
#include "ui/plan/lessons_plan_screen.h"

#include "data/services/lessons_repository.h"
#include "data/services/lessons_stream.h"
#include "logic/providers/classes_provider.h"
#include "logic/plan/lessons_plan_rules.h"
#include "logic/providers/order_writes.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "data/services/school_repository.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"
#include "ui/plan/lessons_plan_model.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/plan/bulk_edit_lessons_dialog.h"
#include "ui/plan/delete_all_study_plan_dialog.h"
#include "ui/plan/lesson_card_delegate.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/text_direction.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// The plan's order writes, one at a time.
const OrderWrites& lessonOrders() {
    // A function-local static, built on the first call and shared by the drag reorder and the
    // teacher-order reorder, so writes from both paths queue behind each other.
    static const OrderWrites queue;
    return queue;
}

// Plain text: the error page quotes a backend's message.
QLabel* centred(const QString& text, QWidget* parent) {
    QLabel* label = textdir::plainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Hint colour at 15px; the caller sets the text, so the same helper serves the error, empty
    // and no-match labels.
    label->setStyleSheet(theme::styles::textIn(theme::colors::hintText()) + QStringLiteral(" font-size: 15px;"));
    return label;
}

}  // namespace

// Forwards to the delegate, which does the drawing, so callers measure the same geometry the cards
// are painted with.
QList<QRect> LessonsPlanScreen::rowTextRects(const QRect& card, const QFont& font) {
    return LessonCardDelegate::rowTextRects(card, font);
}

// Used in buildUi as the grid tile height, so a grid tile is as tall as the delegate needs for its
// wrapped texts.
int LessonsPlanScreen::gridCardHeight(const QFont& font) {
    return LessonCardDelegate::gridCardHeight(font);
}

LessonsPlanScreen::LessonsPlanScreen(QString schoolId, const PlanInputs& services, QWidget* parent,
                                     int refreshIntervalMs)
    : QWidget(parent), schoolId(std::move(schoolId)), m_services(services), m_refreshIntervalMs(refreshIntervalMs),
      m_accent(defaultAccentColor()) {
    setObjectName(QStringLiteral("lessonsPlanScreen"));
    // Children inherit the direction, so the toolbar, the cards and the floating add button are
    // laid out from the right edge.
    setLayoutDirection(Qt::RightToLeft);
    buildUi();
    // Names and colours on the cards come from these providers, so any change in subjects,
    // teachers or classes rebuilds the cards and the banner from the last lessons read.
    const QList<ChangeNotifier*> providers{m_services.subjects, m_services.teachers, m_services.classes};
    for (ChangeNotifier* p : providers)
        connect(p, &ChangeNotifier::changed, this, &LessonsPlanScreen::rebuild);
    _loadScheduleAndStream();
    // A zero timeout defers the fetches until the event loop runs, after the constructor has
    // returned.
    QTimer::singleShot(0, this, [this] {
        m_services.subjects->fetchSubjects(this->schoolId);
        m_services.teachers->fetchTeachers(this->schoolId);
        // A captureless coroutine lambda invoked at once: its arguments are copied into the
        // coroutine frame, so nothing it uses dangles after the lambda expression ends.
        [](ClassesProvider* classes, QString id) -> QCoro::Task<> {
            try {
                co_await classes->fetchClasses(id);
            } catch (const std::exception&) {
                // The classes keep what they held; the banner counts those.
            }
        }(m_services.classes, this->schoolId);
        // The branding colour arrives later; each delivery recolours the add button, the view
        // buttons and the cards through applyAccent.
        const auto apply = [this](QColor c) {
            m_accent = c;
            applyAccent();
        };
        loadBrandingColor(this, *m_services.school, this->schoolId, apply);
    });
}

// The stream is stopped before the screen's members are torn down, so no read result is delivered
// into a half-destroyed screen.
LessonsPlanScreen::~LessonsPlanScreen() {
    if (m_stream)
        m_stream->stop();
}

void LessonsPlanScreen::buildUi() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("planToolbar"));
    toolbar->setStyleSheet(QStringLiteral("QFrame#planToolbar { background: white; border-bottom: 1px solid %1; }")
                               .arg(theme::css(theme::colors::divider())));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_reorderButton = new QPushButton(theme::icon(QStringLiteral("sort")), QStringLiteral("إعادة ترتيب"), toolbar);
    m_reorderButton->setObjectName(QStringLiteral("reorderButton"));
    m_reorderButton->setFlat(true);
    m_deleteAllButton = new QPushButton(QStringLiteral("حذف الكل"), toolbar);
    m_deleteAllButton->setObjectName(QStringLiteral("deleteAllButton"));
    m_deleteAllButton->setFlat(true);
    m_deleteAllButton->setStyleSheet(theme::styles::textIn(theme::colors::danger()));
    m_searchBox = new QLineEdit(toolbar);
    m_searchBox->setObjectName(QStringLiteral("planSearch"));
    m_searchBox->setPlaceholderText(QStringLiteral("بحث عن اسم المعلم..."));
    m_searchBox->addAction(theme::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_searchBox->setClearButtonEnabled(true);
    m_gridButton = new QToolButton(toolbar);
    m_gridButton->setObjectName(QStringLiteral("gridViewButton"));
    m_gridButton->setToolTip(QStringLiteral("عرض الشبكة"));
    m_gridButton->setText(QStringLiteral("▦"));
    m_rowButton = new QToolButton(toolbar);
    m_rowButton->setObjectName(QStringLiteral("rowViewButton"));
    m_rowButton->setToolTip(QStringLiteral("عرض القائمة (عمودين)"));
    m_rowButton->setText(QStringLiteral("☰"));
    m_bulkEditButton = new QToolButton(toolbar);
    m_bulkEditButton->setObjectName(QStringLiteral("bulkEditButton"));
    m_bulkEditButton->setToolTip(QStringLiteral("تعديل جماعي لعدد الحصص"));
    m_bulkEditButton->setIcon(theme::icon(QStringLiteral("edit_note")));
    m_bulkEditButton->setText(QStringLiteral("✎"));
    m_clearSelection = new QPushButton(toolbar);
    m_clearSelection->setObjectName(QStringLiteral("clearSelectionButton"));
    m_clearSelection->setFlat(true);
    bar->addWidget(m_reorderButton);
    bar->addWidget(m_deleteAllButton);
    bar->addWidget(m_searchBox, 1);
    bar->addWidget(m_gridButton);
    bar->addWidget(m_rowButton);
    bar->addWidget(m_bulkEditButton);
    bar->addWidget(m_clearSelection);
    column->addWidget(toolbar);

    // The body stack holds four pages: loading, error, empty text and content. rebuild switches
    // between them, and only the content page holds the banner and the cards.
    m_body = new QStackedWidget(this);
    m_loadingPage = new QWidget(m_body);
    auto* loadingCol = new QVBoxLayout(m_loadingPage);
    auto* spinner = new QProgressBar(m_loadingPage);
    // A 0..0 range makes the progress bar run as a busy indicator.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(220);
    loadingCol->addStretch();
    loadingCol->addWidget(spinner, 0, Qt::AlignCenter);
    loadingCol->addStretch();
    m_errorPage = new QWidget(m_body);
    auto* errorCol = new QVBoxLayout(m_errorPage);
    errorCol->addStretch();
    auto* errorIcon = new QLabel(m_errorPage);
    errorIcon->setPixmap(theme::icon(QStringLiteral("error"), theme::red700(), 48).pixmap(48, 48));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorCol->addWidget(errorIcon);
    auto* errorTitle = centred(QStringLiteral("حدث خطأ في تحميل البيانات"), m_errorPage);
    errorCol->addWidget(errorTitle);
    m_errorText = centred(QString(), m_errorPage);
    m_errorText->setObjectName(QStringLiteral("planErrorText"));
    errorCol->addWidget(m_errorText);
    auto* retry = new QPushButton(theme::icon(QStringLiteral("refresh")), QStringLiteral("تحديث"), m_errorPage);
    retry->setObjectName(QStringLiteral("retryButton"));
    errorCol->addWidget(retry, 0, Qt::AlignCenter);
    errorCol->addStretch();
    m_emptyText = centred(QString(), m_body);
    m_emptyText->setObjectName(QStringLiteral("planEmptyText"));
    m_contentPage = new QWidget(m_body);
    auto* content = new QVBoxLayout(m_contentPage);
    content->setContentsMargins(20, 12, 20, 0);
    m_banner = new QFrame(m_contentPage);
    m_banner->setObjectName(QStringLiteral("planBanner"));
    m_bannerLines = new QVBoxLayout(m_banner);
    m_bannerLines->setContentsMargins(14, 10, 14, 10);
    m_bannerLines->setSpacing(2);
    content->addWidget(m_banner);
    m_viewStack = new QStackedWidget(m_contentPage);
    // The model is parented to the screen, not the view, so it lives as long as the screen does.
    m_model = new LessonsPlanModel(this);
    m_view = new CardGridView(m_viewStack);
    m_view->setObjectName(QStringLiteral("planCards"));
    m_view->setIdRole(LessonsPlanModel::IdRole);
    m_view->setModel(m_model);
    // The delegate reads cards from the model directly; applyAccent later casts the view's
    // delegate back to this type.
    auto* delegate = new LessonCardDelegate(m_model, m_view);
    m_view->setCardDelegate(delegate);
    CardGridView::Numbers numbers;
    numbers.maxColumns = 8;
    // The tile height follows the view's font, so a larger font gives taller grid tiles instead of
    // clipped text.
    numbers.tileHeight = gridCardHeight(m_view->font());
    numbers.minTileWidth = 280;
    numbers.padding = 20;
    numbers.spacing = 15;
    numbers.rowHeight = 100;
    m_view->setNumbers(numbers);
    // A drag carries the whole selection, in the order the cards were selected, whenever any are
    // selected. Example: with b and a selected, pressing c drags [b, a]. With nothing selected it
    // drags only the pressed card's id.
    m_view->setPayload([this](const QModelIndex& pressed) {
        return m_selected.isEmpty() ? QStringList{pressed.data(LessonsPlanModel::IdRole).toString()} : m_selected;
    });
    m_noMatch = centred(QString(), m_viewStack);
    m_viewStack->addWidget(m_view);
    m_viewStack->addWidget(m_noMatch);
    content->addWidget(m_viewStack, 1);
    m_body->addWidget(m_loadingPage);
    m_body->addWidget(m_errorPage);
    m_body->addWidget(m_emptyText);
    m_body->addWidget(m_contentPage);
    column->addWidget(m_body, 1);

    m_addButton = new QPushButton(theme::icon(QStringLiteral("add"), Qt::white), QStringLiteral("إضافة حصص"), this);
    m_addButton->setObjectName(QStringLiteral("addLessonsButton"));
    m_addButton->setCursor(Qt::PointingHandCursor);

    connect(m_reorderButton, &QPushButton::clicked, this, [this] { _reorderByTeacherOrder(); });
    connect(m_deleteAllButton, &QPushButton::clicked, this, [this] { _confirmDeleteAllPlan(); });
    connect(m_searchBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_search = text;
        rebuild();
    });
    connect(m_gridButton, &QToolButton::clicked, this, [this] { setViewMode(ViewMode::Grid); });
    connect(m_rowButton, &QToolButton::clicked, this, [this] { setViewMode(ViewMode::Row); });
    connect(m_bulkEditButton, &QToolButton::clicked, this, [this] { _openBulkEdit(); });
    connect(m_clearSelection, &QPushButton::clicked, this, &LessonsPlanScreen::clearSelection);
    connect(m_addButton, &QPushButton::clicked, this, &LessonsPlanScreen::_addLessons);
    // Clearing both the error and the last list makes rebuild show the loading page before the
    // school and the stream are read again from scratch.
    connect(retry, &QPushButton::clicked, this, [this] {
        m_error.reset();
        m_lessons.reset();
        rebuild();
        _loadScheduleAndStream();
    });
    connect(m_view, &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        // A copy, not a reference: setSelected ends in rebuild, which replaces the model's cards,
        // and a reference into them could dangle.
        const PlanCard card = m_model->card(index.row());
        if (button == QLatin1String("select"))
            setSelected(card.lesson.id, !m_selected.contains(card.lesson.id));
        else if (button == QLatin1String("edit"))
            _editLesson(card.lesson);
        else if (button == QLatin1String("delete"))
            _deleteLesson(card.lesson.id);
    });
    connect(m_view, &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
        // If the drop has no card under it, the invalid index yields an empty QVariant, so the
        // target id is an empty string.
        _onReorderMultiple(ids, target.data(LessonsPlanModel::IdRole).toString());
    });
    applyAccent();
    rebuild();
}

// Sets colours only. The button showing the current mode gets the accent, the other gets the
// disabled text colour and the muted icon, so this must run again after every mode change.
void LessonsPlanScreen::applyAccent() {
    const QString accent = m_accent.name();
    m_addButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                                              " padding: 10px 20px; font-weight: bold; }")
                                   .arg(accent));
    m_gridButton->setStyleSheet(m_viewMode == ViewMode::Grid ? QStringLiteral("color: %1;").arg(accent)
                                                             : theme::styles::textIn(theme::colors::disabledText()));
    m_rowButton->setStyleSheet(m_viewMode == ViewMode::Row ? QStringLiteral("color: %1;").arg(accent)
                                                           : theme::styles::textIn(theme::colors::disabledText()));
    m_gridButton->setIcon(theme::icon(QStringLiteral("grid_view"), m_viewMode == ViewMode::Grid ? m_accent : theme::mutedGrey()));
    m_rowButton->setIcon(theme::icon(QStringLiteral("view_list"), m_viewMode == ViewMode::Row ? m_accent : theme::mutedGrey()));
    m_view->setAccentColor(m_accent);
    // This cast holds because buildUi installs a LessonCardDelegate as the view's card delegate.
    static_cast<LessonCardDelegate*>(m_view->cardDelegate())->accent = m_accent;
    // The cards are painted by the delegate, so the viewport is repainted for the new accent to
    // show.
    m_view->viewport()->update();
}

void LessonsPlanScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The add button sits in no layout, so it is placed by hand on every resize. Example: height
    // 600 and a hint 44 high give y = 600 - 44 - 24 = 532.
    const QSize hint = m_addButton->sizeHint();
    // The floating button stands at the bottom end corner (left in a right-to-left window).
    m_addButton->setGeometry(24, height() - hint.height() - 24, hint.width(), hint.height());
    // Keeps the button above the body stack, which was added to the layout earlier.
    m_addButton->raise();
}

QCoro::Task<> LessonsPlanScreen::_loadScheduleAndStream() {
    QPointer<LessonsPlanScreen> self(this);
    // A local copy of the repository keeps the coroutine independent of m_services while it waits.
    const SchoolRepository schools = *m_services.school;
    std::optional<School> school;
    QString failure;
    try {
        // Read strictly: a default version 1 would show, and later write, a version the user did not open.
        school = co_await schools.fetchSchoolDataStrict(schoolId);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    // The screen may have been destroyed during the await; nothing below may touch members in that
    // case.
    if (!self)
        co_return;
    if (!school) {
        showError(failure);
        co_return;
    }
    // The version, period count and work days are read once per load. The banner's capacity
    // figures use them, and the stream is bound to this version.
    m_scheduleVersion = school->activeScheduleVersion;
    m_periodsPerDay = school->periodsCount;
    m_workDaysCount = plan::countArabicWorkDays(school->workDays);
    // A retry builds a fresh stream, and the previous one is released through the event loop.
    if (m_stream)
        m_stream->deleteLater();
    m_stream = new LessonsStream(*m_services.lessonsRepository, schoolId, *m_scheduleVersion, this);
    m_stream->setIntervalMs(m_refreshIntervalMs);
    connect(m_stream, &LessonsStream::lessonsRead, this, &LessonsPlanScreen::onLessons);
    connect(m_stream, &LessonsStream::readFailed, this, &LessonsPlanScreen::showError);
    m_stream->start();
}

void LessonsPlanScreen::onLessons(const QList<Lesson>& lessons) {
    // Clearing the error lets a good read after a failure replace the error page with the plan.
    m_lessons = lessons;
    m_error.reset();
    rebuild();
}

void LessonsPlanScreen::showError(const QString& error) {
    // A failed read never shows an empty plan; the stream goes on and the next good read replaces it.
    m_error = error;
    rebuild();
}

QList<Lesson> LessonsPlanScreen::allLessonsSorted() const {
    // Returns an empty list before the first read, which rebuild never reaches because it shows
    // the loading page then.
    return m_lessons ? plan::sortedByDisplayOrder(*m_lessons) : QList<Lesson>{};
}

void LessonsPlanScreen::rebuild() {
    // The selection controls and the model's marks are updated before the page choice, so they
    // stay current even while the error or loading page is up.
    m_clearSelection->setVisible(!m_selected.isEmpty());
    m_clearSelection->setText(QStringLiteral("إلغاء التحديد (%1)").arg(m_selected.size()));
    m_model->setSelectedIds(m_selected);
    if (m_error) {
        m_errorText->setText(*m_error);
        m_body->setCurrentWidget(m_errorPage);
        return;
    }
    if (!m_lessons) {
        m_body->setCurrentWidget(m_loadingPage);
        return;
    }
    const QList<Lesson> all = allLessonsSorted();
    if (all.isEmpty()) {
        m_emptyText->setText(QStringLiteral("الخطة فارغة. ابدأ بإضافة الحصص."));
        m_body->setCurrentWidget(m_emptyText);
        // Emptying the model drops stale cards, so the content page never briefly shows old rows
        // when lessons return.
        m_model->setCards({});
        return;
    }
    m_body->setCurrentWidget(m_contentPage);

    // Banner over every lesson of the version.
    QSet<QString> knownClassIds;
    // Known class ids let the summary tell lessons whose classes have all been deleted.
    for (const ClassModel& c : m_services.classes->classes())
        knownClassIds.insert(c.id);
    // A missing version counts as 1 here. The summary covers every lesson of the version,
    // including those hidden by search or pending deletion.
    const plan::Summary summary = plan::summarize(all, int(m_services.classes->classes().size()), m_workDaysCount,
                                                  m_periodsPerDay, m_scheduleVersion.value_or(1), &knownClassIds);
    QStringList bannerTexts = summary.lines;
    // Absent optional lines become empty strings, and the colour marker is appended, so switching
    // amber and green alone still counts as a change and rebuilds the banner.
    bannerTexts << summary.missingClassesLine.value_or(QString()) << summary.capacityLine.value_or(QString())
                << summary.deletedClassesLine.value_or(QString())
                << (summary.amber ? QStringLiteral("amber") : QStringLiteral("green"));
    if (bannerTexts != m_bannerShown) {
        m_bannerShown = bannerTexts;
    // Each old line is a QLabel owned by the layout item; deleting both leaves the banner empty
    // before the new lines go in.
    while (QLayoutItem* item = m_bannerLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_banner->setStyleSheet(QStringLiteral("QFrame#planBanner { background: %1; border-radius: 10px; }")
                                .arg(summary.amber ? theme::css(theme::colors::noticeGround()) : theme::css(theme::colors::successGround())));
    for (int i = 0; i < summary.lines.size(); ++i) {
        auto* line = new QLabel(summary.lines[i], m_banner);
        line->setWordWrap(true);
        // The first summary line is the heading and is drawn bold.
        if (i == 0) {
            QFont f = line->font();
            f.setBold(true);
            line->setFont(f);
        }
        m_bannerLines->addWidget(line);
    }
    if (summary.missingClassesLine) {
        auto* line = new QLabel(*summary.missingClassesLine, m_banner);
        line->setStyleSheet(theme::styles::textIn(theme::colors::danger()));
        m_bannerLines->addWidget(line);
    }
    if (summary.capacityLine) {
        auto* line = new QLabel(*summary.capacityLine, m_banner);
        line->setStyleSheet(theme::styles::textIn(theme::colors::caution()));
        line->setWordWrap(true);
        m_bannerLines->addWidget(line);
    }
    if (summary.deletedClassesLine) {
        auto* line = new QLabel(*summary.deletedClassesLine, m_banner);
        line->setObjectName(QStringLiteral("deletedClassesLine"));
        line->setStyleSheet(theme::styles::textIn(theme::colors::danger()));
        line->setWordWrap(true);
        m_bannerLines->addWidget(line);
    }
    }

    // Cards of the displayed lessons.
    QHash<QString, const SubjectModel*> subjects;
    // The hash stores pointers into the provider's list, valid only while that list is not
    // replaced during this loop.
    for (const SubjectModel& s : m_services.subjects->subjects())
        subjects.insert(s.id, &s);
    QHash<QString, QString> teacherNames;
    for (const Teacher& t : m_services.teachers->teachers())
        teacherNames.insert(t.id, t.name);
    QHash<QString, QString> classNames;
    for (const ClassModel& c : m_services.classes->classes())
        classNames.insert(c.id, c.name);
    QList<PlanCard> cards;
    cards.reserve(all.size());
    const QList<Teacher>& teachers = m_services.teachers->teachers();
    for (const Lesson& lesson : all) {
        // Lessons awaiting deletion and lessons not matching the teacher search are left out of
        // the cards only, not out of the banner.
        if (m_removed.contains(lesson.id) || !plan::matchesSearch(lesson, m_search, teachers))
            continue;
        PlanCard card;
        card.lesson = lesson;
        const SubjectModel* subject = subjects.value(lesson.subjectId, nullptr);
        card.subjectName = subject ? subject->name : QStringLiteral("مادة غير معروفة");
        card.subjectColor = colorFromStored(subject ? subject->defaultColor : theme::css(theme::colors::unknownColour()))
                                .value_or(QColor(0xCC, 0xCC, 0xCC));
        QStringList names;
        for (const QString& id : lesson.classIds)
            if (classNames.contains(id))
                names << classNames.value(id);
        // A line whose classes were all deleted is marked: the generation leaves it out.
        card.classesText = names.isEmpty() ? (lesson.classIds.isEmpty() ? QStringLiteral("فصول غير معروفة")
                                                                        : QStringLiteral("فصل محذوف — لا يُوزَّع في الجدول"))
                                           : names.join(QStringLiteral("، "));
        // The shown form isolates each name so mixed-direction names keep their order. The
        // fallback texts are used as they are.
        card.classesShown = names.isEmpty() ? card.classesText : textdir::isolatedList(names);
        // A lesson with no teacher and one whose teacher id is no longer known get different
        // texts.
        if (!lesson.teacherId)
            card.teacherText = QStringLiteral("لم يحدد بعد");
        else
            card.teacherText = teacherNames.value(*lesson.teacherId, QStringLiteral("معلم محذوف"));
        // The partner line appears only for a partner id that the teachers provider still knows.
        if (lesson.partnerTeacherId && teacherNames.contains(*lesson.partnerTeacherId))
            card.partnerText = teacherNames.value(*lesson.partnerTeacherId);
        cards.append(std::move(card));
    }
    // Applied by id in the model, so unchanged cards keep their rows and an identical list emits
    // nothing.
    m_model->setCards(cards);
    if (cards.isEmpty()) {
        // The message depends on whether a search is active; whitespace-only search text counts as
        // none.
        m_noMatch->setText(m_search.trimmed().isEmpty() ? QStringLiteral("لا توجد حصص للعرض.")
                                                        : QStringLiteral("لا توجد حصص تطابق البحث."));
        m_viewStack->setCurrentWidget(m_noMatch);
    } else {
        m_viewStack->setCurrentWidget(m_view);
    }
}

QStringList LessonsPlanScreen::bannerLines() const {
    QStringList lines;
    // Collects the labels currently in the banner, which rebuild replaces whenever the banner
    // texts change.
    for (const QLabel* l : m_banner->findChildren<QLabel*>())
        lines << l->text();
    return lines;
}

QString LessonsPlanScreen::bodyText() const {
    if (m_body->currentWidget() == m_emptyText)
        return m_emptyText->text();
    if (m_body->currentWidget() == m_errorPage)
        return m_errorText->text();
    if (m_body->currentWidget() == m_contentPage && m_viewStack->currentWidget() == m_noMatch)
        return m_noMatch->text();
    // Empty while the loading page or the cards are showing.
    return {};
}

void LessonsPlanScreen::setSearchText(const QString& text) {
    // Goes through the search box, so its textChanged handler updates m_search and rebuilds, the
    // same path as typing.
    m_searchBox->setText(text);
}

void LessonsPlanScreen::setViewMode(ViewMode mode) {
    m_viewMode = mode;
    m_view->setMode(mode == ViewMode::Grid ? CardGridView::Mode::Grid : CardGridView::Mode::Rows);
    // Switching mode drops the selection.
    m_selected.clear();
    applyAccent();
    rebuild();
}

void LessonsPlanScreen::setSelected(const QString& lessonId, bool selected) {
    // Removing first keeps each id at most once. Selecting an already selected id moves it to the
    // end, which changes the drag order.
    m_selected.removeAll(lessonId);
    if (selected)
        m_selected.append(lessonId);
    rebuild();
}

void LessonsPlanScreen::clearSelection() {
    m_selected.clear();
    rebuild();
}

void LessonsPlanScreen::_addLessons() {
    // No lesson given means the dialog adds new lessons.
    readPlanAfter(AddLessonDialog::openDetached(this, schoolId, std::nullopt, m_services));
}

void LessonsPlanScreen::_editLesson(const Lesson& lesson) {
    readPlanAfter(AddLessonDialog::openDetached(this, schoolId, lesson, m_services));
}

void LessonsPlanScreen::readPlanAfter(QDialog* dialog) {
    // What the dialog wrote shows when it closes, not after the stream's pause: a first lesson would
    // otherwise leave "الخطة فارغة" under it for a while.
    connect(dialog, &QDialog::finished, this, [this] {
        // Before the school has loaded there is no stream yet, and nothing is read early.
        if (m_stream)
            m_stream->readNow();
    });
}

QCoro::Task<> LessonsPlanScreen::_onReorderMultiple(QStringList draggedIds, QString targetId) {
    if (draggedIds.isEmpty())
        co_return;
    QPointer<LessonsPlanScreen> self(this);
    QStringList planIds;
    // Cards awaiting deletion are left out, so the written orders never include them.
    for (const Lesson& l : allLessonsSorted())
        if (!m_removed.contains(l.id))
            planIds << l.id;
    // Both the whole plan and the displayed ids go in, so a drop inside a search-filtered view
    // still gives an order for every lesson. An empty result means there is nothing to write.
    const QStringList order = plan::reorderedPlan(planIds, m_model->ids(), draggedIds, targetId);
    if (order.isEmpty())
        co_return;
    QList<QPair<QString, int>> orders;
    // Orders are the positions 0..n-1 of the new sequence. Example: [b, a, c] becomes (b, 0), (a,
    // 1), (c, 2).
    for (int k = 0; k < order.size(); ++k)
        orders.append(qMakePair(order[k], k));
    const LessonsRepository db = *m_services.lessonsRepository;
    // The store captures copies of the repository, school id and orders, so the queued write does
    // not depend on the screen when it runs.
    const std::function<QCoro::Task<>()> store = [db, school = schoolId, orders] {
        return db.setLessonDisplayOrders(school, orders);
    };
    std::optional<QString> failure;
    try {
        // The whole plan in one request and one transaction: no duplicate orders, nothing half written.
        co_await lessonOrders().write(store);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (failure) {
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + *failure);
        co_return;
    }
    // m_lessons is not reordered here; the new order shows with the stream's next read.
    m_selected.clear();
    rebuild();
}

QCoro::Task<> LessonsPlanScreen::_reorderByTeacherOrder() {
    QPointer<LessonsPlanScreen> self(this);
    const LessonsRepository db = *m_services.lessonsRepository;
    const int version = m_scheduleVersion.value_or(1);
    std::optional<QString> failure;
    try {
        // Reads the version's lessons from the repository, not m_lessons, and strictly, so a
        // failed read raises instead of yielding a list to reorder.
        const QList<Lesson> lessons = co_await db.fetchAllLessonsStrict(schoolId, version);
        if (!self)
            co_return;
        // Sorted against the providers' current teachers, subjects and classes, and written as
        // positions 0..n-1 across the version's lessons.
        const QList<Lesson> sorted =
            plan::sortedByTeacherOrder(lessons, m_services.teachers->teachers(), m_services.subjects->subjects(),
                                       m_services.classes->classes());
        QList<QPair<QString, int>> orders;
        for (int k = 0; k < sorted.size(); ++k)
            orders.append(qMakePair(sorted[k].id, k));
        const std::function<QCoro::Task<>()> store = [db, school = schoolId, orders] {
            return db.setLessonDisplayOrders(school, orders);
        };
        co_await lessonOrders().write(store);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    // The screen may be gone after the write; the message is shown only if it still exists.
    if (!self)
        co_return;
    if (failure)
        MessageBar::failure(this, QStringLiteral("فشل إعادة الترتيب: ") + *failure);
    else
        MessageBar::success(this, QStringLiteral("تم إعادة ترتيب الخطة حسب ترتيب المعلمين"));
}

QCoro::Task<> LessonsPlanScreen::_deleteLesson(QString lessonId) {
    QPointer<LessonsPlanScreen> self(this);
    const bool confirmed = co_await ConfirmDialog::ask(this, QStringLiteral("تأكيد الحذف"),
                                                       QStringLiteral("هل أنت متأكد من حذف هذه الحصة؟"),
                                                       QStringLiteral("حذف"));
    // A close of the confirmation, or destruction of the screen while it is open, ends here
    // without deleting.
    if (!self || !confirmed)
        co_return;
    // The card is hidden at once. If the repository reports failure, the id is taken out of
    // m_removed again and the card returns.
    m_removed.insert(lessonId);
    rebuild();
    const LessonsRepository db = *m_services.lessonsRepository;
    // A plain boolean result; this call is not wrapped in a try block like the other writes.
    const bool deleted = co_await db.deleteLesson(lessonId, schoolId);
    if (!self)
        co_return;
    if (deleted) {
        MessageBar::success(this, QStringLiteral("تم حذف الحصة بنجاح"));
        co_return;
    }
    m_removed.remove(lessonId);
    rebuild();
    MessageBar::failure(this, QStringLiteral("فشل حذف الحصة: "));
}

QCoro::Task<> LessonsPlanScreen::_confirmDeleteAllPlan() {
    QPointer<LessonsPlanScreen> self(this);
    const int version = m_scheduleVersion.value_or(1);
    const bool confirmed = co_await DeleteAllStudyPlanDialog::ask(this, version);
    if (!self || !confirmed)
        co_return;
    const LessonsRepository db = *m_services.lessonsRepository;
    std::optional<QString> failure;
    try {
        co_await db.deleteAllLessonsAndSlotsForScheduleVersion(schoolId, version);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (failure) {
        MessageBar::failure(this, QStringLiteral("تعذّر الحذف: ") + *failure);
        co_return;
    }
    // Selection and pending deletions are cleared. The old list stays in m_lessons until the
    // stream's next read shows the empty plan.
    m_selected.clear();
    m_removed.clear();
    rebuild();
    MessageBar::success(this, QStringLiteral("تم حذف كل الخطة الدراسية للجدول ") + QString::number(version));
}

QCoro::Task<> LessonsPlanScreen::_openBulkEdit() {
    QPointer<LessonsPlanScreen> self(this);
    const LessonsRepository db = *m_services.lessonsRepository;
    const int version = m_scheduleVersion.value_or(1);
    // The dialog receives copies of the lessons and the providers' lists as they are when it
    // opens.
    BulkEditLessonsDialog::Input input;
    try {
        // Strict: the dialog must offer the version's stored lessons, not an empty list after a failure.
        input.lessons = co_await db.fetchAllLessonsStrict(schoolId, version);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(this, QStringLiteral("فشل فتح التعديل الجماعي: ") + textdir::isolated(errorText(e)));
        co_return;
    }
    if (!self)
        co_return;
    input.schoolId = schoolId;
    input.teachers = m_services.teachers->teachers();
    input.subjects = m_services.subjects->subjects();
    input.classes = m_services.classes->classes();
    input.scheduleVersion = version;
    QPointer<BulkEditLessonsDialog> dialog = new BulkEditLessonsDialog(this, input, *m_services.lessonsRepository);
    dialog->open();
    // Waits until the dialog closes. The QPointer covers a dialog destroyed meanwhile, since
    // deleteLater is called only if it still exists.
    co_await dialogClosing(dialog.data());
    if (dialog)
        dialog->deleteLater();
}
