/*
 * Gives the main-window base empty option hooks for subclasses to override.
 */
#include "core/wabstractmain.h"

WAbstractMain::WAbstractMain(QWidget *parent)
    : QWidget(parent)
{ }

WAbstractMain::~WAbstractMain() = default;

void WAbstractMain::readOptions() { }

void WAbstractMain::writeOptions() { }
