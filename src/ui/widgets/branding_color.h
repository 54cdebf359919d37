#pragma once

#include "data/services/school_repository.h"

#include <QCoroTask>

#include <QColor>

#include "ui/theme/palette.h"
#include <QString>

#include <functional>
#include <optional>

class QObject;

// The stored colour rule: the first "#" becomes "0xFF" and the rest is read as a hexadecimal number,
// so "#RRGGBB" in either case is the opaque colour. None when the text does not read as a number.
std::optional<QColor> colorFromStored(const QString& text);
// A colour as it is stored: "#" and six lower-case hexadecimal digits.
QString colorToStored(const QColor& color);

// The accent every list screen starts with, before the school's branding colour arrives.
inline QColor defaultAccentColor() { return theme::primary(); }

// The branding colour load: reads the school (neutrally: a failed read gives the default school's
// blue) and hands its colour to `apply` while `owner` lives. A colour that does not read leaves the
// accent as it is; nothing is reported. The load holds its own copy of `school`.
QCoro::Task<> loadBrandingColor(QObject* owner, SchoolRepository school, QString schoolId,
                                std::function<void(QColor)> apply);
