#include "data/asc/asc_xml_decode.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace {

constexpr qsizetype headSize = 512;

const QString utf8Name = QStringLiteral("UTF-8");
const QString windows1256Name = QStringLiteral("windows-1256");

// Bytes 0x80–0xFF of windows-1256; the lower half is ASCII.
constexpr std::array<char16_t, 128> windows1256High = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

QString decodeWindows1256(const QByteArray& bytes)
{
    QStringDecoder decoder("windows-1256");
    if (decoder.isValid())
        return decoder.decode(bytes);
    return asc_detail::decodeWindows1256ByTable(bytes);
}

// The whole input in one encoding the platform knows, each sequence it cannot read made U+FFFD.
AscDecodedText decodeTolerant(QStringDecoder decoder, const QByteArray& bytes, const QString& name)
{
    AscDecodedText decoded{decoder.decode(bytes), name};
    decoded.invalidBytes = decoder.hasError();
    return decoded;
}

// The platform's UTF-16 decoder passes unpaired surrogates through; they are invalid bytes all the same.
void replaceUnpairedSurrogates(AscDecodedText& decoded)
{
    QChar* c = decoded.text.data();
    const qsizetype n = decoded.text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c[i].isSurrogate()) {
            c[i] = QChar(QChar::ReplacementCharacter);
            decoded.invalidBytes = true;
        }
    }
}

// UTF-16 by its byte-order mark, or (without one) by the zero byte beside the first character: an XML
// text begins with "<" or a blank, and no byte of those is zero in UTF-8 or a single-byte code page.
std::optional<QStringDecoder::Encoding> utf16Order(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const char a = bytes.at(0);
    const char b = bytes.at(1);
    if ((a == '\xFF' && b == '\xFE') || (a != 0 && b == 0))
        return QStringDecoder::Utf16LE;
    if ((a == '\xFE' && b == '\xFF') || (a == 0 && b != 0))
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The encoding named in the XML declaration of the head, when the platform can decode it and it is
// neither one of the two encodings the rules above settle nor a wide one (a file whose declaration can
// be read byte by byte is not UTF-16 or UTF-32, whatever it claims).
std::optional<QString> declaredOtherEncoding(const QString& head)
{
    static const QRegularExpression declaration(
        QStringLiteral(R"(<\?xml\b[^>]*?\bencoding\s*=\s*(["'])([a-z0-9._:\-]+)\1)"));
    const QRegularExpressionMatch m = declaration.match(head);
    if (!m.hasMatch())
        return std::nullopt;
    const QByteArray label = m.captured(2).toLatin1();
    QStringDecoder decoder(label.constData());
    if (!decoder.isValid())
        return std::nullopt;
    const QString name = QString::fromLatin1(decoder.name());
    if (name.compare(utf8Name, Qt::CaseInsensitive) == 0
        || name.compare(windows1256Name, Qt::CaseInsensitive) == 0
        || name.startsWith(QStringLiteral("UTF-16"), Qt::CaseInsensitive)
        || name.startsWith(QStringLiteral("UTF-32"), Qt::CaseInsensitive)
        || name.compare(QStringLiteral("US-ASCII"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return name;
}

}  // namespace

namespace asc_detail {

QString decodeWindows1256ByTable(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = b < 0x80 ? QChar(b) : QChar(windows1256High[b - 0x80]);
    }
    return text;
}

}  // namespace asc_detail

AscDecodedText decodeAscTimetableXml(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    if (const auto order = utf16Order(input)) {
        const bool le = *order == QStringDecoder::Utf16LE;
        QByteArray bytes = input;
        if (bytes.startsWith(le ? "\xFF\xFE" : "\xFE\xFF"))
            bytes.remove(0, 2);
        AscDecodedText decoded = decodeTolerant(QStringDecoder(*order), bytes,
                                                le ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE"));
        replaceUnpairedSurrogates(decoded);
        return decoded;
    }
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.isEmpty())
        return {QString(), utf8Name};

    const QString head = QString::fromLatin1(bytes.left(headSize)).toLower();
    if (head.contains(QLatin1String("encoding=\"utf-8\"")) || head.contains(QLatin1String("encoding='utf-8'"))
        || head.contains(QLatin1String("encoding=\"utf8\"")))
        return decodeTolerant(QStringDecoder(QStringDecoder::Utf8), bytes, utf8Name);
    if (head.contains(QLatin1String("windows-1256")))
        return {decodeWindows1256(bytes), windows1256Name};
    // Names written in an accented code page must not be read as Arabic letters.
    if (const auto other = declaredOtherEncoding(head))
        return decodeTolerant(QStringDecoder(other->toLatin1().constData()), bytes, *other);
    if (auto text = decodeUtf8Strict(bytes); text && text->contains(QLatin1String("<timetable")))
        return {*text, utf8Name};
    return {decodeWindows1256(bytes), windows1256Name};
}

QString decodeAscTimetableXmlBytes(const QByteArray& bytes)
{
    return decodeAscTimetableXml(bytes).text;
}
