#include "ui/asc/asc_import_screen.h"

#include "ui/widgets/divider_line.h"
#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"
#include "data/services/school_repository.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/classrooms_provider.h"
#include "logic/providers/lessons_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/busy_dialog.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"
#include "utils/arabic_count.h"
#include "utils/log_categories.h"
#include "utils/teacher_pin_hash.h"
#include "utils/week_days.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <exception>

namespace {

// A wrapped text that shows whole while it fits and scrolls inside its own area past `cap` (or past the room
// the layout leaves it): a long result asks for no more of the window than that. It shows and hides with
// its label.
class ScrollingText : public QScrollArea {
public:
    ScrollingText(QLabel* label, int cap, QWidget* parent = nullptr) : QScrollArea(parent), m_label(label), m_cap(cap) {
        setObjectName(label->objectName() + QStringLiteral("Scroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // setWidget shows the label: a label hidden until it has a text stays hidden.
        const bool hidden = label->testAttribute(Qt::WA_WState_ExplicitShowHide) && label->isHidden();
        setWidget(label);
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        label->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        label->setContentsMargins(6, 0, 6, 0);  // clear of the scroll bar beside it
        label->setVisible(!hidden);
        label->installEventFilter(this);
        setVisible(!hidden);
    }
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), std::min(textHeight(), m_cap)}; }
    // A few lines at least, so that a squeezed area still reads as text.
    QSize minimumSizeHint() const override {
        return {QScrollArea::minimumSizeHint().width(), std::min(textHeight(), 4 * fontMetrics().lineSpacing())};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_label) {
            if (event->type() == QEvent::ShowToParent)
                setVisible(true);
            else if (event->type() == QEvent::HideToParent)
                setVisible(false);
        }
        return QScrollArea::eventFilter(watched, event);
    }
    // A new text or width: a new height to ask for.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::viewportEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (sizeHint().height() != height())
            updateGeometry();
    }

private:
    int textHeight() const {
        const int width = std::max(viewport()->width(), 1);
        return m_label->heightForWidth(width) + frameWidth() * 2;
    }

    QLabel* m_label;
    int m_cap;
};

// The name the file gives the record of this id; the id itself where the record is missing or unnamed.
template <typename Records>
QString nameIn(const Records& records, const QString& id) {
    for (const auto& r : records)
        if (r.id == id)
            return r.name.isEmpty() ? id : r.name;
    return id;
}


// The reading failure as the banner shows it: the Arabic message in a right-to-left line, with what
// came from the file or the XML reader isolated so that its Latin words keep their order.
QString failureText(const std::exception& e) {
    const QChar rtlMark(0x200F);
    if (const auto* parse = dynamic_cast<const AscTimetableParseException*>(&e))
        return rtlMark + parse->lead() + (parse->detail().isEmpty() ? QString() : textdir::isolated(parse->detail()));
    return rtlMark + QStringLiteral("تعذّرت قراءة الملف: ") + textdir::isolated(errorText(e));
}

// A name in a message, quoted and isolated.
QString quoted(const QString& name) { return QStringLiteral("«") + textdir::isolated(name) + QStringLiteral("»"); }

// The first few of `names`, quoted, and how many more there are.
QString namedFew(const QStringList& names, int shown = 5) {
    QStringList out;
    for (int i = 0; i < names.size() && i < shown; ++i)
        out << names.at(i);
    QString text = out.join(QStringLiteral("، "));
    if (names.size() > shown)
        text += QStringLiteral(" و") + QString::number(names.size() - shown) + QStringLiteral(" غيرها");
    return text;
}

// The line that says what the backend refused: "تعذّر حفظ 2 فصل: «أ» (السبب)، «ب» (السبب)"; `counted` is the
// number with its noun.
QString refusedLine(const QString& counted, const QStringList& named) {
    return QStringLiteral("\nتعذّر حفظ ") + counted + QStringLiteral(": ") + namedFew(named);
}

// The timetable import's result: the slots written; what stopped it, if anything, and that pressing again
// goes on; the cards left out and why; the blocks refused; the lessons left incomplete.
QString cardImportText(const AscCardImport& r, int periodsCount, const std::function<QString(int)>& cardLabel,
                       const std::function<QString(const QString&)>& lessonLabel,
                       const std::function<QString(const QString&)>& holderLabel) {
    QString text;
    if (r.stoppedBy) {
        // Cards whose answer and the read after it were lost are neither stored nor not sent: unknown.
        text = QStringLiteral("توقف استيراد مواضع الجدول بعد حفظ ") + QString::number(r.written) +
               QStringLiteral(" فتحة: ") + textdir::isolated(*r.stoppedBy);
        if (r.unknown)
            text += QStringLiteral("\nلم يُعرف إن حُفظت ") + QString::number(r.unknown) + QStringLiteral(" بطاقة");
        if (r.notSent || !r.unknown)
            text += QStringLiteral("\nلم تُرسل ") + QString::number(r.notSent) + QStringLiteral(" بطاقة");
        text += QStringLiteral("؛ اضغط «استيراد الكل» مرة أخرى لمتابعة الباقي.");
    } else {
        text = QStringLiteral("تم استيراد مواضع الجدول (") + QString::number(r.written) + QStringLiteral(" فتحة");
        if (r.importedBefore)
            text += QStringLiteral("، وسبق استيراد ") + QString::number(r.importedBefore);
        text += QLatin1Char(')');
    }
    if (r.leftOut()) {
        QStringList reasons;
        const auto reason = [&reasons](int count, const QString& why) {
            if (count)
                reasons << QString::number(count) + QLatin1Char(' ') + why;
        };
        reason(r.outsidePeriods, QStringLiteral("في حصص خارج عدد الحصص اليومية (") + QString::number(periodsCount) +
                                     QLatin1Char(')'));
        reason(r.repeated, QStringLiteral("مكررة في الملف"));
        reason(r.alreadyPlaced, QStringLiteral("موجودة في الجدول مسبقاً"));
        reason(r.otherWeek, QStringLiteral("من أسبوع آخر (الجدول بأسابيع متناوبة)"));
        reason(r.beyondWeekly, QStringLiteral("تزيد على حصص الدرس الأسبوعية"));
        reason(r.moved, QStringLiteral("نُقلت في الملف؛ بقيت حيث حُفظت"));
        reason(r.cellTaken, QStringLiteral("في خانات يشغل معلمها أو فصلها أو قاعتها درس آخر"));
        reason(r.withoutLesson, QStringLiteral("لم يُستورد سطر خطتها"));
        reason(r.outsideDays, QStringLiteral("خارج أيام الدوام"));
        text += QStringLiteral("\nلم تُستورد ") + QString::number(r.leftOut()) + QStringLiteral(" بطاقة: ") +
                reasons.join(QStringLiteral("، "));
    }
    // Each card left out beside the stored timetable, with what holds its cell.
    for (const AscCardLeftOut& card : r.named) {
        QString why;
        switch (card.why) {
        case AscCardLeftOut::Why::Moved:
            why = QStringLiteral("نُقلت في الملف؛ بقيت حيث حُفظت");
            break;
        case AscCardLeftOut::Why::OverCount:
            why = QStringLiteral("تزيد على حصص الدرس الأسبوعية");
            break;
        case AscCardLeftOut::Why::Teacher:
            why = QStringLiteral("معلمها في هذه الحصة في ") + holderLabel(card.heldBy);
            break;
        case AscCardLeftOut::Why::Class:
            why = QStringLiteral("فصلها في هذه الحصة في ") + holderLabel(card.heldBy);
            break;
        case AscCardLeftOut::Why::Room:
            why = QStringLiteral("قاعتها ممتلئة في هذه الحصة بـ ") + holderLabel(card.heldBy);
            break;
        }
        text += QStringLiteral("\n• ") + cardLabel(card.index) + QStringLiteral(": ") + why;
    }
    if (!r.incompleteLessons.isEmpty()) {
        QStringList names;
        for (const QString& lesson : r.incompleteLessons)
            names << quoted(lessonLabel(lesson));
        text += QStringLiteral("\nدروس لم تكتمل (تُركت كتلتها كاملة لأنها تتجاوز الحصص اليومية): ") + namedFew(names);
    }
    if (r.refused) {
        QStringList named;
        for (const AscItemFailure& f : r.failures)
            named << cardLabel(f.index) + QStringLiteral(" (") + textdir::isolated(f.reason) + QLatin1Char(')');
        text += refusedLine(QString::number(r.refused) + QStringLiteral(" بطاقة"), named);
    }
    return text;
}

