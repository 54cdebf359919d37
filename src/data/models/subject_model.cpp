/*
 * Reads a subject row, requiring `id` and `name` and defaulting the colour and order. It writes
 * back only the name, the colour and an image address when one is set; id and display_order are
 * never written.
 */
#include "data/models/subject_model.h"

#include "data/models/row_fields.h"

using namespace rowfields;

SubjectModel SubjectModel::fromJson(const Json& row)
{
    requireObject(row, "subject");
    SubjectModel s;
    s.id = requiredText(row, "id");
    s.name = requiredText(row, "name");
    s.defaultColor = textOr(row, "default_color", s.defaultColor);
    s.displayOrder = intOr(row, "display_order", 0);
    s.imageUrl = optionalText(row, "image_url");
    return s;
}

Json SubjectModel::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    out["default_color"] = defaultColor.toStdString();
    if (imageUrl)
        out["image_url"] = imageUrl->toStdString();
    return out;
}
