#pragma once

#include <QByteArray>
#include <QString>

// The text of an export together with the encoding it was read in (for messages and the checking tool).
struct AscDecodedText {
    QString text;
    QString encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1256", or the declared encoding's name; empty for no input
    // The input held bytes that are not valid in `encoding`; each such sequence is U+FFFD in `text`.
    bool invalidBytes = false;
};

// Turns the bytes of an aSc Timetables XML export into text, choosing the encoding from the first 512
// bytes: a UTF-16 byte-order mark, or a first character with a zero byte beside it, gives UTF-16 in
// that byte order; a UTF-8 declaration gives UTF-8 (bad bytes become U+FFFD), a mention of windows-1256 gives
// windows-1256, another declared encoding the platform knows is used as declared, and anything else
// is UTF-8 when it decodes cleanly and holds "<timetable", windows-1256 otherwise. A leading UTF-8
// byte-order mark is dropped. Never fails: bytes the chosen encoding cannot read are said in
// `invalidBytes`.
AscDecodedText decodeAscTimetableXml(const QByteArray& bytes);
QString decodeAscTimetableXmlBytes(const QByteArray& bytes);

namespace asc_detail {
// windows-1256 through the built-in 128-entry table, used where the platform has no such decoder.
QString decodeWindows1256ByTable(const QByteArray& bytes);
}  // namespace asc_detail
