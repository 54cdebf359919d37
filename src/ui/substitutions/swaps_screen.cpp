#include "ui/substitutions/swaps_screen.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/substitutions_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_client.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/signin/auth_screen_common.h"
#include "ui/substitutions/record_tab.h"
#include "ui/widgets/branding_color.h"
#include "logic/substitutions/record_card_texts.h"
#include "ui/widgets/text_direction.h"
#include "ui/substitutions/record_tab_actions.h"
#include "ui/substitutions/add_swap_dialog.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/record_card_list.h"
#include "platform/dialog_closing.h"
#include "utils/log_categories.h"
#include "utils/substitution_labels.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

using recordtexts::classNamesById;
using recordtexts::idKey;
using textdir::isolated;
using textdir::ltr;

// The slot's teacher by name; `fallback` when the slot, its lesson's teacher_id or the teacher is missing.
QString slotTeacher(const Json& slot, const QList<Teacher>& teachers, const QString& fallback) {
    const std::optional<QString> id = json::textOf(json::member(json::member(slot, "lesson"), "teacher_id"));
    const Teacher* teacher = id ? recordtexts::teacherById(teachers, *id) : nullptr;
    return teacher ? teacher->name : fallback;
}

QString slotSubject(const Json& slot) {
    const std::optional<QString> name =
        json::textOf(json::member(json::member(json::member(slot, "lesson"), "subject"), "name"));
    return name.value_or(QStringLiteral("غير محدد"));
}

QString slotTime(const Json& slot, const QStringList& workDays) {
    using namespace substitutionlabels;
    return dayLabel(slotDayIndex(slot), workDays) + QStringLiteral(" - الحصة ") + QString::number(slotPeriodIndex(slot) + 1);
}

}  // namespace