// The plan lines a whole-tab import did not write, by reason: the second line of its message, as the
// timetable tab names the cards it left out.
class PlanLinesLeftOut {
public:
    void add(AscLessonGap gap) { ++m_count[size_t(gap)]; }
    int total() const {
        int n = 0;
        for (const int c : m_count)
            n += c;
        return n;
    }
    QString text() const {
        if (!total())
            return {};
        QStringList reasons;
        const auto reason = [&](AscLessonGap gap, const QString& why) {
            if (const int n = m_count[size_t(gap)])
                reasons << QString::number(n) + QLatin1Char(' ') + why;
        };
        reason(AscLessonGap::NoSubjectInFile, QStringLiteral("بلا مادة في الملف"));
        reason(AscLessonGap::SubjectNotImported, QStringLiteral("لم تُستورد مادتها"));
        reason(AscLessonGap::NoClassesInFile, QStringLiteral("بلا فصل في الملف"));
        reason(AscLessonGap::ClassesNotImported, QStringLiteral("لم تُستورد فصولها"));
        return QStringLiteral("\nلم تُستورد ") + arabiccount::count(total(), arabiccount::planLine()) +
               QStringLiteral(": ") + reasons.join(QStringLiteral("، "));
    }

private:
    std::array<int, 5> m_count{};  // by AscLessonGap
};

// What a row's note says (AscRowNote), the file's and the school's names isolated.
QString noteText(const AscRowNote& note) {
    switch (note.kind) {
    case AscRowNote::Kind::MergedInFile:
        return QStringLiteral("دُمج بالاسم مع عنصر سابق من الملف: ") + quoted(note.name);
    case AscRowNote::Kind::LinkedByName:
        return QStringLiteral("رُبط بالاسم بما في المدرسة: ") + quoted(note.name);
    case AscRowNote::Kind::KeptApart:
        return QStringLiteral("في الملف فصل آخر بالاسم نفسه؛ حُفظ فصلاً مستقلاً");
    case AscRowNote::Kind::Renamed:
        return QStringLiteral("اسمه في الملف ") + quoted(note.name) + QStringLiteral(" والمحفوظ ") +
               quoted(note.storedName) + QStringLiteral("؛ بقي المحفوظ");
    case AscRowNote::Kind::LineChanged:
        return QStringLiteral("تغيّر في الملف منذ استيراده: ") + note.changed.join(QStringLiteral("، ")) +
               QStringLiteral("؛ بقي السطر المحفوظ كما هو");
    }
    return {};
}

// The notes of an item (how it was linked, what the file changed since) as its row shows them.
QString rowNote(const AscIdMaps& maps, const QString& kind, const QString& exportId) {
    const QString key = kind + QLatin1Char('|') + exportId;
    QStringList parts;
    for (const QHash<QString, AscRowNote>* which : {&maps.notes, &maps.changes})
        if (const auto it = which->constFind(key); it != which->cend())
            parts << noteText(*it);
    return parts.join(QStringLiteral(" — "));
}

// As plain text: a bold label may hold a text of the file (its version), which is outside input.
QLabel* boldLabel(const QString& text, int extraPoints = 0) {
    QLabel* label = textdir::plainLabel(text);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + extraPoints);
    label->setFont(f);
    return label;
}

// One box of the summary strip: the count above the label.
QWidget* statChip(const QString& icon, const QString& label, qsizetype count, const QColor& accent) {
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("statChip"));
    chip->setStyleSheet(QStringLiteral("#statChip { background: white; border: 1px solid %1; border-radius: 12px; }")
                            .arg(accent.name()));
    chip->setMinimumWidth(110);
    auto* row = new QHBoxLayout(chip);
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(theme::icon(icon, accent, 26).pixmap(26, 26));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* number = boldLabel(QString::number(count), 4);
    number->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
    texts->addWidget(number);
    texts->addWidget(new QLabel(label));
    row->addWidget(iconLabel);
    row->addLayout(texts);
    return chip;
}

// "4.0", "1.5": at least one digit after the point.
QString weeklyText(double value) {
    QString text = QString::number(value, 'g', 12);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// What the reader left out of the file and why, and the items it read with bytes the file's encoding does
// not have: the first few of each, named as their tabs name them, with the line of the file.
QString readProblemsText(const AscTimetableData& d) {
    using Kind = AscReadProblem::Kind;
    constexpr int shown = 8;
    // A plan line by its subject and classes; by its id where the file gives neither (a card whose line
    // is missing).
    const auto line = [&d](const AscLesson& lesson) {
        return lesson.subjectId.isEmpty() && lesson.classIds.isEmpty()
                   ? quoted(lesson.id)
                   : QStringLiteral("«") + AscImportScreen::_lessonShortLabel(lesson, d) + QStringLiteral("»");
    };
    const auto what = [&](const AscReadProblem& p) {
        QString text;
        if (p.element == QLatin1String("lesson"))
            text = QStringLiteral("سطر الخطة ") + line(p.lesson);
        else if (p.element == QLatin1String("card"))
            text = p.lesson.id.isEmpty() ? QStringLiteral("بطاقة") : QStringLiteral("بطاقة ") + line(p.lesson);
        else {
            const QString kind = p.element == QLatin1String("subject") ? QStringLiteral("المادة")
                                 : p.element == QLatin1String("teacher") ? QStringLiteral("المعلم")
                                 : p.element == QLatin1String("class")   ? QStringLiteral("الفصل")
                                                                         : QStringLiteral("القاعة");
            text = kind + QLatin1Char(' ') + quoted(p.name.isEmpty() ? QStringLiteral("(بدون اسم)") : p.name);
        }
        return text + QStringLiteral(" (السطر ") + QString::number(p.line) + QLatin1Char(')');
    };
    const auto why = [](const AscReadProblem& p) {
        const QString value = quoted(p.value) + QStringLiteral(" في ") + textdir::isolated(p.attribute);
        switch (p.kind) {
        case Kind::NotANumber:
            return value + QStringLiteral(" ليس عدداً");
        case Kind::OutOfRange:
            return value + QStringLiteral(" ليس بين ") + QString::number(p.low) + QStringLiteral(" و") +
                   QString::number(p.high) +
                   (p.attribute == QLatin1String("periodsperweek") ? QStringLiteral(" (حصص أسبوع الملف)")
                                                                   : QStringLiteral(" (حصص يوم الملف)"));
        case Kind::DaysNotOne:
            return value + QStringLiteral(" لا يحدد يوماً واحداً");
        case Kind::RepeatedId:
            return QStringLiteral("معرّفه ") + quoted(p.id) + QStringLiteral(" لعنصر قبله من نوعه، وأُخذ الأول");
        case Kind::NotGiven:
            return QStringLiteral("لا تذكر ") + textdir::isolated(p.attribute) + QStringLiteral(" فلا موضع لها");
        case Kind::TooManyIds: {
            using arabiccount::Noun;
            static const Noun id{QStringLiteral("معرّف واحد"), QStringLiteral("معرّفان"), QStringLiteral("معرّفين"),
                                 QStringLiteral("معرّفات"), QStringLiteral("معرّف")};
            static const Noun aClass{QStringLiteral("فصل واحد"), QStringLiteral("فصلان"), QStringLiteral("فصلين"),
                                     QStringLiteral("فصول"), QStringLiteral("فصل")};
            static const Noun teacher{QStringLiteral("معلم واحد"), QStringLiteral("معلمان"), QStringLiteral("معلمين"),
                                      QStringLiteral("معلمين"), QStringLiteral("معلم")};
            static const Noun room{QStringLiteral("قاعة واحدة"), QStringLiteral("قاعتان"), QStringLiteral("قاعتين"),
                                   QStringLiteral("قاعات"), QStringLiteral("قاعة")};
            const Noun& kind = p.attribute == QLatin1String("classids")     ? aClass
                               : p.attribute == QLatin1String("teacherids") ? teacher
                                                                            : room;
            const long long items = static_cast<long long>(p.high);
            return textdir::isolated(p.attribute) + QStringLiteral(" يذكر ") +
                   arabiccount::count(p.value.toLongLong(), id, arabiccount::Case::Object) +
                   (items == 0 ? QStringLiteral("، ولا ") + kind.many + QStringLiteral(" في الملف")
                               : QStringLiteral("، وفي الملف ") + arabiccount::count(items, kind) + QStringLiteral(" فقط"));
        }
        case Kind::InvalidBytes:
            break;
        }
        return QString();
    };
    const auto listed = [&](const QList<const AscReadProblem*>& problems, bool withWhy) {
        QString text;
        for (int i = 0; i < problems.size() && i < shown; ++i)
            text += QStringLiteral("\n• ") + what(*problems.at(i)) +
                    (withWhy ? QStringLiteral(": ") + why(*problems.at(i)) : QString());
        if (problems.size() > shown)
            text += QStringLiteral("\n• و") + QString::number(problems.size() - shown) + QStringLiteral(" غيرها");
        return text;
    };
    QList<const AscReadProblem*> leftOut;
    QList<const AscReadProblem*> invalid;
    for (const AscReadProblem& p : d.problems)
        (p.leftOut() ? leftOut : invalid) << &p;
    QStringList parts;
    if (!leftOut.isEmpty())
        parts << QStringLiteral("لم يُؤخذ من الملف ") + arabiccount::count(leftOut.size(), arabiccount::item()) +
                     QStringLiteral(" لقيم لا تُقرأ كما يكتبها aSc؛ صحّحها في aSc وصدّر الملف من جديد:") +
                     listed(leftOut, true);
    if (!d.invalidBytesIn.isEmpty())
        parts << QStringLiteral("في الملف بايتات غير صالحة في ترميز ") + textdir::isolated(d.invalidBytesIn) +
                     QStringLiteral("، قُرئت كل منها «\uFFFD»") +
                     (invalid.isEmpty() ? QStringLiteral(" خارج العناصر المقروءة")
                                        : QStringLiteral(" في:") + listed(invalid, false));
    return parts.join(QStringLiteral("\n"));
}

}  // namespace

