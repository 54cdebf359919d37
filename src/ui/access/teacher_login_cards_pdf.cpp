#include "ui/access/teacher_login_cards_pdf.h"

#include "platform/print_dialogs.h"
#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextOption>

#include <stdexcept>

namespace {

constexpr qreal kMargin = 36;
constexpr qreal kCardOuter = 5;    // space around a card
constexpr qreal kCardInner = 11;   // space inside its frame
constexpr qreal kBorder = 0.9;
constexpr qreal kRadius = 8;

// The application's Cairo family (registered once), in which the whole document is set.
const QString& cardFamily() {
    static const QString family = theme::registerFonts();
    return family;
}

QFont font(qreal points, bool bold = false) {
    QFont f(cardFamily());
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// One line of a card or of the heading.
struct Line {
    QString text;
    QFont font;
    QColor color = Qt::black;
    Qt::LayoutDirection direction = Qt::RightToLeft;
    qreal spaceBefore = 0;
};

// Works in device units; sizes are given in points and scaled by the device's resolution, so the
// PDF writer and a printer of any resolution lay the cards out alike.
class CardPainter {
public:
    CardPainter(QPagedPaintDevice& device, QPainter& painter)
        : m_device(device), m_painter(painter), m_scale(device.logicalDpiY() / 72.0) {
        const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiY());
        m_width = area.width();
        m_height = area.height();
    }

    qreal pt(qreal points) const { return points * m_scale; }
    qreal width() const { return m_width; }
    qreal pageHeight() const { return m_height; }

    qreal heightOf(const Line& line, qreal width) const {
        const QFontMetricsF metrics(line.font, &m_device);
        const QRectF box =
            metrics.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::AlignRight, line.text);
        return std::max(box.height(), metrics.height());
    }

    qreal heightOf(const QList<Line>& lines, qreal width) const {
        qreal h = 0;
        for (const Line& line : lines)
            h += pt(line.spaceBefore) + heightOf(line, width);
        return h;
    }

    // Draws the lines from the top of `area`, each as wide as it.
    void draw(const QList<Line>& lines, const QRectF& area) {
        qreal y = area.top();
        for (const Line& line : lines) {
            y += pt(line.spaceBefore);
            const qreal h = heightOf(line, area.width());
            // Absolute: every line ends at the right edge, whatever its direction.
            QTextOption option(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
            option.setTextDirection(line.direction);
            option.setWrapMode(QTextOption::WordWrap);
            m_painter.setFont(line.font);
            m_painter.setPen(line.color);
            m_painter.drawText(QRectF(area.left(), y, area.width(), h), line.text, option);
            y += h;
        }
    }

private:
    QPagedPaintDevice& m_device;
    QPainter& m_painter;
    qreal m_scale;
    qreal m_width = 0;
    qreal m_height = 0;
};

// A line that is a name alone: laid out in the name's own direction (still against the right edge), so
// that "J. Smith." keeps its final dot at its end, and isolated as every shown name is, so that its words
// keep the order typed ("Sara O'Neil سارة 3rd-grade", "ليلى 10/A-2"). The marks draw nothing: the
// document's text holds the name alone.
Line nameLine(const QString& name, const QFont& font) {
    return {textdir::isolatedInDocument(name), font, Qt::black,
            name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight};
}

QList<Line> cardLines(const TeacherLoginCardRow& row) {
    const QColor label(0x42, 0x42, 0x42);
    return {
        nameLine(row.teacherName, font(12, true)),
        {QStringLiteral("المادة: ") + textdir::isolatedInDocument(row.subjectName), font(10), Qt::black, Qt::RightToLeft, 6},
        {QStringLiteral("رقم الدخول"), font(9), label, Qt::RightToLeft, 8},
        {row.loginNumber, font(11, true), Qt::black, Qt::LeftToRight, 2},
        {QStringLiteral("كلمة المرور (6 أرقام)"), font(9), label, Qt::RightToLeft, 6},
        {row.pin, font(11, true), Qt::black, Qt::LeftToRight, 2},
    };
}

}  // namespace