SwapsScreen::SwapsScreen(QString schoolId, AppServices context, PrintRequest onPrintRequest, QWidget* parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _ctx(std::move(context)),
      _onPrintRequest(std::move(onPrintRequest)), _accent(defaultAccentColor()), _workDays(School::defaultWorkDays()) {
    _tab = buildRecordTabFrame(this, QStringLiteral("تبديل حصص"), QStringLiteral("swap_vert"), QStringLiteral("addSwap"),
                               _accent);
    RecordTabHooks hooks;
    hooks.rebuild = [this] { _rebuild(); };
    hooks.refreshCache = [this] { refreshCache(); };
    hooks.print = [this] { preparePrintData(); };
    hooks.add = [this] { _showAddSwapDialog(); };
    hooks.menu = [this](const QString& id, const QPoint& pos) { _showMenu(id, pos); };
    connectRecordTab(this, _tab, _ctx, hooks);
    followBrandingAccent(this, _ctx, _schoolId, _tab.addButton, &_accent);
    _rebuild();
    refreshCache();
    QTimer::singleShot(0, this, &SwapsScreen::_firstLoad);
}

void SwapsScreen::_firstLoad() {
    auto lists = [](QPointer<SwapsScreen> self) -> QCoro::Task<> {
        const QString school = self->_schoolId;
        QCoro::Task<bool> classes = ensureClassesLoaded(self.data(), self->_ctx, school);
        const bool classesRead = co_await classes;
        if (classesRead && self)
            self->_ctx.substitutions->fetchLessonSwaps(school);
    };
    loadWorkDays(this, _ctx, _schoolId, &_workDays, [this] {
        _tab.filter->setWorkDays(_workDays);
        _rebuild();
    });
    lists(QPointer<SwapsScreen>(this));
}

Json SwapsScreen::reportRow(const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot,
                            const QList<Teacher>& teachers, const QList<ClassModel>& classes,
                            const QStringList& workDays) {
    using namespace substitutionlabels;
    const QHash<QString, QString> names = classNamesById(classes);
    Json row = Json::object();
    const auto side = [&](const char* prefix, const Json& slot) {
        const std::string p(prefix);
        row[p + "_teacher_name"] = s(slotTeacher(slot, teachers, QStringLiteral("غير معروف")));
        row[p + "_day"] = s(dayLabel(slotDayIndex(slot), workDays));
        row[p + "_period"] = s(QString::number(slotPeriodIndex(slot) + 1));
        row[p + "_class_name"] = s(classNamesLine(slotClassIds(slot), names, ClassLine::Card));
        row[p + "_subject_name"] = s(slotSubject(slot));
    };
    side("first", firstSlot);
    side("second", secondSlot);
    row["date"] = s(recorddates::dayText(swap.swapDate));
    row["reason"] = s(swap.reason.value_or(QString()));
    row["status"] = s(statusReportText(swap.status));
    return row;
}

QCoro::Task<> SwapsScreen::refreshCache() {
    QPointer<SwapsScreen> self(this);
    QSet<QString> slotIds;
    for (const LessonSwap& swap : _ctx.substitutions->lessonSwaps())
        slotIds << idKey(swap.firstSlotId) << idKey(swap.secondSlotId);
    if (_cacheReady && slotIds == _cachedSlotIds) {
        emit cacheRefreshed();
        co_return;
    }
    const int generation = ++_cacheGeneration;
    const DatabaseService db(*_ctx.client);
    const QStringList slotList(slotIds.begin(), slotIds.end());
    const QHash<QString, Json> slotRows = co_await db.fetchSlotDetailsMany(slotList);
    if (!self || generation != _cacheGeneration)
        co_return;
    _slots = slotRows;
    _cachedSlotIds = slotIds;
    _cacheReady = true;
    _rebuild();
    emit cacheRefreshed();
}

void SwapsScreen::_rebuild() {
    if (_ctx.substitutions->isLoading()) {
        _tab.body->setCurrentIndex(0);
        return;
    }
    const std::optional<QDate> filter = _tab.filter->date();
    QList<LessonSwap> listed;
    for (const LessonSwap& swap : _ctx.substitutions->lessonSwaps())
        if (!filter || swap.swapDate.date() == *filter)
            listed.append(swap);
    if (listed.isEmpty()) {
        _tab.model->setCards({});
        _tab.emptyText->setText(QStringLiteral("⇅\nلا توجد حالات تبديل مسجلة"));
        _tab.body->setCurrentIndex(2);
        return;
    }
    if (!_cacheReady) {
        _tab.body->setCurrentIndex(0);
        return;
    }
    const QList<Teacher>& teachers = _ctx.teachers->teachers();
    const QHash<QString, QString> classes = classNamesById(_ctx.classes->classes());
    QList<RecordCard> cards;
    for (const LessonSwap& swap : listed) {
        using namespace substitutionlabels;
        const Json first = _slots.value(idKey(swap.firstSlotId), Json(nullptr));
        const Json second = _slots.value(idKey(swap.secondSlotId), Json(nullptr));
        const QString none = QStringLiteral("غير محدد");
        RecordCard card;
        card.id = swap.id;
        card.title = QStringLiteral("📅 ") + ltr(recorddates::dayText(swap.swapDate));
        // The first slot's box (blue tones) and the second's (orange tones), a swap sign between; each name
        // isolated, so that it stands at the reading start whatever script it is in.
        const auto side = [&](const Json& slot, const QColor& ground, const QColor& ink) {
            RecordCardBox box{{}, ground, ink};
            box.lines << QStringLiteral("👤 ") + isolated(slotTeacher(slot, teachers, none))
                      << QStringLiteral("📘 ") + isolated(slotSubject(slot)) << QStringLiteral("🕒 ") + slotTime(slot, _workDays)
                      << QStringLiteral("🏫 ") + classNamesLine(slotClassIds(slot), classes, ClassLine::Card);
            return box;
        };
        card.boxes = {side(first, QColor(0xE3, 0xF2, 0xFD), QColor(0x15, 0x65, 0xC0)),
                      side(second, QColor(0xFF, 0xF3, 0xE0), QColor(0xE6, 0x51, 0x00))};
        card.boxJoiner = QStringLiteral("⇄");
        card.bandAtLeft = true;
        if (swap.reason && !swap.reason->isEmpty())
            card.linesAfter << QStringLiteral("📝 ") + *swap.reason;
        const bool cancelled = swap.status == recordstatus::cancelled;
        card.statusText = (cancelled ? QStringLiteral("⊘ ") : QStringLiteral("✔ ")) + statusText(swap.status);
        card.statusColor = cancelled ? QColor(0x9E, 0x9E, 0x9E) : QColor(0x43, 0xA0, 0x47);
        card.avatarGlyph = QStringLiteral("⇅");
        cards.append(card);
    }
    _tab.model->setCards(cards);
    _tab.body->setCurrentIndex(1);
}

void SwapsScreen::_showMenu(const QString& id, const QPoint& pos) {
    // A swap is never confirmed: it can only be cancelled or deleted.
    const QString action = execRecordMenuOf(this, _ctx.substitutions->lessonSwaps(), id, false, pos);
    if (!action.isEmpty())
        cardAction(id, action);
}

QCoro::Task<> SwapsScreen::cardAction(QString swapId, QString action) {
    const std::optional<LessonSwap> swap = recordById(_ctx.substitutions->lessonSwaps(), swapId);
    if (!swap)
        co_return;
    SubstitutionsProvider* provider = _ctx.substitutions;
    RecordCardActions actions;
    actions.canConfirm = false;
    actions.deleteQuestion = QStringLiteral("هل أنت متأكد من حذف هذا التبديل؟");
    actions.setStatus = [provider, held = *swap](const QString& status) {
        return provider->updateLessonSwap(held.copyWith(std::nullopt, status));
    };
    actions.remove = [provider, swapId] { return provider->deleteLessonSwap(swapId); };
    co_await runRecordCardAction(this, _tab.model, swapId, action, actions);
}

QCoro::Task<> SwapsScreen::_showAddSwapDialog() {
    QPointer<SwapsScreen> self(this);
    try {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> date =
            co_await DatePickerDialog::pick(this, today, today.addDays(-30), today.addDays(365), _workDays);
        if (!self || !date)
            co_return;
        if (const std::optional<QString> warning = AddSwapDialog::nonWorkDayMessage(*date, _workDays)) {
            MessageBar::missingInput(this, *warning);
            co_return;
        }
        const int day = *substitutionlabels::dayIndexOfDate(*date, _workDays);
        ScheduleSlotRows slotRows;
        {
            BusyScope busy(this);
            const DatabaseService db(*_ctx.client);
            slotRows = co_await db.fetchAllScheduleSlots(_schoolId);
            if (self && _ctx.teachers->teachers().isEmpty())
                co_await _ctx.teachers->fetchTeachers(_schoolId);
            if (self && _ctx.classes->classes().isEmpty())
                co_await _ctx.classes->fetchClasses(_schoolId);
        }
        if (!self)
            co_return;
        if (slotRows.isEmpty()) {
            MessageBar::info(this, QStringLiteral("لا توجد حصص في الجدول"));
            co_return;
        }
        QHash<QString, QString> teacherNames;
        for (const Teacher& t : _ctx.teachers->teachers())
            if (!teacherNames.contains(t.id))
                teacherNames.insert(t.id, t.name);
        QPointer<AddSwapDialog> dialog = new AddSwapDialog(this, *date, day, slotRows, _workDays, teacherNames,
                                                           classNamesById(_ctx.classes->classes()), _accent);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        const std::optional<int> result = co_await dialogClosing(dialog.data());
        if (!self || !dialog)
            co_return;
        dialog->deleteLater();
        const std::optional<Json> first = dialog->firstChoice();
        const std::optional<Json> second = dialog->secondChoice();
        if (result != QDialog::Accepted || !first || !second)
            co_return;
        LessonSwap swap;
        swap.schoolId = _schoolId;
        swap.firstSlotId = json::textOf(json::member(*first, "id")).value_or(QString());
        swap.secondSlotId = json::textOf(json::member(*second, "id")).value_or(QString());
        swap.swapDate = QDateTime(*date, QTime(0, 0));
        const QString reason = dialog->reasonText();
        if (!reason.isEmpty())
            swap.reason = reason;
        swap.status = recordstatus::confirmed;
        co_await saveSwap(swap);
    } catch (const std::exception& e) {
        // A failed step is never silent: the user is told what failed.
        if (self)
            MessageBar::failure(this, QStringLiteral("❌ ") + errorText(e));
    }
}

QCoro::Task<> SwapsScreen::saveSwap(LessonSwap swap) {
    SubstitutionsProvider* provider = _ctx.substitutions;
    const QString school = _schoolId;
    const std::function<QCoro::Task<bool>()> add = [provider, swap] { return provider->addLessonSwap(swap); };
    const std::function<QCoro::Task<>()> reload = [provider, school] { return provider->fetchLessonSwaps(school); };
    co_await storeNewRecord(this, _tab.addButton, add, reload, QStringLiteral("❌ فشل إضافة التبديل"),
                            QStringLiteral("✅ تم إضافة التبديل بنجاح"));
}

QCoro::Task<> SwapsScreen::preparePrintData() {
    QPointer<SwapsScreen> self(this);
    QByteArray document;
    try {
        const School school = co_await loadReportBasics(_ctx, _schoolId);
        if (!self)
            co_return;
        const DatabaseService db(*_ctx.client);
        co_await _ctx.substitutions->fetchLessonSwaps(_schoolId);
        if (!self)
            co_return;
        const QDate printDate = _tab.filter->date().value_or(QDate::currentDate());
        const QString printDay = printDate.toString(Qt::ISODate);
        QList<LessonSwap> reported;
        QStringList slotIds;
        for (const LessonSwap& swap : _ctx.substitutions->lessonSwaps()) {
            if (recorddates::dayText(swap.swapDate) != printDay)
                continue;
            reported.append(swap);
            slotIds << swap.firstSlotId << swap.secondSlotId;
        }
        // Both slots of every reported swap in one batched read.
        const QHash<QString, Json> slotRows = co_await db.fetchSlotDetailsMany(slotIds);
        if (!self)
            co_return;
        Json rows = Json::array();
        for (const LessonSwap& swap : reported)
            rows.push_back(reportRow(swap, slotRows.value(idKey(swap.firstSlotId), Json(nullptr)),
                                     slotRows.value(idKey(swap.secondSlotId), Json(nullptr)), _ctx.teachers->teachers(),
                                     _ctx.classes->classes(), _workDays));
        qCDebug(lcSubstitution).noquote() << "========== بيانات الطباعة - حصص التبديل ==========";
        qCDebug(lcSubstitution).noquote() << school.name << printDay << rows.size();
        qCDebug(lcSubstitution).noquote() << QString::fromUtf8(json::dump(rows));
        document = ReportSender::reportDocument(school, printDate, QStringLiteral("swaps"), rows);
    } catch (const std::exception& e) {
        if (self)
            ReportSender::showPreparationFailure(this, errorText(e));
        co_return;
    }
    const QString kind = QStringLiteral("swaps");
    co_await sendTabReport(this, _tab.printButton, _ctx, _schoolId, kind, document, _onPrintRequest);
}
