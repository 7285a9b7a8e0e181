#pragma once
// Lets the program tests drive the interface overlay as a user would, when
// KORVANE_TEST_UI_SCRIPT names a script file. Each line is one step, its fields separated by tabs;
// items are found by objectName anywhere in the viewer's window (visual
// children, QML children and popups alike), properties by dotted paths
// ("searchPanel.shapes.count"; a list property reads as its length):
//   wait  NAME.PATH  OP  VALUE  [MS]  until the property compares true (OP:
//                                     == != contains >= <=; numbers for >=
//                                     and <=; "gone": until no object of
//                                     that name is left); 60 s unless MS
//                                     is given
//   if    NAME.PATH  OP  VALUE  N     skip the next N lines unless the
//                                     property compares true (logged)
//   set   NAME.PATH  VALUE            write a property (a text, converted
//                                     to the property's type; the value is
//                                     not logged)
//   call  NAME.METHOD [ARG...]        call a QML function or slot with text
//                                     arguments and log what it returned
//   click NAME                        press and release the left button on
//                                     the middle of a visible item; fails
//                                     when the press reaches neither the
//                                     item nor one of its children
//   clickat X Y | centre [DX DY]      the same at a point of the window
//                                     (centre: DX, DY pixels from its middle)
//   where NAME                        log where the visible item's middle
//                                     stands in the window ("where NAME X,Y"),
//                                     for a test that clicks there itself
//   type  NAME  TEXT                  give the item the focus and type TEXT
//                                     key by key
//   log   NAME.PATH                   log the property's value
//   texts NAME                        log every text the item and its visible
//                                     descendants show (text, placeholder,
//                                     title), one "text: " line per line
//   grab  FILE                        grab the window into a PNG file
//   sleep MS
//   close                             close the window as a user would
// Every step logs a "ui test: " line; the first failing step logs
// "ui test: FAILED ..." and closes the window; both that and the end of
// the script log "ui test: done". Empty lines and lines starting with "#" are skipped.
//
// Threads: the GUI thread only.

class QQuickItem;

namespace interface_test_driver {

// Starts the driver on the viewer's window when the environment asks for
// it (a child of `viewer`); does nothing otherwise.
void startIfAsked(QQuickItem* viewer);

} // namespace interface_test_driver
