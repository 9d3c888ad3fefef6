#pragma once

#include <QWidget>

class PlainLogger;

// A pane with filing on under a tool bar of file actions.
class PlainLoggerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PlainLoggerWidget(QWidget *parent = nullptr);

    PlainLogger *logger() const { return plainLogger; }

private:
    PlainLogger *plainLogger;
};
