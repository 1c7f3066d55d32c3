// Inside the platform layer: the accessibility interfaces and what the controls tell
// them. Only files of platform/ include this header.
#pragma once

#include <QString>

#include "platform/types.h"

class QWidget;
struct FIELDINFO;

// Installs the platform's accessibility interfaces (once, by WinInitialize).
void installAccessibility();

// A control's text as a screen reader reads it: whole, even where the control shows it
// shortened. A name given by setAccessibleName stays.
void setReadableText(QWidget* widget, const QString& text);

// The help window holds its document; it reads as a window named by its title.
void markAsHelpWindow(QWidget* window);

// A list or entry field of the dialog that has no name takes the title of the group box
// that frames it.
void nameControlsByGroupBoxes(HWND dlg);

// What the details view tells its accessibility interface (container_view.cpp).
bool isDetailsView(const QWidget* widget);
int detailsRowCount(const QWidget* view);
void setDetailsFieldName(QWidget* view, const FIELDINFO* field, const QString& name);
// A row as read aloud: its texts and sizes, with each column's title; the dates and
// times as its description.
QString detailsRowName(const QWidget* view, int row);
QString detailsRowDescription(const QWidget* view, int row);
int detailsCursorRow(const QWidget* view);
bool detailsRowSelected(const QWidget* view, int row);
QRect detailsRowRect(const QWidget* view, int row);  // in the view's own coordinates
// The reader is told that the cursor row has the focus.
void announceDetailsCursor(QWidget* view);
