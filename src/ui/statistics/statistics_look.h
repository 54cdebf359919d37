#pragma once

#include <QColor>
#include <QString>

class QLabel;

namespace statisticslook {

// A text of the statistics screen and its dialogs: dark grey unless told, `pointDelta` points larger.
QLabel* label(const QString& text, int pointDelta = 0, bool bold = false,
              const QColor& color = QColor(0x1A, 0x1C, 0x22));

}  // namespace statisticslook
