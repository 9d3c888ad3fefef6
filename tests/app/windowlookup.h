#pragma once

#include "app/plainlogger.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

// Parts of the main window that the window tests read, found by what they
// show.

// The status-bar label whose text starts with `prefix` ("TRACKER"); null if none.
inline QLabel *statusLabel(const QMainWindow &window, const QString &prefix)
{
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>()) {
        if (label->text().startsWith(prefix))
            return label;
    }
    return nullptr;
}

// Everything the message pane shows.
inline QString paneText(const QMainWindow &window)
{
    return window.findChild<PlainLogger *>()->toPlainText();
}