// --- Screen

AscImportScreen::AscImportScreen(const QString& schoolId, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_schoolId(schoolId), m_s(inputs) {
    setObjectName(QStringLiteral("ascImportScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    column->addWidget(boldLabel(QStringLiteral("استيراد من aSc"), 5));

    // The upload area.
    auto* upload = new QFrame;
    upload->setObjectName(QStringLiteral("ascUpload"));
    upload->setStyleSheet(QStringLiteral("#ascUpload { background: white; border: 1px dashed %1; border-radius: 12px; }")
                              .arg(theme::css(theme::colors::dropBorder())));
    auto* uploadColumn = new QVBoxLayout(upload);
    uploadColumn->addWidget(boldLabel(QStringLiteral("ملف XML من aSc Timetables"), 1));
    auto* hint = new QLabel(QStringLiteral("الترميز الموصى به: Windows-1256 أو UTF-8"));
    hint->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    uploadColumn->addWidget(hint);
    auto* uploadRow = new QHBoxLayout;
    m_pickButton = new QPushButton(theme::icon(QStringLiteral("upload_file"), Qt::white, 20), QStringLiteral("اختيار ملف XML"));
    m_pickButton->setObjectName(QStringLiteral("ascPickFile"));
    m_pickButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 16px; text-align: center; }"
                                               "QPushButton:disabled { background: %2; }")
                                    .arg(theme::primary().name(), theme::css(theme::colors::disabledFill())));
    connect(m_pickButton, &QPushButton::clicked, this, [this] { _pickFile(); });
    m_fileLabel = textdir::plainLabel(QString());  // the chosen file's name, as it stands
    m_fileLabel->setObjectName(QStringLiteral("ascFileName"));
    headings::alignToStart(m_fileLabel);
    m_pickButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    uploadRow->addWidget(m_pickButton);
    uploadRow->addWidget(m_fileLabel, 1);
    uploadRow->addStretch();
    uploadColumn->addLayout(uploadRow);
    column->addWidget(upload);

    // The school's lists could not be read: imports wait for a successful read.
    m_lookupBanner = new QFrame;
    m_lookupBanner->setObjectName(QStringLiteral("ascLookupBanner"));
    m_lookupBanner->setStyleSheet(theme::styles::failureBanner(QStringLiteral("#ascLookupBanner")));
    auto* lookupRow = new QHBoxLayout(m_lookupBanner);
    m_lookupText = textdir::plainLabel(QString());
    m_lookupText->setWordWrap(true);
    m_lookupText->setStyleSheet(theme::styles::textIn(theme::colors::failureInk()));
    auto* retry = new QPushButton(QStringLiteral("إعادة المحاولة"));
    retry->setObjectName(QStringLiteral("ascLookupRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { _loadLookups(); });
    lookupRow->addWidget(m_lookupText, 1);
    lookupRow->addWidget(retry);
    column->addWidget(m_lookupBanner);

    m_errorBanner = new QFrame;
    m_errorBanner->setObjectName(QStringLiteral("ascErrorBanner"));
    m_errorBanner->setStyleSheet(theme::styles::failureBanner(QStringLiteral("#ascErrorBanner")));
    auto* errorRow = new QHBoxLayout(m_errorBanner);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(theme::icon(QStringLiteral("error"), theme::colors::failureInk(), 24).pixmap(24, 24));
    errorIcon->setAlignment(Qt::AlignTop);
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("ascErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setStyleSheet(theme::styles::textIn(theme::colors::failureInk()));
    errorRow->addWidget(errorIcon);
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorBanner);

    m_readNotes = new QLabel;
    m_readNotes->setObjectName(QStringLiteral("ascReadNotes"));
    m_readNotes->setWordWrap(true);
    m_readNotes->setTextFormat(Qt::PlainText);
    m_readNotes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_readNotes->setStyleSheet(theme::styles::textIn(theme::colors::warning()));
    column->addWidget(new ScrollingText(m_readNotes, 160));

    auto* chipsScroll = new QScrollArea;
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFixedHeight(86);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips = new QWidget;
    new QHBoxLayout(m_chips);
    chipsScroll->setWidget(m_chips);
    column->addWidget(chipsScroll);
    m_chips->setProperty("scroll", QVariant::fromValue<QObject*>(chipsScroll));

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("ascTabs"));
    m_tabs->setUsesScrollButtons(true);
    for (int i = 0; i < 5; ++i) {
        m_models << new AscItemsModel(this);
        m_delegates << new AscItemDelegate(this);
    }
    m_tabs->addTab(listPage(ClassesTab, QStringLiteral("أسماء الفصول")), QStringLiteral("الفصول"));
    m_tabs->addTab(listPage(SubjectsTab, QStringLiteral("المواد الدراسية")), QStringLiteral("المواد"));
    m_tabs->addTab(listPage(TeachersTab, QStringLiteral("المعلمون")), QStringLiteral("المعلمون"));
    m_tabs->addTab(listPage(ClassroomsTab, QStringLiteral("القاعات")), QStringLiteral("القاعات"));
    m_tabs->addTab(listPage(PlanTab, QStringLiteral("الخطة الدراسية")), QStringLiteral("الخطة"));

    // The timetable tab.
    {
        auto* page = new QWidget;
        auto* pageColumn = new QVBoxLayout(page);
        auto* head = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(boldLabel(QStringLiteral("الجدول العام"), 1));
        auto* summary = new QLabel;
        m_summaries << summary;
        texts->addWidget(summary);
        head->addLayout(texts, 1);
        QPushButton* all = importAllButton(QStringLiteral("ascImportAll_schedule"));
        connect(all, &QPushButton::clicked, this, [this] { _importAllSlots(); });
        m_importButtons << all;
        head->addWidget(all, 0, Qt::AlignTop);
        pageColumn->addLayout(head);
        // Every card the import left out is named here: the list takes the tab's room and scrolls in it.
        auto* result = new ScrollingText(resultLabel(ScheduleTab), QWIDGETSIZE_MAX);
        result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        pageColumn->addWidget(result, 1);
        m_scheduleTip = new QLabel(QStringLiteral("يُفضّل إكمال استيراد التبويبات السابقة أولاً حتى تُربط المواضع بالدروس الصحيحة."));
        m_scheduleTip->setObjectName(QStringLiteral("ascScheduleTip"));
        m_scheduleTip->setWordWrap(true);
        m_scheduleTip->setStyleSheet(theme::styles::textIn(theme::colors::warning()));
        pageColumn->addWidget(m_scheduleTip);
        pageColumn->addStretch();
        m_scheduleLine = boldLabel(QString(), 1);
        m_scheduleLine->setAlignment(Qt::AlignCenter);
        pageColumn->addWidget(m_scheduleLine);
        auto* slotsButton = new QPushButton(QStringLiteral("استيراد كل مواضع الجدول"));
        slotsButton->setObjectName(QStringLiteral("ascImportSlots"));
        slotsButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; padding: 10px 24px; }"
                                                  "QPushButton:disabled { background: %2; }")
                                       .arg(theme::primary().name(), theme::css(theme::colors::disabledFill())));
        connect(slotsButton, &QPushButton::clicked, this, [this] { _importAllSlots(); });
        m_importButtons << slotsButton;
        auto* centre = new QHBoxLayout;
        centre->addStretch();
        centre->addWidget(slotsButton);
        centre->addStretch();
        pageColumn->addLayout(centre);
        pageColumn->addStretch();
        m_tabs->addTab(page, QStringLiteral("الجدول"));
    }
    // The read-only "المزيد" tab, filled by rebuild().
    {
        auto* page = new QWidget;
        auto* pageColumn = new QVBoxLayout(page);
        m_metaCard = new QFrame;
        m_metaCard->setObjectName(QStringLiteral("ascMetaCard"));
        m_metaCard->setStyleSheet(theme::styles::card(QStringLiteral("#ascMetaCard")));
        new QVBoxLayout(m_metaCard);
        pageColumn->addWidget(m_metaCard);
        auto* note = new QLabel(QStringLiteral("مجموعات aSc لا تُستورد كفصول منفصلة في Tavro حالياً؛ الخطة تُربط بالفصل كما في الملف عند توفر معرف الفصل."));
        note->setWordWrap(true);
        note->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
        pageColumn->addWidget(note);
        pageColumn->addStretch();
        m_tabs->addTab(page, QStringLiteral("المزيد"));
    }
    column->addWidget(m_tabs, 1);

    m_emptyHint = new QLabel(QStringLiteral("لم يُحمَّل ملف بعد\nبعد اختيار ملف XML صالح سيظهر ملخص البيانات والتبويبات أدناه."));
    m_emptyHint->setObjectName(QStringLiteral("ascEmptyHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    column->addWidget(m_emptyHint, 1);

    // The busy layer over everything.
    m_busyLayer = new BusyOverlay(this, QStringLiteral("جاري المعالجة…"));
    m_busyLayer->setObjectName(QStringLiteral("ascBusyLayer"));

    rebuild();
    QTimer::singleShot(0, this, [this] {
        _loadSchool();
        _loadLookups();
    });
}

// Where a tab's last import result stays, under its header.
QLabel* AscImportScreen::resultLabel(Tab tab) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("ascResult_%1").arg(int(tab)));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setVisible(false);
    while (m_results.size() <= tab)
        m_results << nullptr;
    m_results[tab] = label;
    return label;
}

