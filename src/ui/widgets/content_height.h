#pragma once

class QWidget;

// A window whose content changes after it opens (a reason said under a field, a preview that appears)
// keeps its wrapped lines whole: Qt grows a window only to its wrapped labels' one-line minimum, so a line
// shown later squeezes the others into half-cut lines and moves the fields. The window follows the
// height its content needs at its width instead, growing by what is shown and back when it goes.
void followContentHeight(QWidget* window);
