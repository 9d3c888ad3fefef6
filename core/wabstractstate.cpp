/*
 * Defines the state-window base's constructor and destructor, which add nothing to QWidget.
 */
#include "core/wabstractstate.h"

WAbstractState::WAbstractState(QWidget *parent)
    : QWidget(parent)
{ }

WAbstractState::~WAbstractState() = default;