QString AscImportScreen::resultText(Tab tab) const {
    return tab < m_results.size() && m_results[tab] ? m_results[tab]->text() : QString();
}

void AscImportScreen::showResult(Tab tab, const QString& text, MessageTone tone) {
    if (QLabel* label = m_results.value(tab)) {
        const QColor ink = tone == MessageTone::Failure        ? theme::colors::failureInk()
                           : tone == MessageTone::MissingInput ? theme::colors::warning()
                                                               : theme::colors::success();
        label->setStyleSheet(theme::styles::textIn(ink));
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
    if (text.isEmpty())
        return;
    // The bar says the head of a long result (hundreds of cards named): the whole of it is in the tab,
    // where it scrolls.
    constexpr qsizetype barLines = 4;
    QString said = text;
    if (const QStringList lines = text.split(QLatin1Char('\n')); lines.size() > barLines) {
        said = lines.first(barLines - 1).join(QLatin1Char('\n')) + QStringLiteral("\n… و") +
               arabiccount::count(lines.size() - (barLines - 1), arabiccount::line()) +
               QStringLiteral(" غيرها في التبويب");
    }
    if (tone == MessageTone::Success)
        MessageBar::success(this, said);
    else if (tone == MessageTone::MissingInput)
        MessageBar::missingInput(this, said, 10000);
    else
        MessageBar::failure(this, said, 10000);
}

// The header button of a tab, filled in the primary colour (grey only while disabled).
QPushButton* AscImportScreen::importAllButton(const QString& objectName) {
    auto* all = new QPushButton(QStringLiteral("استيراد الكل"));
    all->setObjectName(objectName);
    all->setCursor(Qt::PointingHandCursor);
    all->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 16px; text-align: center; }"
                                      "QPushButton:disabled { background: %2; }")
                           .arg(theme::primary().name(), theme::css(theme::colors::disabledFill())));
    return all;
}

QWidget* AscImportScreen::listPage(Tab tab, const QString& title) {
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->addWidget(boldLabel(title, 1));
    auto* summary = new QLabel;
    summary->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    m_summaries << summary;
    texts->addWidget(summary);
    head->addLayout(texts, 1);
    QPushButton* all = importAllButton(QStringLiteral("ascImportAll_%1").arg(int(tab)));
    connect(all, &QPushButton::clicked, this, [this, tab] { importAll(tab); });
    m_importButtons << all;
    head->addWidget(all, 0, Qt::AlignTop);
    pageColumn->addLayout(head);
    pageColumn->addWidget(new ScrollingText(resultLabel(tab), 200));
    if (tab == PlanTab) {
        m_linesNotInFile = new QLabel;
        m_linesNotInFile->setObjectName(QStringLiteral("ascLinesNotInFile"));
        m_linesNotInFile->setWordWrap(true);
        m_linesNotInFile->setTextFormat(Qt::PlainText);
        m_linesNotInFile->setStyleSheet(theme::styles::textIn(theme::colors::warning()));
        m_linesNotInFile->setVisible(false);
        pageColumn->addWidget(new ScrollingText(m_linesNotInFile, 160));
    }
    auto* list = new QListView;
    list->setObjectName(QStringLiteral("ascList_%1").arg(int(tab)));
    list->setModel(m_models[tab]);
    list->setItemDelegate(m_delegates[tab]);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The rows take the list's width (their texts are cut to it): nothing to scroll sideways.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setResizeMode(QListView::Adjust);
    connect(m_delegates[tab], &AscItemDelegate::importRequested, this, [this, tab](int row) { importItem(tab, row); });
    pageColumn->addWidget(list, 1);
    if (tab == ClassroomsTab) {
        m_classroomOnly << all << list;
        m_noClassrooms = new QLabel(QStringLiteral("لا توجد قاعات"));
        m_noClassrooms->setAlignment(Qt::AlignCenter);
        pageColumn->addWidget(m_noClassrooms, 1);
    }
    return page;
}

AscItemsModel* AscImportScreen::model(Tab tab) const { return tab < m_models.size() ? m_models[tab] : nullptr; }

QString AscImportScreen::_lessonTeacherNames(const AscLesson& lesson, const AscTimetableData& data) {
    if (lesson.teacherIds.isEmpty())
        return QStringLiteral("لم يُحدَّد معلم في الملف");
    QStringList names;
    for (const QString& id : lesson.teacherIds)
        names << nameIn(data.teachers, id);
    if (names.size() == 1)
        return QStringLiteral("المعلم: ") + textdir::isolated(names.first());
    return QStringLiteral("المعلمون: ") + textdir::isolatedList(names);
}

QString AscImportScreen::_lessonLabel(const AscLesson& lesson, const AscTimetableData& data) {
    const QString subject = nameIn(data.subjects, lesson.subjectId);
    return textdir::isolated(subject) + QStringLiteral(" — ") + _lessonTeacherNames(lesson, data) + QStringLiteral(" — ") +
           weeklyText(lesson.periodsPerWeek) + QStringLiteral(" حصة/أسبوع (") + QString::number(lesson.periodsPerCard) +
           QStringLiteral(" متصلة)");
}

