#pragma once

#include "data/asc/asc_timetable_models.h"
#include "data/asc/asc_xml_decode.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The export of the largest school stays far below this; a file past it is refused before it is read.
inline constexpr qint64 ascMaxFileBytes = 32LL * 1024 * 1024;
// An export nests its items three levels deep; a file nested past this is refused where it goes deeper.
inline constexpr int ascMaxDepth = 32;

// Reads the text of an aSc Timetables XML export (as decodeAscTimetableXmlBytes gives it) into its
// records, in one pass over the text. Elements that lack what a record needs (an id, a lesson id, days)
// are skipped silently; an item with a value that cannot be taken as aSc means it (a number out of the
// export's day or week, a days mask without exactly one day, an id already read for its kind) is left
// out and said in `problems`. Throws AscTimetableParseException when the text is not XML, is nested past
// ascMaxDepth, or its root is not `timetable`.
AscTimetableData parseAscTimetableXmlString(const QString& text);
// The same over a decoded file: when the decoder met invalid bytes, the items whose values hold them are
// said in `problems` and the encoding in `invalidBytesIn`.
AscTimetableData parseAscTimetableXml(const AscDecodedText& decoded);

// The bytes of an export file, read from the device's position. Throws AscTimetableParseException when
// the device holds more than `limit` bytes, before reading any where its size is known.
QByteArray readAscTimetableFileBytes(QIODevice& file, qint64 limit = ascMaxFileBytes);
// Bytes to records: refused past `limit` before they are decoded, then decoded and parsed.
AscTimetableData readAscTimetableBytes(const QByteArray& bytes, qint64 limit = ascMaxFileBytes);
