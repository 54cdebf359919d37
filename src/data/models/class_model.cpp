/*
 * Converts `classes` rows to ClassModel and back; reading throws FormatError through rowfields
 * when id or name is not text.
 */
#include "data/models/class_model.h"

#include "data/models/row_fields.h"

using namespace rowfields;

ClassModel ClassModel::fromJson(const Json& row)
{
    requireObject(row, "class");
    ClassModel c;
    c.id = requiredText(row, "id");
    c.name = requiredText(row, "name");
    c.displayOrder = intOr(row, "display_order", 0);
    return c;
}

Json ClassModel::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    return out;
}
