#pragma once

class QLayout;

// Empties `layout`: nested layouts are deleted with everything in them, and every widget is hidden and
// deleted later, so a rebuild may run from a click of one of the widgets it removes.
void clearLayout(QLayout* layout);
