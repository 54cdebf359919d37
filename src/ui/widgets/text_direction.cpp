#include "ui/widgets/text_direction.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

namespace textdir {

QString isolated(const QString& text) {
    // First-strong isolate … pop directional isolate.
    return QChar(0x2068) + text + QChar(0x2069);
}

QString ltr(const QString& text) {
    // Left-to-right isolate … pop directional isolate.
    return QChar(0x2066) + text + QChar(0x2069);
}

void rightToLeft(QPlainTextEdit* field) {
    field->setLayoutDirection(Qt::RightToLeft);
    QTextOption option = field->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    field->document()->setDefaultTextOption(option);
}

}  // namespace textdir
