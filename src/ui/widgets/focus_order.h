#pragma once

class QCoreApplication;
class QWidget;

// Tab follows the reading order of a form: the Tab stops under `root` are chained in the order of its
// layouts, from the top down and, along a row, from its start (the right in a right-to-left form: a box
// or grid layout's first item stands there). A scroll area's page and every page of a stacked widget are
// followed into; a widget outside every layout (a floating button) keeps its place. Qt chains widgets in
// the order they were made, so a form that makes some of its widgets later (chips for loaded records,
// fields that follow a count) calls this again after making them.
void orderTabsByLayout(QWidget* root);

// A scroll area that holds a page of controls is no Tab stop of its own (Qt makes every scroll area
// one, an invisible stop before the page): its controls are. Every scroll area scrolls to the control
// that takes the focus by any way but a click: Tab inside it or from outside it, a closed popup or dialog
// giving the focus back, the program. An area of text alone keeps its stop, so that the keys can scroll
// it. For every window of `app`, decided when the area is first shown.
// A spin box or combo box takes the wheel only while it has the focus the user gave it (a click, Tab,
// Shift+Tab, a shortcut; not a form opening on it): otherwise the wheel scrolls the page round it, and a
// wheel over it no longer gives it the focus.
void installFocusRules(QCoreApplication* app);