void AscImportScreen::fillModels() {
    if (!m_data) {
        for (AscItemsModel* m : m_models)
            m->setItems({}, nullptr);
        return;
    }
    const AscTimetableData& d = *m_data;
    auto ids = [](const auto& items) {
        QStringList out;
        for (const auto& item : items)
            out << item.id;
        return out;
    };
    auto names = [](const auto& items) {
        QStringList out;
        for (const auto& item : items)
            out << textdir::isolated(item.name);
        return out;
    };
    const auto maps = m_idMaps;
    auto marks = [maps](QStringList exportIds, QHash<QString, QString> AscIdMaps::*which) {
        return [maps, exportIds, which](int row) { return ((*maps).*which).contains(exportIds.value(row)); };
    };
    auto notes = [maps](QStringList exportIds, QString kind) {
        return [maps, exportIds, kind](int row) { return rowNote(*maps, kind, exportIds.value(row)); };
    };
    QStringList subjectLabels;
    for (const AscSubject& s : d.subjects)
        subjectLabels << (s.name.isEmpty() ? QStringLiteral("(بدون اسم)") : textdir::isolated(s.name));
    QStringList lessonLabels;
    for (const AscLesson& l : d.lessons)
        lessonLabels << _lessonLabel(l, d);
    m_models[ClassesTab]->setItems(names(d.classes), marks(ids(d.classes), &AscIdMaps::classes),
                                   notes(ids(d.classes), QStringLiteral("class")));
    m_models[SubjectsTab]->setItems(subjectLabels, marks(ids(d.subjects), &AscIdMaps::subjects),
                                    notes(ids(d.subjects), QStringLiteral("subject")));
    m_models[TeachersTab]->setItems(names(d.teachers), marks(ids(d.teachers), &AscIdMaps::teachers),
                                    notes(ids(d.teachers), QStringLiteral("teacher")));
    m_models[ClassroomsTab]->setItems(names(d.classrooms), marks(ids(d.classrooms), &AscIdMaps::classrooms),
                                      notes(ids(d.classrooms), QStringLiteral("classroom")));
    m_models[PlanTab]->setItems(lessonLabels, marks(ids(d.lessons), &AscIdMaps::lessons),
                                notes(ids(d.lessons), QStringLiteral("lesson")));

    // Summary strip: made once per file, so that a rebuild does not put unlaid-out boxes in its place.
    auto* row = static_cast<QHBoxLayout*>(m_chips->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    row->addWidget(statChip(QStringLiteral("book_ribbon"), QStringLiteral("فصول"), d.classes.size(), theme::blue800()));
    row->addWidget(statChip(QStringLiteral("menu_book"), QStringLiteral("مواد"), d.subjects.size(), theme::colors::subjectsCount()));
    row->addWidget(statChip(QStringLiteral("group"), QStringLiteral("معلمون"), d.teachers.size(), theme::green800()));
    row->addWidget(statChip(QStringLiteral("location_on"), QStringLiteral("قاعات"), d.classrooms.size(), theme::orange800()));
    row->addWidget(statChip(QStringLiteral("list_alt"), QStringLiteral("دروس"), d.lessons.size(), theme::colors::lessonsCount()));
    row->addWidget(statChip(QStringLiteral("grid_view"), QStringLiteral("بطاقات"), d.cards.size(), theme::red800()));
    row->addStretch();
    // As high as the boxes in the interface's font, with room for the bar that a narrow window adds.
    // (The boxes are shown once the event loop runs: the row's own hint leaves them out until then.)
    if (auto* area = qobject_cast<QScrollArea*>(m_chips->property("scroll").value<QObject*>())) {
        int boxes = 0;
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* box = row->itemAt(i)->widget())
                boxes = std::max(boxes, box->sizeHint().height());
        const QMargins margins = row->contentsMargins();
        area->setFixedHeight(boxes + margins.top() + margins.bottom() + area->horizontalScrollBar()->sizeHint().height());
    }
}

void AscImportScreen::rebuild() {
    // Before the buttons under it are disabled, so that it notes where the keyboard was.
    m_busyLayer->setCovering(m_busy);
    const bool enabled = !m_busy && m_lookupsReady;
    m_pickButton->setEnabled(!m_busy);
    for (QPushButton* b : m_importButtons)
        b->setEnabled(enabled);
    for (AscItemDelegate* d : m_delegates)
        d->setEnabled(enabled);
    m_fileLabel->setText(textdir::isolated(m_fileName.value_or(QString())));
    m_fileLabel->setVisible(m_fileName.has_value());
    m_lookupBanner->setVisible(m_lookupError.has_value());
    m_lookupText->setText(m_lookupError ? QStringLiteral("تعذّر تحميل بيانات المدرسة: ") + textdir::isolated(*m_lookupError) : QString());
    m_errorBanner->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_readNotes->setText(m_data ? readProblemsText(*m_data) : QString());
    m_readNotes->setVisible(!m_readNotes->text().isEmpty());
    auto* chipsScroll = qobject_cast<QWidget*>(m_chips->property("scroll").value<QObject*>());
    chipsScroll->setVisible(m_data.has_value());
    m_tabs->setVisible(m_data.has_value());
    m_emptyHint->setVisible(!m_data && !m_busy && !m_error);
    for (AscItemsModel* m : m_models)
        m->refreshMarks();
    // The advice to finish the earlier tabs first stands until every item of each is imported or linked; a
    // plan line that cannot be imported (no class or subject to link it to) does not hold it.
    bool earlierDone = true;
    for (const Tab tab : {ClassesTab, SubjectsTab, TeachersTab, ClassroomsTab, PlanTab})
        for (int row = 0; earlierDone && row < m_models[tab]->rowCount(); ++row)
            earlierDone = m_models[tab]->index(row).data(AscItemsModel::ImportedRole).toBool() ||
                          (tab == PlanTab && m_data && row < m_data->lessons.size() &&
                           AscImportService::lessonGap(m_data->lessons.at(row), *m_idMaps) != AscLessonGap::None);
    m_scheduleTip->setVisible(!earlierDone);
    for (QListView* list : findChildren<QListView*>())
        list->viewport()->update();

    if (m_data) {
        const AscTimetableData& d = *m_data;
        m_summaries[ClassesTab]->setText(QString::number(d.classes.size()) + QStringLiteral(" فصل في الملف"));
        m_summaries[SubjectsTab]->setText(QString::number(d.subjects.size()) + QStringLiteral(" مادة"));
        m_summaries[TeachersTab]->setText(QString::number(d.teachers.size()) + QStringLiteral(" معلم"));
        const bool rooms = !d.classrooms.isEmpty();
        m_summaries[ClassroomsTab]->setText(rooms ? QString::number(d.classrooms.size()) + QStringLiteral(" قاعة")
                                                  : QStringLiteral("لا توجد قاعات في هذا الملف"));
        for (QWidget* w : m_classroomOnly)
            w->setVisible(rooms);
        m_noClassrooms->setVisible(!rooms);
        m_summaries[PlanTab]->setText(arabiccount::count(d.lessons.size(), arabiccount::planLine()) +
                                      QStringLiteral(" — يظهر المعلم والمادة والحصص"));
        m_summaries[ScheduleTab]->setText(QString::number(d.cards.size()) +
                                          QStringLiteral(" موضع — يُستورد بعد الفصول والمواد والمعلمين والخطة"));
        m_scheduleLine->setText(QStringLiteral("استيراد ") + QString::number(d.cards.size()) +
                                QStringLiteral(" بطاقة دفعة واحدة"));

        // "المزيد".
        auto* meta = static_cast<QVBoxLayout*>(m_metaCard->layout());
        while (QLayoutItem* item = meta->takeAt(0)) {
            if (item->layout()) {
                while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                    delete inner->widget();
                    delete inner;
                }
            }
            delete item->widget();
            delete item;
        }
        meta->addWidget(boldLabel(QStringLiteral("بيانات الملف"), 1));
        auto metaRow = [&](const QString& label, const QString& value) {
            auto* line = new QHBoxLayout;
            line->addWidget(new QLabel(label), 1);
            line->addWidget(boldLabel(textdir::isolated(value)));
            meta->addLayout(line);
        };
        metaRow(QStringLiteral("إصدار aSc"), d.ascVersion.value_or(QStringLiteral("—")));
        metaRow(QStringLiteral("تعريف الحصص الزمنية"), QString::number(d.periods.size()));
        metaRow(QStringLiteral("المراحل / الصفوف (عرض)"), QString::number(d.grades.size()));
        metaRow(QStringLiteral("المجموعات داخل الفصول"), QString::number(d.groups.size()));
        if (m_school) {
            meta->addWidget(dividerLine());
            meta->addWidget(boldLabel(QStringLiteral("إعدادات المدرسة في Tavro")));
            metaRow(QStringLiteral("أيام الدوام"), m_school->workDays.join(QStringLiteral("، ")));
            metaRow(QStringLiteral("عدد الحصص اليومية"), QString::number(m_school->periodsCount));
        }
    }
}

