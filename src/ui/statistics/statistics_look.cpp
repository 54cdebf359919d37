#include "ui/statistics/statistics_look.h"
#include "ui/widgets/text_direction.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace statisticslook {

QLabel* label(const QString& text, int pointDelta, bool bold, const QColor& color)
{
    QLabel* l = textdir::plainLabel(text);  // names of records among them
    QFont f = l->font();
    if (pointDelta)
        f.setPointSizeF(f.pointSizeF() + pointDelta);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

}  // namespace statisticslook
