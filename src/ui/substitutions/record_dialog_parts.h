#pragma once

#include "data/models/teacher.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the dialogs that record an absence, a substitute or a swap share.

// A bold label.
QLabel* boldHeading(const QString& text, QWidget* parent);
// The dialog's title: bold, large and in the accent colour.
QLabel* accentTitle(const QString& text, const QColor& accent, QWidget* parent);

// "إلغاء" (rejects the dialog) and "حفظ" (named saveButton, in the accent, grey while disabled) at the
// end of `layout`; the save button, which the dialog connects.
QPushButton* addCancelSaveRow(QDialog* dialog, QVBoxLayout* layout, const QColor& accent);

// The teacher box: "اضغط للاختيار  ▾" while `name` is none, else the name with `icon`.
void showTeacherChoice(QPushButton* box, const std::optional<QString>& name, const QIcon& icon = {});

// Opens the teacher picker over `dialog` with `offered` (without a "no teacher" entry; `emptyText` when
// the search finds none) and hands the chosen id to `choose` while the dialog is still there.
void pickTeacherFor(QWidget* dialog, const QList<Teacher>& offered, const QString& emptyText,
                    std::function<void(const QString&)> choose);