QCoro::Task<> AscImportScreen::_runBusy(std::function<QCoro::Task<>()> action) {
    QPointer<AscImportScreen> self = this;
    m_busy = true;
    rebuild();
    try {
        co_await action();
    } catch (...) {
        if (self) {
            m_busy = false;
            rebuild();
        }
        throw;
    }
    if (self) {
        m_busy = false;
        rebuild();
    }
}

QCoro::Task<> AscImportScreen::_loadSchool() {
    QPointer<AscImportScreen> self = this;
    const SchoolRepository repository = *m_s.school;
    const School school = co_await repository.fetchSchoolData(m_schoolId);
    if (!self)
        co_return;
    m_school = school;
    noteChanges();  // the plan lines' changes are read against the school's week
    rebuild();
}

QCoro::Task<bool> AscImportScreen::_ensureSchoolReady() {
    QPointer<AscImportScreen> self = this;
    if (m_school)
        co_return true;
    co_await _loadSchool();
    co_return self && m_school.has_value();
}

void AscImportScreen::_syncLookupMapsFromProviders() {
    m_subjectIdByName->clear();
    m_classIdByName->clear();
    m_classroomIdByName->clear();
    m_teacherIdByPhone->clear();
    for (const SubjectModel& s : m_s.subjects->subjects())
        m_subjectIdByName->insert(AscImportService::_normName(s.name), s.id);
    for (const ClassModel& c : m_s.classes->classes())
        m_classIdByName->insert(AscImportService::_normName(c.name), c.id);
    for (const ClassroomModel& r : m_s.classrooms->classrooms())
        m_classroomIdByName->insert(AscImportService::_normName(r.name), r.id);
    for (const Teacher& t : m_s.teachers->teachers())
        if (const auto phone = normalizePhoneForTeacherPin(t.phone))
            m_teacherIdByPhone->insert(*phone, t.id);
    noteChanges();
}

QCoro::Task<> AscImportScreen::linkEarlierImport() {
    QPointer<AscImportScreen> self = this;
    if (!m_data || !m_lookupsReady)
        co_return;
    const std::optional<int> version = m_school ? std::optional<int>(m_school->activeScheduleVersion)
                                                : m_s.lessons->scheduleVersion();
    std::optional<QHash<QString, int>> notInFile;
    try {
        co_await m_s.ascImport->linkEarlierImport(m_schoolId, m_idMaps, version);
        if (version && self)
            notInFile = co_await m_s.ascImport->earlierLinesNotInFile(m_schoolId, m_idMaps, *version);
    } catch (const std::exception& e) {
        qCDebug(lcImport) << "linking an earlier import of the file:" << errorText(e);
    }
    if (!self)
        co_return;
    if (notInFile)
        showLinesNotInFile(*notInFile);
    noteChanges();
    rebuild();
}

void AscImportScreen::showLinesNotInFile(const QHash<QString, int>& periodsOf) {
    if (!m_linesNotInFile)
        return;
    if (periodsOf.isEmpty()) {
        m_linesNotInFile->clear();
        m_linesNotInFile->setVisible(false);
        return;
    }
    QHash<QString, QString> subjectNames;
    for (const SubjectModel& s : m_s.subjects->subjects())
        subjectNames.insert(s.id.toLower(), s.name);
    QHash<QString, QString> classNames;
    for (const ClassModel& c : m_s.classes->classes())
        classNames.insert(c.id.toLower(), c.name);
    QStringList named;
    int periods = 0;
    for (const int n : periodsOf)
        periods += n;
    for (const Lesson& l : m_s.lessons->lessons()) {
        const auto it = periodsOf.constFind(l.id.toLower());
        if (it == periodsOf.cend())
            continue;
        QStringList classes;
        for (const QString& id : l.classIds)
            classes << classNames.value(id.toLower(), QStringLiteral("؟"));
        named << quoted(subjectNames.value(l.subjectId.toLower(), QStringLiteral("؟"))) + QStringLiteral(" — ") +
                     textdir::isolatedList(classes) + QStringLiteral(" (") +
                     arabiccount::count(*it, arabiccount::lesson()) + QLatin1Char(')');
    }
    m_linesNotInFile->setText(arabiccount::count(periodsOf.size(), arabiccount::planLine()) +
                              QStringLiteral(" استُورد من قبل وليس في هذا الملف، فبقي في الخطة وبقيت حصصه في الجدول (") +
                              arabiccount::count(periods, arabiccount::lesson()) + QStringLiteral("): ") +
                              named.join(QStringLiteral("، ")));
    m_linesNotInFile->setVisible(true);
}

void AscImportScreen::noteChanges() {
    if (!m_data || !m_lookupsReady)
        return;
    // What the file changed since, on the rows it concerns.
    AscStoredRows rows;
    for (const SubjectModel& s : m_s.subjects->subjects())
        rows.names.insert(s.id.toLower(), s.name);
    for (const ClassModel& c : m_s.classes->classes())
        rows.names.insert(c.id.toLower(), c.name);
    for (const ClassroomModel& r : m_s.classrooms->classrooms())
        rows.names.insert(r.id.toLower(), r.name);
    for (const Teacher& t : m_s.teachers->teachers())
        rows.names.insert(t.id.toLower(), t.name);
    for (const Lesson& l : m_s.lessons->lessons())
        rows.lessons.insert(l.id.toLower(), l);
    AscImportService::noteChangesSince(*m_data, *m_idMaps, rows, m_school);
}

QCoro::Task<AscImportScreen::Fate> AscImportScreen::storedAfterAll(Tab tab, int index) {
    QPointer<AscImportScreen> self = this;
    // The tab's list read strictly: a read that fails is not an empty list (the row may be stored).
    try {
        switch (tab) {
        case ClassesTab:
            co_await m_s.classes->fetchClasses(m_schoolId);
            break;
        case SubjectsTab:
            co_await m_s.subjects->fetchSubjectsStrict(m_schoolId);
            break;
        case TeachersTab:
            co_await m_s.teachers->fetchTeachersStrict(m_schoolId);
            break;
        case ClassroomsTab:
            co_await m_s.classrooms->fetchClassrooms(m_schoolId);
            break;
        case PlanTab:
            co_await m_s.lessons->fetchLessonsStrict(m_schoolId);
            break;
        default:
            co_return Fate::Unknown;
        }
    } catch (const std::exception& e) {
        qCDebug(lcImport) << "reading the list after a failed import:" << errorText(e);
        co_return Fate::Unknown;
    }
    if (!self)
        co_return Fate::Unknown;
    _syncLookupMapsFromProviders();
    // The row under the id its import made, stored by a send whose answer was lost.
    try {
        const std::optional<int> version = m_school ? std::optional<int>(m_school->activeScheduleVersion)
                                                    : m_s.lessons->scheduleVersion();
        co_await m_s.ascImport->linkEarlierImport(m_schoolId, m_idMaps, version);
    } catch (const std::exception& e) {
        qCDebug(lcImport) << "linking after a failed import:" << errorText(e);
        co_return Fate::Unknown;
    }
    if (!self)
        co_return Fate::Unknown;
    noteChanges();
    co_return m_models[tab]->index(index).data(AscItemsModel::ImportedRole).toBool() ? Fate::Stored : Fate::NotStored;
}

QCoro::Task<> AscImportScreen::_loadLookups() {
    QPointer<AscImportScreen> self = this;
    m_lookupError.reset();
    rebuild();
    try {
        // Read strictly and completely before any import: matching against half-loaded lists would
        // insert duplicates of the school's subjects, classes and rooms.
        co_await m_s.subjects->fetchSubjectsStrict(m_schoolId);
        co_await m_s.classes->fetchClasses(m_schoolId);
        co_await m_s.classrooms->fetchClassrooms(m_schoolId);
        co_await m_s.teachers->fetchTeachersStrict(m_schoolId);
        // The plan lines of the active version, those of an earlier import of the file among them.
        co_await m_s.lessons->fetchLessonsStrict(m_schoolId);
        // The school's secret, which the ids of the rows an earlier import stored carry.
        co_await m_s.ascImport->ensureSecret(m_schoolId, m_idMaps);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_lookupError = errorText(e);  // the school's lists, not the file
        rebuild();
        co_return;
    }
    if (!self)
        co_return;
    m_lookupsReady = true;
    _syncLookupMapsFromProviders();
    rebuild();
    co_await linkEarlierImport();
}

