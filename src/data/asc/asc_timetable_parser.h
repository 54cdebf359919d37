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
// records, in one pass over the text. Elements that lack what a record needs (an id) are skipped silently;
// an item with a value that cannot be taken as aSc means it (a number out of the export's day or week, a
// days mask without exactly one day, an id already read for its kind, an id list naming more ids than the
// file has items of their kind) is left out and said in `problems`, as is a card without its lesson,
// period or days. An id list is kept with each id once. Throws AscTimetableParseException (its text in
// Arabic, with the line and column) when the text is not XML, declares entities, is nested past
// ascMaxDepth, or its root is not `timetable`.
AscTimetableData parseAscTimetableXmlString(const QString& text);
// The same over a decoded file: when the decoder met invalid bytes, the items whose values hold them are
// said in `problems` and the encoding in `invalidBytesIn`. Handed over (moved), the text is let go as soon
// as the XML reader holds its copy.
AscTimetableData parseAscTimetableXml(AscDecodedText decoded);

// The bytes of an export file, read from the device's position. Throws AscTimetableParseException when
// the device holds more than `limit` bytes, before reading any where its size is known.
QByteArray readAscTimetableFileBytes(QIODevice& file, qint64 limit = ascMaxFileBytes);
// Bytes to records: refused past `limit` before they are decoded, then decoded and parsed.
// Handed over (moved), the bytes are let go once decoded.
AscTimetableData readAscTimetableBytes(QByteArray bytes, qint64 limit = ascMaxFileBytes);