void paintTeacherLoginCards(QPagedPaintDevice& device, const QList<TeacherLoginCardRow>& rows,
                            const QString& schoolName) {
    QPainter painter;
    if (!painter.begin(&device))
        throw std::runtime_error("the login cards document cannot be opened for painting");
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(Qt::RightToLeft);
    CardPainter cards(device, painter);
    const qreal width = cards.width();

    const QList<Line> heading{
        nameLine(schoolName, font(16, true)),
        {QStringLiteral("بطاقات تسجيل الدخول — تطبيق المعلم"), font(10.5), theme::grey700(), Qt::RightToLeft, 6},
    };
    cards.draw(heading, QRectF(0, 0, width, cards.pageHeight()));
    qreal y = cards.heightOf(heading, width) + cards.pt(14);

    const qreal half = width / 2;
    const qreal outer = cards.pt(kCardOuter);
    const qreal inset = cards.pt(kCardInner);
    const qreal textWidth = half - 2 * (outer + inset);
    for (qsizetype i = 0; i < rows.size(); i += 2) {
        QList<QList<Line>> pair{cardLines(rows.at(i))};
        if (i + 1 < rows.size())
            pair.append(cardLines(rows.at(i + 1)));
        qreal inner = 0;
        for (const QList<Line>& card : pair)
            inner = std::max(inner, cards.heightOf(card, textWidth));
        const qreal lineHeight = inner + 2 * (outer + inset);
        if (y + lineHeight > cards.pageHeight() && y > 0) {
            if (!device.newPage())
                throw std::runtime_error("the login cards document cannot take another page");
            y = 0;
        }
        for (qsizetype c = 0; c < pair.size(); ++c) {
            // The first card of a pair on the right half.
            const qreal left = c == 0 ? half : 0;
            const qreal cardHeight = cards.heightOf(pair.at(c), textWidth) + 2 * inset;
            const QRectF frame(left + outer, y + outer, half - 2 * outer, cardHeight);
            painter.setPen(QPen(Qt::black, cards.pt(kBorder)));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, cards.pt(kRadius), cards.pt(kRadius));
            cards.draw(pair.at(c), frame.adjusted(inset, inset, -inset, -inset));
        }
        y += lineHeight;
    }
    if (!painter.end())
        throw std::runtime_error("the login cards document could not be finished");
}

QByteArray buildTeacherLoginCardsPdf(const QList<TeacherLoginCardRow>& rows, const QString& schoolName) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("بطاقات_دخول_المعلمين"));
        writer.setPageLayout(teacherLoginCardsPageLayout());
        paintTeacherLoginCards(writer, rows, schoolName);
    }
    buffer.close();
    if (bytes.isEmpty())
        throw std::runtime_error("the login cards document is empty");
    return bytes;
}

QPageLayout teacherLoginCardsPageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(kMargin, kMargin, kMargin, kMargin),
                       QPageLayout::Point);
}

QList<TeacherLoginCardRow> teacherLoginCardRows(const QList<Teacher>& teachers, const QList<SubjectModel>& subjects) {
    QHash<QString, QString> names;
    for (const SubjectModel& s : subjects)
        names.insert(s.id, s.name);
    const QString dash = QStringLiteral("—");
    QList<TeacherLoginCardRow> rows;
    rows.reserve(teachers.size());
    for (const Teacher& t : teachers) {
        TeacherLoginCardRow row;
        row.teacherName = t.name;
        const QString subjectId = t.subjectsId.value_or(QString());
        row.subjectName = !subjectId.isEmpty() && names.contains(subjectId) ? names.value(subjectId) : dash;
        row.loginNumber = t.phone.value_or(dash);
        row.pin = t.loginPin.value_or(dash);
        rows.append(row);
    }
    return rows;
}

QCoro::Task<void> printTeacherLoginCards(PrintDialogs& dialogs, QList<TeacherLoginCardRow> rows, QString schoolName,
                                         QWidget* parent) {
    const PrintDialogs::PagePainter paint = [rows, schoolName](QPagedPaintDevice& device) {
        paintTeacherLoginCards(device, rows, schoolName);
    };
    const QString jobName = QStringLiteral("بطاقات_دخول_المعلمين.pdf");
    const QPageLayout layout = teacherLoginCardsPageLayout();
    co_await dialogs.printPainted(parent, jobName, layout, paint);
}
