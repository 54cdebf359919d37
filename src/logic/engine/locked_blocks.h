#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>

#include <functional>

// The kept rows of a generation as the blocks they form. A lesson taught in blocks of n periods is
// kept or given up a block at a time: keeping some periods of a block and not the others would leave
// the lesson in pieces, which the engine then places as single periods elsewhere.
//
// A block is a run of rows of one lesson (its id normalised) on one day in consecutive periods, at
// most the lesson's duration long (a longer run is cut from its first period on). A row repeated in
// its cell, or without a day or period, is a block of its own. Blocks come in the order of their first
// row; the rows of a block by period. Each entry is the rows' positions in `rows`.
QList<QList<int>> lockedBlocks(const QList<Json>& rows, const std::function<int(const QString& lessonId)>& durationOf);