QCoro::Task<> AscImportScreen::_refreshProviders() {
    QPointer<AscImportScreen> self = this;
    const QString school = m_schoolId;
    auto subjects = m_s.subjects->fetchSubjects(school);
    auto classes = m_s.classes->fetchClasses(school);
    auto classrooms = m_s.classrooms->fetchClassrooms(school);
    auto teachers = m_s.teachers->fetchTeachers(school);
    auto lessons = m_s.lessons->fetchLessons(school);
    std::exception_ptr failure;
    for (QCoro::Task<>* task : {&subjects, &classes, &classrooms, &teachers, &lessons}) {
        try {
            co_await *task;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (self)
        _syncLookupMapsFromProviders();
}

QCoro::Task<> AscImportScreen::_afterMutation(Tab tab, QString message, MessageTone tone) {
    QPointer<AscImportScreen> self = this;
    if (!self)
        co_return;
    showResult(tab, message, tone);
    // The rows written show everywhere, also after a failure part-way.
    std::optional<QString> refreshFailure;
    try {
        co_await _refreshProviders();
    } catch (const std::exception& e) {
        refreshFailure = errorText(e);
    }
    if (!self)
        co_return;
    if (refreshFailure)
        showResult(tab, message + QStringLiteral("\nتعذّر تحديث قوائم المدرسة بعده: ") +
                            textdir::isolated(*refreshFailure),
                   MessageTone::Failure);
    rebuild();
}

QCoro::Task<> AscImportScreen::_runImport(Tab tab, std::function<QCoro::Task<>()> action) {
    QPointer<AscImportScreen> self = this;
    std::optional<QString> failure;
    try {
        co_await _runBusy(std::move(action));
    } catch (const std::exception& e) {
        failure = QStringLiteral("تعذّر الاستيراد: ") + textdir::isolated(errorText(e));
    }
    if (failure && self)
        co_await _afterMutation(tab, *failure, MessageTone::Failure);
}

QCoro::Task<> AscImportScreen::_pickFile() {
    QPointer<AscImportScreen> self = this;
    QStringList extensions{QStringLiteral("xml")};
    const QString path = co_await m_s.fileDialogs->askOpenPath(this, QStringLiteral("اختيار ملف XML"), extensions);
    if (!self || path.isEmpty())
        co_return;
    // A file larger than any export is refused before it is read.
    std::function<AscTimetableData()> read = [path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        return readAscTimetableBytes(readAscTimetableFileBytes(file));
    };
    co_await showRead(QFileInfo(path).fileName(), std::move(read));
}

// Not a coroutine itself: the reading and its arguments live in showRead's frame.
QCoro::Task<> AscImportScreen::loadFile(QByteArray bytes, QString fileName) {
    return showRead(std::move(fileName), [bytes = std::move(bytes)] { return readAscTimetableBytes(bytes); });
}

QCoro::Task<> AscImportScreen::showRead(QString fileName, std::function<AscTimetableData()> readFile) {
    QPointer<AscImportScreen> self = this;
    std::optional<AscTimetableData> data;
    QString failure;
    std::function<QCoro::Task<>()> read = [&]() -> QCoro::Task<> {
        try {
            data = readFile();
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        co_return;
    };
    co_await _runBusy(read);
    if (!self)
        co_return;
    m_fileName = fileName;
    if (data) {
        m_data = std::move(data);
        m_error.reset();
        m_idMaps->readFile(*m_data);
    } else {
        m_data.reset();
        m_error = failure;
    }
    for (QLabel* result : m_results)
        if (result) {
            result->clear();
            result->setVisible(false);
        }
    showLinesNotInFile({});
    fillModels();
    rebuild();
    if (m_data) {
        std::function<QCoro::Task<>()> link = [self]() -> QCoro::Task<> {
            if (self)
                co_await self->linkEarlierImport();
        };
        co_await _runBusy(link);
    }
}

QCoro::Task<bool> AscImportScreen::importOne(Tab tab, int index) {
    const AscTimetableData& d = *m_data;
    AscImportService& service = *m_s.ascImport;
    std::optional<QString> id;
    switch (tab) {
    case ClassesTab:
        id = co_await service.importClass(d.classes.at(index), m_schoolId, m_idMaps, m_classIdByName);
        break;
    case SubjectsTab:
        id = co_await service.importSubject(d.subjects.at(index), m_schoolId, m_idMaps, m_subjectIdByName);
        break;
    case TeachersTab:
        id = co_await service.importTeacher(d.teachers.at(index), m_schoolId, m_idMaps, m_teacherIdByPhone);
        break;
    case ClassroomsTab:
        id = co_await service.importClassroom(d.classrooms.at(index), m_schoolId, m_idMaps, m_classroomIdByName);
        break;
    case PlanTab:
        id = co_await service.importLesson(d.lessons.at(index), m_schoolId, m_idMaps, *m_school);
        break;
    default:
        break;
    }
    co_return id.has_value();
}

namespace {

// An item of each list tab in messages.
const QStringList itemNouns{QStringLiteral("الفصل"), QStringLiteral("المادة"), QStringLiteral("المعلم"),
                            QStringLiteral("القاعة"), QStringLiteral("سطر الخطة")};
// The same after a number.
const QStringList countedNouns{QStringLiteral("فصل"), QStringLiteral("مادة"), QStringLiteral("معلم"),
                               QStringLiteral("قاعة"), QStringLiteral("سطر خطة")};

// `n` items of the tab: plan lines in the form Arabic gives the number, the others after the bare number.
QString countedItems(AscImportScreen::Tab tab, int n, arabiccount::Case grammaticalCase = arabiccount::Case::Subject) {
    if (tab == AscImportScreen::PlanTab)
        return arabiccount::count(n, arabiccount::planLine(), grammaticalCase);
    return QString::number(n) + QLatin1Char(' ') + countedNouns.value(tab);
}

}  // namespace

QString AscImportScreen::_lessonShortLabel(const AscLesson& lesson, const AscTimetableData& data) {
    const QString subject = nameIn(data.subjects, lesson.subjectId);
    QStringList classes;
    for (const QString& id : lesson.classIds)
        classes << nameIn(data.classes, id);
    return textdir::isolated(subject) + QStringLiteral(" — ") + textdir::isolatedList(classes);
}

QString AscImportScreen::itemLabel(Tab tab, int index) const {
    const AscTimetableData& d = *m_data;
    switch (tab) {
    case ClassesTab:
        return d.classes.at(index).name;
    case SubjectsTab:
        return d.subjects.at(index).name.isEmpty() ? QStringLiteral("(بدون اسم)") : d.subjects.at(index).name;
    case TeachersTab:
        return d.teachers.at(index).name;
    case ClassroomsTab:
        return d.classrooms.at(index).name;
    case PlanTab:
        return _lessonShortLabel(d.lessons.at(index), d);
    default:
        return {};
    }
}

QCoro::Task<> AscImportScreen::importItem(Tab tab, int index) {
    QPointer<AscImportScreen> self = this;
    if (!m_data || m_busy || !m_lookupsReady)
        co_return;
    static const QStringList messages{QStringLiteral("تم استيراد الفصل"), QStringLiteral("تم استيراد المادة"),
                                      QStringLiteral("تم استيراد المعلم"), QStringLiteral("تم استيراد القاعة"),
                                      QStringLiteral("تمت إضافة سطر الخطة")};
    std::function<QCoro::Task<>()> action = [&, self]() -> QCoro::Task<> {
        if (tab == PlanTab && !co_await _ensureSchoolReady())
            co_return;
        if (!self)
            co_return;
        const QString label = itemLabel(tab, index);
        std::optional<QString> failure;
        bool stops = false;
        bool imported = false;
        try {
            imported = co_await importOne(tab, index);
        } catch (const std::exception& e) {
            failure = errorText(e);
            stops = !AscImportService::refusedForTheItem(e);
        }
        if (!self)
            co_return;
        // No answer: the row may be stored all the same; when the read after it fails too, nobody knows.
        Fate fate = Fate::NotStored;
        if (failure && stops)
            fate = co_await storedAfterAll(tab, index);
        if (fate == Fate::Stored) {
            failure.reset();
            imported = true;
        }
        if (!self)
            co_return;
        if (failure && fate == Fate::Unknown) {
            const QString text = QStringLiteral("لم يُعرف إن حُفظ ") + itemNouns.value(tab) + QLatin1Char(' ') +
                                 quoted(label) + QStringLiteral(": ") + textdir::isolated(*failure) +
                                 QStringLiteral("\nاضغط «استيراد» مرة أخرى: لا يُحفظ مرتين.");
            co_await _afterMutation(tab, text, MessageTone::Failure);
        } else if (failure) {
            const QString text = QStringLiteral("تعذّر استيراد ") + itemNouns.value(tab) + QLatin1Char(' ') +
                                 quoted(label) + QStringLiteral(": ") + textdir::isolated(*failure);
            co_await _afterMutation(tab, text, MessageTone::Failure);
        } else if (imported) {
            co_await _afterMutation(tab, messages.value(tab), MessageTone::Success);
        }
    };
    co_await _runImport(tab, std::move(action));
}

QCoro::Task<> AscImportScreen::importAll(Tab tab) {
    QPointer<AscImportScreen> self = this;
    if (!m_data || m_busy || !m_lookupsReady)
        co_return;
    static const QStringList messages{QStringLiteral("تم استيراد الفصول"), QStringLiteral("تم استيراد المواد"),
                                      QStringLiteral("تم استيراد المعلمين"), QStringLiteral("تم استيراد القاعات"),
                                      QStringLiteral("تم استيراد الخطة الدراسية")};
    std::function<QCoro::Task<>()> action = [&, self]() -> QCoro::Task<> {
        if (tab == PlanTab && !co_await _ensureSchoolReady())
            co_return;
        if (!self)
            co_return;
        const int count = m_models[tab]->rowCount();
        PlanLinesLeftOut planLeftOut;
        int imported = 0;
        QStringList refused;                // "«name» (why)" of the items the backend refused
        std::optional<QString> stoppedBy;  // what ended the import before the last item
        int remaining = 0;                 // items not yet imported when it stopped, the stopping one included
        int unknown = 0;                   // the stopping item, when neither its answer nor the read after came
        int changed = 0;                   // rows that say what the file changed since, or how they were linked
        for (int i = 0; i < count; ++i) {
            if (m_models[tab]->index(i).data(AscItemsModel::ImportedRole).toBool())
                continue;  // imported earlier in this visit: an import pressed again goes on after it
            std::optional<QString> failure;
            bool stops = false;
            bool written = false;
            try {
                written = co_await importOne(tab, i);
            } catch (const std::exception& e) {
                failure = errorText(e);
                stops = !AscImportService::refusedForTheItem(e);
            }
            if (!self)
                co_return;
            // No answer: the row may be stored all the same, and the tab goes on.
            Fate fate = Fate::NotStored;
            if (failure && stops)
                fate = co_await storedAfterAll(tab, i);
            if (fate == Fate::Stored) {
                failure.reset();
                stops = false;
                written = true;
            }
            if (!self)
                co_return;
            if (failure && stops) {
                stoppedBy = itemNouns.value(tab) + QLatin1Char(' ') + quoted(itemLabel(tab, i)) + QStringLiteral(": ") +
                            textdir::isolated(*failure);
                unknown = fate == Fate::Unknown ? 1 : 0;
                for (int j = i + unknown; j < count; ++j)
                    remaining += m_models[tab]->index(j).data(AscItemsModel::ImportedRole).toBool() ? 0 : 1;
                break;
            }
            if (failure)
                refused << quoted(itemLabel(tab, i)) + QStringLiteral(" (") + textdir::isolated(*failure) + QLatin1Char(')');
            else if (written)
                ++imported;
            else if (tab == PlanTab)
                planLeftOut.add(AscImportService::lessonGap(m_data->lessons.at(i), *m_idMaps));
        }
        QString text = stoppedBy ? QStringLiteral("توقف الاستيراد عند ") + *stoppedBy + QStringLiteral("\nاستُورد ") +
                                       QString::number(imported) +
                                       (unknown ? QStringLiteral(" ولم يُعرف إن حُفظ ") + QString::number(unknown)
                                                : QString()) +
                                       QStringLiteral(" وبقي ") + countedItems(tab, remaining) +
                                       QStringLiteral("؛ اضغط «استيراد الكل» مرة أخرى لمتابعة الباقي.")
                                 : messages.value(tab);
        for (int i = 0; i < count; ++i)
            changed += m_models[tab]->index(i).data(AscItemsModel::NoteRole).toString().isEmpty() ? 0 : 1;
        if (changed)
            text += QStringLiteral("\nملاحظات على ") + countedItems(tab, changed, arabiccount::Case::Object) +
                    QStringLiteral(": دمج بالاسم أو تغيير في الملف لم يُحفظ (انظر كل سطر)");
        text += planLeftOut.text();
        if (!refused.isEmpty())
            text += refusedLine(countedItems(tab, int(refused.size()), arabiccount::Case::Object), refused);
        const MessageTone tone = stoppedBy || !refused.isEmpty()       ? MessageTone::Failure
                                 : planLeftOut.total() > 0 || changed > 0 ? MessageTone::MissingInput
                                                                       : MessageTone::Success;
        co_await _afterMutation(tab, text, tone);
    };
    co_await _runImport(tab, std::move(action));
}

QCoro::Task<> AscImportScreen::_importAllSlots() {
    QPointer<AscImportScreen> self = this;
    if (!m_data || m_busy || !m_lookupsReady)
        co_return;
    std::function<QCoro::Task<>()> action = [&, self]() -> QCoro::Task<> {
        if (!co_await _ensureSchoolReady() || !self)
            co_return;
        const AscCardImport result =
            co_await m_s.ascImport->importAllScheduleCards(m_data->cards, m_schoolId, m_idMaps, *m_school);
        if (!self)
            co_return;
        const AscTimetableData& d = *m_data;
        const auto lessonLabel = [&d](const QString& exportId) {
            for (const AscLesson& l : d.lessons)
                if (l.id == exportId)
                    return _lessonShortLabel(l, d);
            return textdir::isolated(exportId);
        };
        const QStringList workDays = normalizeWorkDays(m_school->workDays);
        const auto cardLabel = [&](int index) {
            const AscCard& card = d.cards.at(index);
            const int day = AscImportService::ascDaysToDayIndex(card.daysMask, workDays).value_or(0);
            return quoted(lessonLabel(card.lessonId)) + QStringLiteral(" يوم ") + workDays.value(day) +
                   QStringLiteral(" الحصة ") + QString::number(card.period);
        };
        // A lesson holding a card's cell: its subject, classes and teacher as the school names them.
        const auto holderLabel = [&](const QString& lessonId) {
            const auto holder = result.holders.constFind(lessonId);
            if (holder == result.holders.cend())
                return QStringLiteral("درس آخر");
            QString subject;
            for (const SubjectModel& s : m_s.subjects->subjects())
                if (s.id.compare(holder->subjectId, Qt::CaseInsensitive) == 0)
                    subject = s.name;
            QStringList classes;
            for (const QString& id : holder->classIds)
                for (const ClassModel& c : m_s.classes->classes())
                    if (c.id.compare(id, Qt::CaseInsensitive) == 0)
                        classes << c.name;
            QString teacher;
            if (holder->teacherId)
                for (const Teacher& t : m_s.teachers->teachers())
                    if (t.id.compare(*holder->teacherId, Qt::CaseInsensitive) == 0)
                        teacher = t.name;
            QString label = QStringLiteral("درس ") + quoted(subject.isEmpty() ? QStringLiteral("؟") : subject);
            if (!classes.isEmpty())
                label += QStringLiteral(" — ") + textdir::isolatedList(classes);
            if (!teacher.isEmpty())
                label += QStringLiteral(" — ") + textdir::isolated(teacher);
            return label;
        };
        const MessageTone tone = result.stoppedBy || result.refused ? MessageTone::Failure
                                 : result.leftOut() > 0            ? MessageTone::MissingInput
                                                                   : MessageTone::Success;
        const QString text = cardImportText(result, m_school->periodsCount, cardLabel, lessonLabel, holderLabel);
        co_await _afterMutation(ScheduleTab, text, tone);
    };
    co_await _runImport(ScheduleTab, std::move(action));
}
