#pragma once

// The colours of the look by their role. A screen names what a colour is for (a muted text, a card's
// border, a failure); the value lives here once. Where two parts of the interface draw "the same" role in
// slightly different shades, both are kept under two names, so that no screen changes.

#include <QColor>
#include <QString>

#include "ui/theme/palette.h"

namespace theme {

// A colour as the style sheets write it, "#RRGGBB".
inline QString css(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

namespace colors {

// Texts.
inline QColor text() { return QColor(0x1A, 0x1C, 0x22); }           // body text, the palette's text
inline QColor mutedText() { return mutedGrey(); }                   // captions, hints, secondary lines
inline QColor hintText() { return grey600(); }                      // explanations and empty states
inline QColor captionText() { return grey700(); }                   // field captions, quiet buttons, counts
inline QColor disabledText() { return grey500(); }                  // what is off, missing or not yet set
inline QColor strongText() { return grey900(); }                    // dark text on a pale chip
inline QColor accentText() { return blue800(); }                    // names and values that stand out
inline QColor infoText() { return blue700(); }                      // notes about a choice, drag hints
inline QColor noteText() { return QColor(0x1A, 0x3E, 0x72); }       // text of a blue explanation note
inline QColor noticeText() { return brown700(); }                   // text of an amber or orange notice
inline QColor captionDark() { return QColor(0x44, 0x44, 0x44); }    // a sign-in field's caption
inline QColor readOnlyText() { return QColor(0x55, 0x55, 0x55); }   // a sign-in field that cannot be edited
inline QColor deepBlue() { return indigo900(); }                    // the support and copy actions

// States.
inline QColor failure() { return red800(); }                        // failure messages
inline QColor failureInk() { return red900(); }                     // text on a failure banner
inline QColor failureGround() { return QColor(0xFD, 0xEC, 0xEA); }  // a failure banner
inline QColor danger() { return red700(); }                         // deletions, refusals, required fields
inline QColor dangerHover() { return red600(); }
inline QColor dangerDisabled() { return red200(); }
inline QColor dangerGround() { return red50(); }                    // a place that deletes on a drop
inline QColor success() { return green800(); }                      // done, active, answered
inline QColor successGround() { return green50(); }
inline QColor successBorder() { return green200(); }
inline QColor confirm() { return green700(); }                      // a filled green button
inline QColor confirmHover() { return green600(); }
inline QColor warning() { return orange900(); }                     // what needs attention
inline QColor caution() { return orange800(); }                     // what is short or partly missing
inline QColor attention() { return orange600(); }                  // a filled orange button, an open issue
inline QColor attentionHover() { return orange400(); }
inline QColor warningGround() { return orange50(); }
inline QColor warningBorder() { return orange200(); }
inline QColor tipIcon() { return QColor(0xFF, 0xA0, 0x00); }        // the icon of a tip about the next step
inline QColor noticeGround() { return amber50(); }
inline QColor info() { return blue700(); }                          // selection, the information blue
inline QColor infoGround() { return blue50(); }                     // pale blue notes, selected rows
inline QColor infoBorder() { return blue200(); }
inline QColor focus() { return blue600(); }                         // the keyboard focus, the active mark
inline QColor noteGround() { return QColor(0xE8, 0xF0, 0xFE); }     // a blue explanation note

// Chips that toggle: their border, and the checked look by tone.
inline QColor chipBorder() { return grey400(); }
inline QColor chipCheckedBlue() { return blue100(); }
inline QColor chipCheckedGreen() { return green100(); }
inline QColor chipCheckedText() { return blue900(); }

// Lines.
inline QColor divider() { return grey300(); }                       // grey rules under bars and headers
inline QColor dialogDivider() { return QColor(0xDA, 0xDC, 0xE0); }  // rules between a dialog's sections
inline QColor cardBorder() { return QColor(0xE0, 0xE3, 0xEA); }     // cards, tables and their sections
inline QColor sectionBorder() { return QColor(0xE3, 0xE6, 0xEE); }  // sections of settings and generation
inline QColor tileBorder() { return QColor(0xE1, 0xE5, 0xEC); }     // the statistics cards and tiles
inline QColor controlBorder() { return grey400(); }                 // outlined controls, swatches
inline QColor fieldBorder() { return QColor(0xC4, 0xC7, 0xCF); }    // line edits and outlined buttons
inline QColor outlineBorder() { return QColor(0xC5, 0xCA, 0xD6); }  // outlined toggles and actions
inline QColor inputBorder() { return grey500(); }                  // a plain field in a dialog
inline QColor rowDivider() { return grey200(); }                    // between the rows of a list
inline QColor dropBorder() { return blueGrey300(); }               // the dashed border of a place to drop a file
inline QColor hairline() { return QColor(0xDA, 0xDC, 0xE0); }       // round buttons and text boxes

// Grounds.
inline QColor pageGround() { return QColor(0xF5, 0xF6, 0xFA); }     // behind cards
inline QColor insetGround() { return QColor(0xF1, 0xF3, 0xF8); }    // tab bars, table headers, code boxes
inline QColor quoteGround() { return QColor(0xF1, 0xF3, 0xF6); }    // a quoted message
inline QColor sectionGround() { return QColor(0xFA, 0xFB, 0xFD); }  // form sections, alternate rows
inline QColor neutralGround() { return grey100(); }                 // hover, a resting drop place
inline QColor headerGround() { return grey200(); }                  // table headers, picture frames
inline QColor disabledFill() { return grey400(); }                  // a filled button that is off
inline QColor disabledPrimary() { return QColor(0xB0, 0xB7, 0xC3); }   // a primary button that is off
inline QColor disabledAction() { return QColor(0xC5, 0xC8, 0xD0); }    // an action button that is off
inline QColor primaryHover() { return QColor(0x3C, 0x4B, 0x6B); }
inline QColor carryFrame() { return blue500(); }                   // the carried lesson's frame and arrow
inline QColor unavailableCell() { return grey300(); }              // a timetable cell the teacher or class cannot take
inline QColor weekSave() { return green600(); }                     // the save button of a week timetable
inline QColor titleGround() { return blue50(); }                    // the title band of a week timetable

// The statistics: slate greys on pale blue-grey tiles.
inline QColor slateText() { return QColor(0x4B, 0x52, 0x60); }
inline QColor slateMuted() { return QColor(0x6B, 0x72, 0x80); }
inline QColor slateIcon() { return QColor(0x9A, 0xA1, 0xAD); }
inline QColor chipGround() { return QColor(0xEE, 0xF2, 0xF8); }      // a label chip
inline QColor barTrack() { return QColor(0xE8, 0xEC, 0xF2); }        // the empty part of a progress bar
inline QColor tileGround() { return QColor(0xF7, 0xF9, 0xFC); }

// The generation log: a dark console with light green lines.
inline QColor consoleGround() { return QColor(0x1E, 0x1E, 0x1E); }
inline QColor consoleHeader() { return QColor(0x2D, 0x2D, 0x2D); }
inline QColor consoleCaption() { return grey300(); }
inline QColor consoleLine() { return green200(); }
inline QColor modesGround() { return QColor(0xEE, 0xF2, 0xFA); }    // the generation's choice of modes
inline QColor errorTitle() { return QColor(0xB3, 0x26, 0x1E); }     // the title of a failure's details
// The counts of an import by kind.
inline QColor subjectsCount() { return purple800(); }
inline QColor lessonsCount() { return QColor(0x00, 0x83, 0x8F); }
// Single looks of one screen or widget.
inline QColor disabledOutlineText() { return QColor(0x9A, 0xA0, 0xA6); }  // an outlined access button that is off
inline QColor successDisabled() { return QColor(0x81, 0xA7, 0x84); }      // the announce button that is off
inline QColor deepBlueDisabled() { return indigo200(); }
inline QColor disabledSave() { return QColor(0x9A, 0xA0, 0xAE); }         // the settings' save button that is off
inline QColor busyDisabled() { return QColor(0x9A, 0xA1, 0xB0); }         // a filled busy button that is off
inline QColor outlinedText() { return QColor(0x1F, 0x1F, 0x1F); }         // an outlined busy button's label
inline QColor readOnlyGround() { return QColor(0xF1, 0xF2, 0xF5); }       // a sign-in field that cannot be edited
inline QColor activeGround() { return lightGreen50(); }                   // the version in use
inline QColor idleBorder() { return QColor(0xD0, 0xD4, 0xDC); }           // a version not in use
inline QColor breakGround() { return QColor(0xEE, 0xF5, 0xFD); }          // a break in the day's timeline
inline QColor breakBorder() { return blue100(); }
inline QColor cornerGround() { return QColor(0xE8, 0xEA, 0xF0); }         // the plan matrix's corner
inline QColor gridLine() { return QColor(0xEE, 0xF0, 0xF4); }             // the lines of the access table
inline QColor selectedCardGround() { return QColor(0xE8, 0xEB, 0xF2); }   // the chosen report type
inline QColor pictureGround() { return grey50(); }                        // behind a picture that loads
inline QColor emptyChoiceGround() { return QColor(0xF1, 0xF3, 0xF4); }    // a choice not made yet
// Ink colours a report may be printed in besides the Material ones (stored by their "#rrggbb" names).
inline QColor inkNavy() { return QColor(0x00, 0x1A, 0x33); }
inline QColor inkBlue() { return QColor(0x00, 0x56, 0xB3); }
// A subject or teacher whose stored colour does not read.
inline QColor unknownColour() { return QColor(0xCC, 0xCC, 0xCC); }

}  // namespace colors
}  // namespace theme
