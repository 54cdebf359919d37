#include "ui/widgets/changed_elsewhere_text.h"

#include "ui/widgets/text_direction.h"

namespace changedelsewhere {

namespace {

QString shown(const QString& value) {
    return value.isEmpty() ? QStringLiteral("—") : textdir::isolated(value);
}

}  // namespace

QString fieldLine(const QString& label, const QString& loaded, const QString& stored,
                  const std::optional<QString>& typed) {
    QString line = label + QStringLiteral(": كان ") + shown(loaded) + QStringLiteral(" وأصبح ") + shown(stored);
    if (typed)
        line += QStringLiteral("، وتعديلك ") + shown(*typed);
    return line;
}

QString valueText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    if (value.is_number())
        return QString::number(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("نعم") : QStringLiteral("لا");
    return QString();
}

QString overQuestion() {
    return QStringLiteral("هل تحفظ تعديلك فوق ذلك؟");
}

}  // namespace changedelsewhere
