/*
 * Includes Window.h too, so Panel and Window depend on each other.
 */
#include "Panel.h"

#include "Window.h"

void Panel::paint() {}
