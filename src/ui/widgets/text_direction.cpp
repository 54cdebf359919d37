#include "ui/widgets/text_direction.h"

namespace textdir {

QString isolated(const QString& text) {
    // First-strong isolate … pop directional isolate.
    return QChar(0x2068) + text + QChar(0x2069);
}

QString ltr(const QString& text) {
    // Left-to-right isolate … pop directional isolate.
    return QChar(0x2066) + text + QChar(0x2069);
}

}  // namespace textdir
